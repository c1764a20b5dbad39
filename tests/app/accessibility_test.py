#!/usr/bin/env python3
"""The desktop app as assistive technology sees it, run by run-in-display
--keyring in Xvfb and a private D-Bus session with the Secret Service, in
Debian's Python (GLib's bindings and AT-SPI's typelib): the window and the
page's controls found on the accessibility bus by role and name, signed out
and signed in through the demo gateway, and the page's install question
shown as the window's own, named in the page's language and answered by its
buttons and keys.

The accessibility bus and its registry are started on demand by the private
session bus (at-spi2-core's D-Bus services); the app runs with the toolkit's
accessibility bridge (NO_AT_BRIDGE, which run-in-display sets for the other
tests, is dropped for it)."""

import os
import shutil
import sys
import tempfile
import types
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

from app_harness import (ENGLISH, NOT_ENGLISH, TITLE, App, Home, Session, run, run_cases, visible_window, wait_for,
                         windows_of)
from e2e_test import DemoGateway, EndToEndTests

# An answer of the bus comes within seconds (a page that waits on a question
# answers nothing until it is answered).
CALL_TIMEOUT_MS = 5000
STARTUP_TIMEOUT_MS = 30000
ASKING_TIMEOUT_MS = 300
Atspi.set_timeout(CALL_TIMEOUT_MS, STARTUP_TIMEOUT_MS)

# How deep below the window the page's controls are looked for (the window,
# its scrolled view, the web document, the page's landmarks and sections).
MAX_DEPTH = 14


def children(node):
    found = []
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            found.append(child)
    return found


def unless_changing(find):
    """`find`'s answer, or None when a node it walked went away meanwhile
    (the page re-renders; the bus says the node no longer exists)."""
    try:
        return find()
    except gi.repository.GLib.Error:
        return None


def application_of(pid):
    """The app's node on the accessibility bus (None until it is there)."""
    return unless_changing(
        lambda: next((app for app in children(Atspi.get_desktop(0)) if app.get_process_id() == pid), None))


def descendants(node, role, depth=MAX_DEPTH):
    """The nodes below `node` whose role's name is `role`, in order."""
    found = []
    for child in children(node):
        if child.get_role_name() == role:
            found.append(child)
        if depth > 0:
            found.extend(descendants(child, role, depth - 1))
    return found


def names(nodes):
    return [node.get_name() for node in nodes]


def tree(node, depth=MAX_DEPTH):
    """The roles and names below `node`, for a failure's message."""
    return [(child.get_role_name(), child.get_name(), tree(child, depth - 1) if depth > 0 else [])
            for child in children(node)]


def outcome(window):
    """The page's banners (an alert or a status with its text), if any."""
    return [n for role in ("alert", "notification", "status bar") for n in descendants(window, role)
            if n.get_name() or n.get_child_count()]


def press(button, asks=False):
    """A button's own action (its first: "click" for GTK, "press" for the
    page). A page's button that `asks` a question gets no reply: the page
    waits for the answer before it ends the action."""
    if button.get_n_actions() < 1:
        raise AssertionError(f"the button {button.get_name()!r} has no action")
    # The reply that will not come is waited for briefly.
    if asks:
        Atspi.set_timeout(ASKING_TIMEOUT_MS, STARTUP_TIMEOUT_MS)
    try:
        if not button.do_action(0):
            raise AssertionError(f"the button {button.get_name()!r} could not be pressed")
    except gi.repository.GLib.Error:
        if not asks:
            raise
    finally:
        Atspi.set_timeout(CALL_TIMEOUT_MS, STARTUP_TIMEOUT_MS)


class AccessibilityTests(unittest.TestCase):
    """One signed-out app: its sign-in screen on the accessibility bus."""

    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.home.env.pop("NO_AT_BRIDGE", None)
        cls.session = Session(cls.home)
        wait_for(lambda: cls.session.js("return document.readyState") == "complete", 60, what="the page")
        wait_for(lambda: cls.session.js("return document.querySelector('.signin-panel button') !== null"), 60,
                 what="the sign-in screen")
        cls.pid = cls.session.app_pid()
        cls.app = wait_for(lambda: application_of(cls.pid), 30, what="the app on the accessibility bus")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.home.remove()

    def window(self, title):
        return wait_for(lambda: next((w for w in children(self.app) if w.get_role_name() == "frame"
                                      and w.get_name() == title), None), 20, what=f"the window {title}")

    def test_the_window_and_the_sign_in_screens_controls_by_role_and_name(self):
        window = self.window(TITLE)
        buttons = wait_for(lambda: unless_changing(lambda: names(descendants(window, "push button")) or None), 30,
                           what="the page's buttons")
        self.assertEqual(buttons, ["切换主题", "浏览器快捷登录"])
        self.assertIn("登录 VELMAR 工具箱", names(descendants(window, "heading")))
        self.assertEqual(names(descendants(window, "document web")), [TITLE])


