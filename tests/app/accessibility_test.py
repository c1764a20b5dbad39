#!/usr/bin/env python3
"""The desktop app as assistive technology sees it, run by run-in-display in
Xvfb and a private D-Bus session with Debian's Python (GLib's bindings and
AT-SPI's typelib): the window and the page's controls found on the
accessibility bus by role and name, and the page's confirmations and alerts
shown as the window's own questions, named in the page's language and
answered by their buttons and keys.

The accessibility bus and its registry are started on demand by the private
session bus (at-spi2-core's D-Bus services); the app runs with the toolkit's
accessibility bridge (NO_AT_BRIDGE, which run-in-display sets for the other
tests, is dropped for it)."""

import sys
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

from app_harness import Home, Session, TITLE, TITLE_EN, run, run_cases, wait_for, windows_of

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


def application_of(pid):
    """The app's node on the accessibility bus (None until it is there)."""
    try:
        return next((app for app in children(Atspi.get_desktop(0)) if app.get_process_id() == pid), None)
    except gi.repository.GLib.Error:
        return None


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


class AccessibilityTests(unittest.TestCase):
    """One signed-out app: its sign-in screen on the accessibility bus, and
    the questions the page asks."""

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

    def setUp(self):
        self.choose("zh")

    def choose(self, language):
        answer = self.session.invoke("set_language", {"language": language})
        self.assertIn("ok", answer, answer)

    def window(self, title):
        return wait_for(lambda: next((w for w in children(self.app) if w.get_role_name() == "frame"
                                      and w.get_name() == title), None), 20, what=f"the window {title}")

    def test_the_window_and_the_sign_in_screens_controls_by_role_and_name(self):
        window = self.window(TITLE)
        buttons = wait_for(lambda: names(descendants(window, "push button")) or None, 30,
                           what="the page's buttons")
        self.assertEqual(buttons, ["切换主题", "浏览器快捷登录"])
        self.assertIn("登录 VELMAR 工具箱", names(descendants(window, "heading")))
        self.assertEqual(names(descendants(window, "document web")), [TITLE])

    # ------------------------------------------------------ the questions

    def ask(self, kind, message):
        """Has the page ask `message` by window.`kind` (alert or confirm), off
        the WebDriver call so that the call returns while the page waits; and
        answers the question's node on the bus and its X window."""
        self.session.js("const [kind, message] = arguments; window.answered = undefined;"
                        "setTimeout(() => { window.answered = [window[kind](message)]; }, 0);", kind, message)
        question = wait_for(lambda: next((n for n in children(self.app) if n.get_role_name() in ("alert", "dialog")),
                                         None), 20, what="the question on the accessibility bus")
        return question

    def x_window(self, title, main):
        """The question's X window: the app's other window of that title."""
        others = wait_for(lambda: [w for w in windows_of(self.pid, title) if w != main] or None, 20,
                          what="the question's window")
        return others[0]

    def answer(self):
        """What the page's call answered, once the question is gone."""
        wait_for(lambda: not [n for n in children(self.app) if n.get_role_name() in ("alert", "dialog")], 20,
                 what="the question to close")
        return wait_for(lambda: self.session.js("return window.answered === undefined ? null : window.answered"),
                        20, what="the page's answer")[0]

    def press(self, window, key):
        run(["xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", key])

    def click(self, question, label):
        button = next(b for b in descendants(question, "push button") if b.get_name() == label)
        index = next(i for i in range(button.get_n_actions()) if button.get_action_name(i) == "click")
        self.assertTrue(button.do_action(index))

    def test_confirmations_are_the_windows_questions_named_for_their_action(self):
        cases = [
            # language, title, message, the buttons (cancel, accept), how it is answered, the page's answer
            ("zh", TITLE, "确定删除密钥“work”？该操作不可撤销。", ["取消", "删除"], "删除", True),
            ("zh", TITLE, "确定删除密钥“work”？该操作不可撤销。", ["取消", "删除"], "取消", False),
            # The default button of a removal is the safe one; Escape is no.
            ("zh", TITLE, "确定删除密钥“work”？该操作不可撤销。", ["取消", "删除"], "Return", False),
            ("zh", TITLE, "确定安装 Codex？安装器将运行官方 npm 包安装命令。", ["取消", "安装"], "Return", True),
            ("zh", TITLE, "确定安装 Codex？安装器将运行官方 npm 包安装命令。", ["取消", "安装"], "Escape", False),
            ("en", TITLE_EN, "Delete the key “work”? This cannot be undone.", ["Cancel", "Delete"], "Delete", True),
            ("en", TITLE_EN, "Install Codex? The installer runs the official npm package's install command.",
             ["Cancel", "Install"], "Escape", False),
            ("en", TITLE_EN, "Replace ~/.codex/config.toml with the backup config.toml.1?", ["Cancel", "OK"],
             "OK", True),
        ]
        for language, title, message, buttons, how, expected in cases:
            with self.subTest(language=language, message=message, how=how):
                self.choose(language)
                main = windows_of(self.pid, title)
                question = self.ask("confirm", message)
                self.assertEqual(question.get_name(), title)
                self.assertEqual(names(descendants(question, "push button")), buttons)
                self.assertIn(message, names(descendants(question, "label")))
                if how in ("Return", "Escape"):
                    self.press(self.x_window(title, main[0] if main else None), how)
                else:
                    self.click(question, how)
                self.assertEqual(self.answer(), expected)

    def test_an_alert_has_one_button_in_the_pages_language(self):
        for language, title, button in (("zh", TITLE, "确定"), ("en", TITLE_EN, "OK")):
            with self.subTest(language=language):
                self.choose(language)
                question = self.ask("alert", "VELMAR")
                self.assertEqual(question.get_name(), title)
                self.assertEqual(names(descendants(question, "push button")), [button])
                self.click(question, button)
                # window.alert answers nothing.
                self.assertIsNone(self.answer())


def main():
    return 0 if run_cases([AccessibilityTests]).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
