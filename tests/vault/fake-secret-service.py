#!/usr/bin/env python3
"""A small Secret Service on the session bus, for the tests of a locked
keyring: one collection ("login", the default), items with attributes and
plain secrets, Lock and Unlock, and an unlock prompt whose answer the test
chooses, since a real keyring's prompt needs a person.

    fake-secret-service.py --prompt accept|dismiss|ignore --log FILE

The prompt's answer: accept unlocks the collection and completes the prompt;
dismiss completes it dismissed; ignore never answers (not even a Dismiss).
Every Prompt and Dismiss call is written to FILE as a line ("prompt PATH",
"dismiss PATH"). Only the "plain" transfer is offered; libsecret falls back
to it. The name org.freedesktop.secrets is taken once the objects are there.
"""

import argparse
import sys

from gi.repository import Gio, GLib

BASE = "/org/freedesktop/secrets"
COLLECTION = BASE + "/collection/login"
ERROR_LOCKED = "org.freedesktop.Secret.Error.IsLocked"
ERROR_NO_OBJECT = "org.freedesktop.Secret.Error.NoSuchObject"

# The properties collections and items share.
STORED = """<property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>"""

INTERFACES = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{{ss}}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="Lock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="locked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{{o(oayays)}}" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg name="properties" type="a{{sv}}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/>
      <arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <property name="Items" type="ao" access="read"/>
    {STORED}
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg name="prompt" type="o" direction="out"/></method>
    <method name="GetSecret">
      <arg name="session" type="o" direction="in"/><arg name="secret" type="(oayays)" direction="out"/>
    </method>
    <method name="SetSecret"><arg name="secret" type="(oayays)" direction="in"/></method>
    <property name="Attributes" type="a{{ss}}" access="read"/>
    {STORED}
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window_id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
</node>
""")


def interface(name):
    return INTERFACES.lookup_interface(name)


class Service:
    def __init__(self, bus, prompt_answer, log):
        self.bus = bus
        self.prompt_answer = prompt_answer
        self.log = log
        self.locked = False
        self.items = {}  # path -> {"attributes", "label", "secret"}
        self.prompts = {}  # path -> the objects to unlock
        self.counter = 0
        self.registrations = {}
        self.register(BASE, "org.freedesktop.Secret.Service")
        self.register(COLLECTION, "org.freedesktop.Secret.Collection")
        # Also by its alias, as libsecret's password calls address it.
        self.register(BASE + "/aliases/default", "org.freedesktop.Secret.Collection")

    def next_path(self, kind):
        self.counter += 1
        return f"{BASE}/{kind}/{self.counter}"

    def register(self, path, name):
        self.registrations[path] = self.bus.register_object(path, interface(name), self.call, self.get, None)

    def unregister(self, path):
        self.bus.unregister_object(self.registrations.pop(path))

    def note(self, line):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    # ---- properties
    def get(self, _bus, _sender, path, name, prop):
        if name == "org.freedesktop.Secret.Service":
            return GLib.Variant("ao", [COLLECTION])
        if name == "org.freedesktop.Secret.Collection":
            values = {"Items": GLib.Variant("ao", sorted(self.items)), "Label": GLib.Variant("s", "Login"),
                      "Locked": GLib.Variant("b", self.locked)}
            return values.get(prop, GLib.Variant("t", 0))
        item = self.items.get(path, {"attributes": {}, "label": ""})
        values = {"Locked": GLib.Variant("b", self.locked), "Attributes": GLib.Variant("a{ss}", item["attributes"]),
                  "Label": GLib.Variant("s", item["label"])}
        return values.get(prop, GLib.Variant("t", 0))

    # ---- methods
    def call(self, _bus, _sender, path, name, method, parameters, invocation):
        handler = getattr(self, method, None)
        if name == "org.freedesktop.Secret.Item" and path not in self.items:
            invocation.return_dbus_error(ERROR_NO_OBJECT, "No such item")
            return
        if handler is None:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
            return
        handler(path, name, parameters.unpack(), invocation)

    def OpenSession(self, _path, _name, args, invocation):
        algorithm, _ = args
        if algorithm != "plain":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", "only plain")
            return
        session = self.next_path("session")
        self.register(session, "org.freedesktop.Secret.Session")
        invocation.return_value(GLib.Variant("(vo)", (GLib.Variant("s", ""), session)))

    def Close(self, path, _name, _args, invocation):
        self.unregister(path)
        invocation.return_value(None)

    def SearchItems(self, _path, _name, args, invocation):
        (wanted,) = args
        found = [p for p, item in sorted(self.items.items())
                 if all(item["attributes"].get(k) == v for k, v in wanted.items())]
        unlocked, locked = ([], found) if self.locked else (found, [])
        invocation.return_value(GLib.Variant("(aoao)", (unlocked, locked)))

    def Lock(self, _path, _name, args, invocation):
        self.locked = True
        invocation.return_value(GLib.Variant("(aoo)", (args[0], "/")))

    def Unlock(self, _path, _name, args, invocation):
        (objects,) = args
        if not self.locked:
            invocation.return_value(GLib.Variant("(aoo)", (objects, "/")))
            return
        prompt = self.next_path("prompt")
        self.prompts[prompt] = objects
        self.register(prompt, "org.freedesktop.Secret.Prompt")
        invocation.return_value(GLib.Variant("(aoo)", ([], prompt)))

    def ReadAlias(self, _path, _name, args, invocation):
        invocation.return_value(GLib.Variant("(o)", (COLLECTION if args[0] == "default" else "/",)))

    def Prompt(self, path, _name, _args, invocation):
        self.note("prompt " + path)
        invocation.return_value(None)
        if self.prompt_answer == "accept":
            self.locked = False
            self.complete(path, False, self.prompts[path])
        elif self.prompt_answer == "dismiss":
            self.complete(path, True, [])

    def Dismiss(self, path, _name, _args, invocation):
        self.note("dismiss " + path)
        invocation.return_value(None)
        if self.prompt_answer != "ignore":
            self.complete(path, True, [])

    def complete(self, path, dismissed, objects):
        self.bus.emit_signal(None, path, "org.freedesktop.Secret.Prompt", "Completed",
                             GLib.Variant("(bv)", (dismissed, GLib.Variant("ao", objects))))

    def CreateItem(self, _path, _name, args, invocation):
        properties, secret, replace = args
        if self.locked:
            invocation.return_dbus_error(ERROR_LOCKED, "Cannot create an item in a locked collection")
            return
        attributes = properties.get("org.freedesktop.Secret.Item.Attributes", {})
        label = properties.get("org.freedesktop.Secret.Item.Label", "")
        existing = [p for p, item in self.items.items() if item["attributes"] == attributes] if replace else []
        if existing:
            path = existing[0]
        else:
            self.counter += 1
            path = f"{COLLECTION}/{self.counter}"
            self.register(path, "org.freedesktop.Secret.Item")
        self.items[path] = {"attributes": attributes, "label": label, "secret": bytes(secret[2])}
        invocation.return_value(GLib.Variant("(oo)", (path, "/")))

    def GetSecrets(self, _path, _name, args, invocation):
        items, session = args
        found = {} if self.locked else {p: (session, b"", self.items[p]["secret"], "text/plain")
                                         for p in items if p in self.items}
        invocation.return_value(GLib.Variant("(a{o(oayays)})", (found,)))

    def GetSecret(self, path, _name, args, invocation):
        if self.locked:
            invocation.return_dbus_error(ERROR_LOCKED, "Cannot get secret of a locked object")
            return
        invocation.return_value(GLib.Variant("((oayays))", ((args[0], b"", self.items[path]["secret"],
                                                             "text/plain"),)))

    def SetSecret(self, path, _name, args, invocation):
        if self.locked:
            invocation.return_dbus_error(ERROR_LOCKED, "Cannot set secret of a locked item")
            return
        self.items[path]["secret"] = bytes(args[0][2])
        invocation.return_value(None)

    def Delete(self, path, _name, _args, invocation):
        if self.locked:
            invocation.return_dbus_error(ERROR_LOCKED, "Cannot delete a locked item")
            return
        del self.items[path]
        self.unregister(path)
        invocation.return_value(GLib.Variant("(o)", ("/",)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prompt", choices=("accept", "dismiss", "ignore"), required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    service = Service(bus, options.prompt, options.log)
    # DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 = the primary owner.
    owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", ("org.freedesktop.secrets", 4)), GLib.VariantType("(u)"),
                          Gio.DBusCallFlags.NONE, 10000, None)
    if owned.unpack()[0] != 1:
        sys.exit("the name org.freedesktop.secrets is taken")
    GLib.MainLoop().run()
    del service


if __name__ == "__main__":
    main()