class SignedInAccessibilityTests(unittest.TestCase):
    """The app started as a user starts it (no WebDriver: a web view under
    automation keeps its own dialogs), signed in through the demo gateway
    with the sign-in button pressed over the bus and a browser stand-in that
    approves: the navigation and the overview's tool rows by role and name,
    and the page's install question as the window's own, in Chinese and, in
    an English locale (the session then restored from the keychain), in
    English."""

    @classmethod
    def setUpClass(cls):
        if shutil.which("node") is None:
            raise unittest.SkipTest("node (Node.js) is needed for the demo gateway")
        cls.homes = []
        cls.gateway = DemoGateway(tempfile.mkdtemp(prefix="velmar-gateway-"))

    @classmethod
    def tearDownClass(cls):
        cls.gateway.stop()
        for home in cls.homes:
            home.remove()

    def start(self, locale):
        home = Home(locale)
        self.homes.append(home)
        home.env.pop("NO_AT_BRIDGE", None)
        # npm has no registry to reach: an install fails at once.
        home.env.update(npm_config_registry="http://127.0.0.1:9/", npm_config_fetch_retries="0",
                        npm_config_update_notifier="false")
        # The desktop's handlers of https (a browser that approves) and of
        # the app's scheme (the build's app), as the end-to-end test has them.
        EndToEndTests.register_url_handlers.__func__(types.SimpleNamespace(
            home=home, gateway=self.gateway, browser_log=os.path.join(home.dir, "browser.log")))
        app = App(home, ["--unique", "--gateway-origin", self.gateway.origin, "--ca-file", self.gateway.ca_file])
        try:
            app.window()
        except BaseException:
            app.stop()
            raise
        node = wait_for(lambda: application_of(app.proc.pid), 30, what="the app on the accessibility bus")
        window = wait_for(lambda: unless_changing(lambda: next(
            (w for w in children(node) if w.get_name() == home.title), None)), 20, what="the window")
        return home, app, node, window

    def button(self, below, name, timeout=30):
        return wait_for(lambda: unless_changing(lambda: next(
            (b for b in descendants(below, "push button") if b.get_name() == name), None)), timeout,
                        what=f"the button {name}")

    def frame(self, window, overview, home):
        try:
            return wait_for(lambda: unless_changing(lambda: next(
                (n for n in descendants(window, "landmark") if overview in names(descendants(n, "push button", 2))),
                None)), 90, what="the signed-in frame's navigation")
        except AssertionError as failure:
            log = os.path.join(home.dir, "browser.log")
            raise AssertionError(f"{failure}; the page shows {tree(window)}; the browser: "
                                 f"{open(log).read() if os.path.exists(log) else 'not started'}") from None

    def question(self, node):
        return wait_for(lambda: unless_changing(lambda: next(
            (n for n in children(node) if n.get_role_name() in ("alert", "dialog")), None)), 20,
                        what="the question on the accessibility bus")

    def no_question(self, node):
        wait_for(lambda: unless_changing(lambda: not [n for n in children(node)
                                                       if n.get_role_name() in ("alert", "dialog")]), 20,
                 what="the question to close")

    def press_key(self, app, title, key):
        """`key` typed into the question's X window (the app's other window
        of the title)."""
        main = visible_window(app.proc.pid, title)
        window = wait_for(lambda: [w for w in windows_of(app.proc.pid, title) if w != main] or None, 20,
                          what="the question's window")[0]
        run(["xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", key])

    def test_signed_in_controls_and_the_install_question_in_both_languages(self):
        cases = [
            # locale, sign-in button, navigation, the tool's row, the question, its buttons (cancel, accept)
            (NOT_ENGLISH, "浏览器快捷登录", ["概览", "API 密钥", "设置"], "Codex 命令行",
             "确定安装 Codex 命令行？安装器将运行官方 npm 包安装命令。", ["取消", "安装"]),
            (ENGLISH, None, ["Overview", "API keys", "Settings"], "Codex CLI",
             "Install Codex CLI? The installer runs the official npm package's install command.",
             ["Cancel", "Install"]),
        ]
        for locale, sign_in, navigation, tool, message, buttons in cases:
            with self.subTest(locale=locale):
                home, app, node, window = self.start(locale)
                # One app at a time: the next one is unique on the bus too.
                self.addCleanup(app.stop)
                self.check_signed_in(home, app, node, window, sign_in, navigation, tool, message, buttons)
                app.stop()

    def check_signed_in(self, home, app, node, window, sign_in, navigation, tool, message, buttons):
        if sign_in:
            press(self.button(window, sign_in))
        nav = self.frame(window, navigation[0], home)
        self.assertEqual(names(descendants(nav, "push button")), navigation)
        # One row per tool, named by the tool and what it shows.
        rows = wait_for(lambda: unless_changing(lambda: descendants(window, "list item") or None), 30,
                        what="the tool rows")
        self.assertEqual(len(rows), 8, names(rows))
        row = next(r for r in rows if r.get_name().startswith(tool + " "))

        # The install question: the window's own, titled with the app's
        # name, its buttons named for the action; Escape and the cancel
        # button answer no (the question can be asked again: no install
        # keeps the row busy), Return (the default for an action that
        # removes nothing) yes.
        for answer in ("Escape", buttons[0], "Return"):
            press(self.button(row, buttons[1]), asks=True)
            question = self.question(node)
            self.assertEqual(question.get_name(), home.title)
            self.assertEqual(names(descendants(question, "push button")), buttons)
            self.assertIn(message, names(descendants(question, "label")))
            if answer in ("Escape", "Return"):
                self.press_key(app, home.title, answer)
            else:
                press(self.button(question, answer))
            self.no_question(node)
        # The yes was the page's answer: the install ran, and the banner
        # says how it went (npm reaches no registry here).
        try:
            wait_for(lambda: unless_changing(lambda: outcome(window)), 120, what="the install's banner")
        except AssertionError as failure:
            raise AssertionError(f"{failure}; the page shows {unless_changing(lambda: tree(window))}") \
                from None


def main():
    return 0 if run_cases([AccessibilityTests, SignedInAccessibilityTests]).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
