#!/usr/bin/env python3
"""The account at a glance in the real app, run by run-in-display --keyring
(a private D-Bus session with an unlocked gnome-keyring, and Xvfb): the tray
mode, the tray's account lines, the alerts as desktop notifications and the
autostart entry.

The app runs against the demo gateway, whose account spends on its own
(--scripted-spend, a step a second), signed in through the gateway's own
sign-in and velmar-console's login_with_token. The desktop's notification
service is python3-dbusmock's notification daemon on the same bus (run by
Debian's Python, VELMAR_DEBIAN_PYTHON), which logs every call; a click on a
notification is its ActionInvoked signal. The tray is read over D-Bus as
shell_test.py reads it.

    glance_test.py"""

import os
import re
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
from app_harness import (APP_ID, ROOT, App, DemoGateway, Home, Session, close_window, descendant_names, die_with_parent,
                         gdbus_call, run, run_cases, tray_click, tray_items, visible_window, wait_for)

sys.path.insert(0, os.path.join(ROOT, "tools", "demo-gateway"))
from demo_session import console_calls, sign_in, store_session  # noqa: E402

CONSOLE = os.path.join(os.environ.get("VELMAR_BUILD_DIR", ""), "bin", "velmar-console")
DEBIAN_PYTHON = os.environ.get("VELMAR_DEBIAN_PYTHON", "/usr/bin/python3")
NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
# The page's process, as /proc names it (15 characters at most).
WEB_PROCESS = "WebKitWebProces"
AUTOSTART_ENTRY = f"{APP_ID}.desktop"
# The demo account's scripted spend: one step a second.
SPEND_STEP_MS = 1000

SETTINGS = {"keepInTray": True, "startAtLogin": False, "refreshMinutes": 15,
            "balanceAlert": {"on": False, "below": None}, "budgetAlert": {"on": False, "above": None},
            "keyQuotaAlert": {"on": False}}


def settings(**changes):
    return {**SETTINGS, **changes}


class NotificationService:
    """The desktop's notification service: dbusmock's notification daemon,
    its calls logged to a file."""

    def __init__(self, folder):
        self.log_path = os.path.join(folder, f"notifications-{time.monotonic_ns()}.log")
        self.proc = subprocess.Popen([DEBIAN_PYTHON, "-m", "dbusmock", "--template", "notification_daemon",
                                      "-l", self.log_path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=die_with_parent)
        wait_for(self.serving, 20, what="the notification service on the bus")

    def serving(self):
        names = gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")
        return f"'{NOTIFICATIONS}'" in names

    def notified(self):
        """The Notify calls so far, each as its logged line."""
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return [line for line in f.read().splitlines() if re.match(r"^\S+ Notify ", line)]
        except FileNotFoundError:
            return []

    def click(self, notification_id):
        """The user clicks notification `notification_id` (the service's own
        numbers, from 1)."""
        gdbus_call(NOTIFICATIONS, NOTIFICATIONS_PATH, "org.freedesktop.DBus.Mock.EmitSignal", NOTIFICATIONS,
                   "ActionInvoked", "us", f"[<uint32 {notification_id}>, <'default'>]")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


def labels():
    """The tray menu's labels; none while the app is not on the bus yet."""
    try:
        return [label for _, label in tray_items()]
    except AssertionError:
        return []


def balance_line():
    """The tray's balance line, once it shows a reading."""
    found = [label for label in labels() if label.startswith("余额 US$")]
    return found[0] if found else None


def read_menu():
    """The tray's menu once it shows a reading: its labels."""
    def reading():
        shown = labels()
        return shown if any(label.startswith("更新于 ") for label in shown) and balance_line() else None
    return wait_for(reading, 30, what="the tray to show the account's figures")


def refreshed_balance(before):
    """Chooses "立即刷新" until the balance differs from `before` (the demo
    account spends a step a second); the new balance line."""
    def changed():
        tray_click("立即刷新")
        line = balance_line()
        return line if line and line != before else None
    return wait_for(changed, 30, step=SPEND_STEP_MS / 1000, what=f"a balance other than {before}")


class GlanceTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.gateway = DemoGateway(cls.home.dir, ["--scripted-spend", "--scripted-spend-ms", str(SPEND_STEP_MS)])
        cls.gateway_args = ["--gateway-origin", cls.gateway.origin, "--ca-file", cls.gateway.ca_file]
        store_session(CONSOLE, sign_in(cls.gateway.origin, cls.gateway.ca_file), cls.gateway_args, cls.home.env)

    @classmethod
    def tearDownClass(cls):
        cls.gateway.stop()
        cls.home.remove()

    def setUp(self):
        self.notifications = NotificationService(self.home.dir)
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.stop()
        self.notifications.stop()

    def save_settings(self, value):
        console_calls(CONSOLE, [("set_app_settings", {"settings": value})], self.gateway_args, self.home.env)

    def start(self, *args):
        app = App(self.home, [*self.gateway_args, *args])
        self.apps.append(app)
        return app

    def quit(self, app):
        tray_click("退出")
        self.assertEqual(app.wait(), 0, app.output())

    def web_process_running(self, app):
        return WEB_PROCESS in descendant_names(app.proc.pid)

    def test_closing_the_window_keeps_the_app_and_its_tray(self):
        self.save_settings(settings())
        app = self.start()
        window = app.window()
        menu = read_menu()
        self.assertTrue(any(label.startswith("今日消费 US$") for label in menu), menu)
        self.assertIn("立即刷新", menu)
        self.assertEqual(menu[-2:], ["显示主窗口", "退出"])
        # The figures change after a refresh.
        balance = refreshed_balance(balance_line())
        wait_for(lambda: self.web_process_running(app), 30, what="the page's process")

        close_window(window)
        wait_for(lambda: not visible_window(app.proc.pid), 10, what="the window to be hidden")
        # The web view and its process are let go; the app and its tray stay.
        wait_for(lambda: not self.web_process_running(app), 30, what="the page's process to end")
        time.sleep(1)
        self.assertIsNone(app.proc.poll(), app.output())
        balance = refreshed_balance(balance)

        tray_click("显示主窗口")
        wait_for(lambda: visible_window(app.proc.pid), 20, what="the window after 显示主窗口")
        wait_for(lambda: self.web_process_running(app), 30, what="the page's process built anew")
        self.quit(app)

    def test_a_crossing_notifies_once_and_a_restart_not_again(self):
        # A line above any balance the demo account has: crossed at the first
        # reading.
        self.save_settings(settings(balanceAlert={"on": True, "below": 1000}))
        app = self.start()
        window = app.window()
        read_menu()
        wait_for(lambda: self.notifications.notified(), 30, what="a notification")
        # Two more readings, the balance still below the line.
        refreshed_balance(refreshed_balance(balance_line()))
        sent = self.notifications.notified()
        self.assertEqual(len(sent), 1, sent)
        self.assertIn("VELMAR 余额不足", sent[0])
        self.assertRegex(sent[0], r"余额 US\$[0-9.,]+，低于 US\$1,000\.00")

        # Clicked while the window is hidden: the window comes back.
        close_window(window)
        wait_for(lambda: not visible_window(app.proc.pid), 10, what="the window to be hidden")
        self.notifications.click(1)
        wait_for(lambda: visible_window(app.proc.pid), 20, what="the window after the click")
        self.quit(app)

        # Started as the autostart entry starts it: hidden in the tray, the
        # account read, and the alert not sent again.
        again = self.start("--hidden")
        before = read_menu()
        refreshed_balance(balance_line())
        self.assertIsNone(visible_window(again.proc.pid))
        self.assertFalse(self.web_process_running(again))
        self.assertEqual(len(self.notifications.notified()), 1, (before, self.notifications.notified()))
        self.quit(again)

    def test_the_autostart_entry_follows_the_setting(self):
        entry = os.path.join(self.home.env["XDG_CONFIG_HOME"], "autostart", AUTOSTART_ENTRY)
        session = Session(self.home, ["--unique", *self.gateway_args])
        try:
            wait_for(lambda: session.js("return document.readyState") == "complete", 60, what="the page")
            answer = session.invoke("set_app_settings", {"settings": settings(startAtLogin=True)})
            self.assertEqual(answer.get("ok", {}).get("startAtLogin"), True, answer)
            with open(entry, encoding="utf-8") as f:
                lines = f.read().splitlines()
            self.assertIn("Type=Application", lines)
            self.assertTrue(any(re.match(r"^Exec=\S*velmar-toolbox --hidden$", line) for line in lines), lines)
            self.assertEqual(os.stat(entry).st_mode & 0o777, 0o600)
            run(["desktop-file-validate", entry])
            # The tray mode off takes the start at login with it.
            answer = session.invoke("set_app_settings", {"settings": settings(keepInTray=False, startAtLogin=True)})
            self.assertEqual(answer.get("ok", {}).get("startAtLogin"), False, answer)
            self.assertFalse(os.path.exists(entry))
        finally:
            # The tray mode is off: closing the window ends the app.
            session.close()


def main():
    if not os.path.isfile(CONSOLE):
        print(f"glance_test.py: no velmar-console at {CONSOLE}", file=sys.stderr)
        return 2
    return 0 if run_cases([GlanceTests]).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
