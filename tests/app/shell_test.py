#!/usr/bin/env python3
"""Tests of the desktop app, run by run-shell-tests inside Xvfb and a private
D-Bus session: shell_test.py GROUP (page, single_instance, tray,
release_shell, install), or by run-in-wayland inside a headless Wayland
compositor (wayland, wayland_page).

The page is driven through a real WebDriver session on the app's own web
view; the window is read from X, the tray over D-Bus (app_harness.py holds
the means)."""

import gzip
import os
import re
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
from app_harness import (APP, APP_ID, ARTIFACTS, BUILD_DIR, ENGLISH, NOT_ENGLISH, RELEASE_APP, SCREEN, START_URL, TITLE,
                         TITLE_EN, TRAY_PATH, WAYLAND_SCALE, App, BusMonitor, Home, Session, catalogue_ids,
                         close_window, compositor_screenshot, count_windows, descendant_names, executable_of, free_port,
                         gdbus_call, hide, is_viewable, listening_ports, log_mark, minimum_size, process_tree, run,
                         run_cases, toplevel_presented, toplevels_titled, tray_click, tray_items, tray_menu_ready,
                         visible_window, wait_for, weston_requests, window_info, window_title, windows_named,
                         windows_of)

# The shell's own texts in each language: the tray menu's labels (signed
# out, as the account glance finds these tests' empty keychain) and the
# folder chooser's title.
TRAY_ZH, CHOOSER_ZH = ["未登录", "显示主窗口", "退出"], "选择工作目录"
TRAY_EN, CHOOSER_EN = ["Not signed in", "Show Main Window", "Quit"], "Choose a Working Folder"
DEBIAN_PYTHON = os.environ.get("VELMAR_DEBIAN_PYTHON", "")

# The app's line when the web view is asked to leave its own origin.
NAVIGATION_REFUSED = "velmar-toolbox: navigation away from the app refused"
CSP = ("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
       "font-src 'self'; connect-src 'none'; object-src 'none'; base-uri 'self'; form-action 'none'; "
       "frame-ancestors 'none'")

# ------------------------------------------------------------------ tests

class PageTests(unittest.TestCase):
    """The window, the page, the bridge and the refusals, in one app."""

    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.session = Session(cls.home, ["--test-event"])
        wait_for(lambda: cls.session.js("return document.readyState") == "complete", 20, what="the page")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.home.remove()

    def test_window_has_its_title_size_and_place(self):
        window = wait_for(lambda: visible_window(self.session.app_pid()), 20, what="the window")
        info = window_info(window)
        self.assertEqual(window_title(window), TITLE)
        self.assertEqual((info["width"], info["height"]), (1180, 760))
        self.assertEqual((info["x"], info["y"]), ((SCREEN[0] - 1180) // 2, (SCREEN[1] - 760) // 2))
        self.assertEqual(minimum_size(window), (920, 640))
        self.assertEqual(count_windows(TITLE), 1)

    def test_page_is_the_embedded_index_under_the_policy(self):
        self.assertEqual(self.session.cmd("GET", "/url"), START_URL)
        # The policy in force is read back from a violation report.
        policy = self.session.js_async("""
            document.addEventListener('securitypolicyviolation', e => done(e.originalPolicy), {once: true});
            const s = document.createElement('script');
            s.textContent = 'window.injectedInlineRan = true;';
            document.body.appendChild(s);""")
        self.assertEqual(policy, CSP)
        checks = self.session.js_async("""
            const result = {inlineInPage: typeof window.inlineScriptRan, injectedInline: typeof window.injectedInlineRan};
            try { eval('1'); result.eval = 'ran'; } catch (e) { result.eval = e.name; }
            try { new Function('return 1')(); result.fn = 'ran'; } catch (e) { result.fn = e.name; }
            const div = document.createElement('div');
            div.setAttribute('style', 'color: rgb(1, 2, 3)');
            document.body.appendChild(div);
            result.inlineStyle = getComputedStyle(div).color;
            const img = new Image();
            img.onload = () => { result.dataImage = 'loaded'; done(result); };
            img.onerror = () => { result.dataImage = 'refused'; done(result); };
            img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';""")
        self.assertEqual(checks, {"inlineInPage": "undefined", "injectedInline": "undefined", "eval": "EvalError",
                                  "fn": "EvalError", "inlineStyle": "rgb(1, 2, 3)", "dataImage": "loaded"})

    def test_bridge_is_frozen(self):
        state = self.session.js("""
            const before = window.__VELMAR__;
            try { window.__VELMAR__ = {}; } catch (e) {}
            try { window.__VELMAR__.invoke = null; } catch (e) {}
            return [Object.isFrozen(window.__VELMAR__), window.__VELMAR__ === before,
                    typeof window.__VELMAR__.invoke, typeof window.__VELMAR__.listen];""")
        self.assertEqual(state, [True, True, "function", "function"])

    def test_calls_round_trip_and_failures_reject_with_text(self):
        statuses = self.session.invoke("get_tool_statuses")
        self.assertIn("ok", statuses, statuses)
        # One row per tool of the catalogue, in its order.
        self.assertEqual([s["id"] for s in statuses["ok"]], catalogue_ids())
        cases = [
            ("unknown name", "get_tool_statuses_x", None, "get_tool_statuses_x"),
            ("name differing in case", "Get_Tool_Statuses", None, "Get_Tool_Statuses"),
            ("arguments not an object", "get_tool_statuses", 5, "get_tool_statuses"),
        ]
        for label, name, args, mention in cases:
            with self.subTest(label):
                answer = self.session.invoke(name, args)
                self.assertEqual(answer.get("type"), "string", answer)
                self.assertIn(mention, answer["error"])
        # A command with typed arguments refuses a wrong type before it runs.
        answer = self.session.invoke("delete_api_key", {"id": "7"})
        if "未知命令" not in answer.get("error", ""):
            self.assertEqual(answer.get("type"), "string", answer)
            self.assertIn("id", answer["error"])

    def test_parallel_calls_are_each_answered(self):
        answers = self.session.js_async("""
            Promise.all([1, 2, 3].map(() => window.__VELMAR__.invoke('get_tool_statuses')))
              .then(all => done(all.map(a => a.length)), e => done(String(e)));""")
        self.assertEqual(answers, [len(catalogue_ids())] * 3)

    def test_malformed_messages_are_answered_with_an_error(self):
        for label, message in [("number", "42"), ("broken JSON", "'{'"), ("command not text", "'{\"command\":5}'"),
                               ("object instead of text", "({command: 'get_tool_statuses'})")]:
            with self.subTest(label):
                answer = self.session.js_async(f"""
                    window.webkit.messageHandlers.velmar.postMessage({message})
                      .then(r => done(JSON.parse(r)), e => done({{rejected: String(e)}}));""")
                self.assertIsInstance(answer.get("error"), str, answer)
        # The app is still serving calls.
        self.assertIn("ok", self.session.invoke("get_tool_statuses"))

    def test_events_reach_every_listener_and_early_ones_wait(self):
        # The app sent {"n": 0} while the page was still loading.
        first = self.session.js_async("""
            window.__VELMAR__.listen('velmar-test://ping', p => done(p));""")
        self.assertEqual(first, {"n": 0})
        self.session.js_async("""
            window.heard = {a: [], b: []};
            Promise.all([
              window.__VELMAR__.listen('velmar-test://ping', p => window.heard.a.push(p)),
              window.__VELMAR__.listen('velmar-test://ping', p => window.heard.b.push(p)),
            ]).then(([ua, ub]) => { window.unlistenB = ub; done(true); });""")
        os.kill(self.session.app_pid(), signal.SIGUSR1)
        wait_for(lambda: self.session.js("return window.heard.b.length") == 1, 10, what="the event")
        self.session.js("window.unlistenB(); window.unlistenB();")
        os.kill(self.session.app_pid(), signal.SIGUSR1)
        wait_for(lambda: self.session.js("return window.heard.a.length") == 2, 10, what="the second event")
        self.assertEqual(self.session.js("return window.heard"), {"a": [{"n": 1}, {"n": 2}], "b": [{"n": 1}]})

    def test_navigation_away_and_new_windows_are_refused(self):
        self.session.js("window.stillHere = 'yes';")
        refusals = lambda: self.session.output().count(NAVIGATION_REFUSED)
        # Who turns the navigation down: the app (which says so in its
        # output) or the web engine itself, before the app is asked (the page
        # runs on: its next frames come after the engine's turn at it).
        for target, refused_by in [("https://example.invalid/", "app"), ("http://127.0.0.1:9/", "engine"),
                                   ("app://other/index.html", "app"), ("app://app:8080/index.html", "app"),
                                   ("file:///etc/hostname", "engine"), ("about:blank", "app")]:
            with self.subTest(target):
                before = refusals()
                self.session.js("location.href = arguments[0];", target)
                self.session.js_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
                if refused_by == "app":
                    wait_for(lambda: refusals() > before, 10, what=f"the app to refuse the navigation to {target}")
                self.assertEqual(self.session.cmd("GET", "/url"), START_URL)
                self.assertEqual(self.session.js("return window.stillHere;"), "yes")
        # window.open answers at once: null is the new window refused.
        opened = self.session.js("return String(window.open('app://app/index.html'));")
        self.assertEqual(opened, "null")
        opened = self.session.js("return String(window.open('https://example.invalid/'));")
        self.assertEqual(opened, "null")
        self.assertEqual(len(self.session.cmd("GET", "/window/handles")), 1)
        self.assertEqual(count_windows(TITLE), 1)

    def test_permission_requests_are_denied(self):
        answer = self.session.js_async("Notification.requestPermission().then(done, e => done(String(e)));")
        self.assertEqual(answer, "denied")

    # The folder chooser is asked from a blocking worker (SIGUSR2 in
    # automation mode), as select_tool_directory does; the dialog runs on the
    # main thread and its answer reaches the page as an event.
    CHOOSER_TITLE = "选择工作目录"

    def open_folder_chooser(self):
        self.session.js("""
            window.folders = [];
            if (!window.folderListener) {
              window.folderListener = true;
              window.__VELMAR__.listen('velmar-test://folder', p => window.folders.push(p));
            }""")
        # The dialog of an earlier round is gone before the next one opens.
        wait_for(lambda: not windows_named(self.CHOOSER_TITLE), 10, what="the last folder chooser to close")
        os.kill(self.session.app_pid(), signal.SIGUSR2)
        dialog = wait_for(lambda: (windows_named(self.CHOOSER_TITLE) or [None])[0], 20, what="the folder chooser")
        wait_for(lambda: is_viewable(dialog), 10, what="the folder chooser to be shown")
        return dialog

    def folder_answers(self, count):
        wait_for(lambda: self.session.js("return window.folders.length") == count, 20, what="the chooser's answer")
        return self.session.js("return window.folders")

    def test_folder_chooser_opens_over_the_window_and_cancelling_answers_nothing(self):
        for _ in (1, 2):
            dialog = self.open_folder_chooser()
            # The page keeps working while the dialog is open.
            self.assertIn("ok", self.session.invoke("get_tool_statuses"))
            close_window(dialog)
            self.assertEqual(self.folder_answers(1), [{"folder": None}])

    def test_folder_chooser_answers_the_folder_chosen_in_it(self):
        projects = os.path.join(self.home.dir, "projects")
        # Neighbours with the same beginning: the location field's completion
        # offers them while the path is typed; only the typed folder counts.
        for name in ("chosen folder", "chosen-other", "it's here", "it's here too"):
            os.makedirs(os.path.join(projects, name), exist_ok=True)
        for name in ("chosen folder", "it's here"):
            with self.subTest(name):
                folder = os.path.join(projects, name)
                dialog = self.open_folder_chooser()
                # Without a window manager the keyboard goes to the window
                # that has the X input focus: the dialog is given it first.
                run(["xdotool", "windowfocus", "--sync", dialog])
                # The location field (Ctrl+L) takes the path. It ends with "/"
                # and names an empty folder, so completion has nothing to add
                # whenever it runs, and Return accepts exactly that folder.
                run(["xdotool", "key", "--clearmodifiers", "ctrl+l"])
                run(["xdotool", "type", "--clearmodifiers", "--delay", "20", folder + "/"])
                run(["xdotool", "key", "--clearmodifiers", "Return"])
                self.assertEqual(self.folder_answers(1), [{"folder": folder + "/"}])
        self.assertIn("ok", self.session.invoke("get_tool_statuses"))

    def test_screenshot_of_the_window(self):
        import base64
        png = base64.b64decode(self.session.cmd("GET", "/screenshot"))
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, "main-window.png"), "wb") as f:
            f.write(png)


def files_holding(folder, text):
    """The files under `folder` that hold `text`, as UTF-8 or as UTF-16 (the
    web view's storage keeps text in either)."""
    needles = (text.encode("utf-8"), text.encode("utf-16-le"))
    found = []
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if any(needle in data for needle in needles):
                found.append(path)
    return found


class StorageTests(unittest.TestCase):
    def test_local_storage_survives_a_restart(self):
        home = Home()
        try:
            first = Session(home)
            first.js("localStorage.setItem('velmar-shell-test', 'kept');")
            # The storage is written behind: the item is on disk before the app ends.
            webview = os.path.join(home.dir, "data", "VELMAR Deruzev", "webview")
            wait_for(lambda: files_holding(webview, "velmar-shell-test"), 20,
                     what="the stored item to reach the disk")
            first.close()
            self.assertTrue(os.path.isdir(webview))
            second = Session(home)
            try:
                self.assertEqual(second.js("return localStorage.getItem('velmar-shell-test');"), "kept")
            finally:
                second.close()
        finally:
            home.remove()


class SingleInstanceTests(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.stop()
        self.home.remove()

    def start(self, *args, **kw):
        app = App(self.home, args, **kw)
        self.apps.append(app)
        return app

    def test_second_launch_presents_the_window_and_exits_0(self):
        first = self.start()
        window = first.window()
        hide(window)
        second = run([APP], env=self.home.env, timeout=60, check=False)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: is_viewable(window), 10, what="the window to come back")
        self.assertEqual(count_windows(TITLE), 1)
        self.assertIsNone(first.proc.poll())

    def test_callback_urls_of_later_launches_reach_the_routing(self):
        # Run under WebDriver but keeping the single-instance rule, so that the
        # page sees what the routing made of the URL: a callback without its
        # state is refused through the sign-in's completion event.
        first = Session(self.home, ["--unique"])
        try:
            wait_for(lambda: first.js("return document.readyState") == "complete", 20, what="the page")
            first.js_async("window.completed = [];"
                           "window.__VELMAR__.listen('oauth://completed', p => window.completed.push(p))"
                           ".then(() => done(true));")
            second = run([APP, "--unknown", "zanthor://oauth/callback?code=c", "https://x.invalid/"],
                         env=self.home.env, timeout=60, check=False)
            self.assertEqual(second.returncode, 0, second.stderr)
            wait_for(lambda: first.js("return window.completed.length") == 1, 20, what="the routed URL's outcome")
            self.assertEqual(first.js("return window.completed"),
                             [{"success": False, "user": None, "error": "登录回调 state 无效，已拒绝本次登录"}])
            output = first.output()
            self.assertIn("routing 1 callback URL(s)", output)
            self.assertNotIn("code=c", output)
        finally:
            first.close()

    def test_cold_start_url_is_routed_and_the_window_opens(self):
        app = self.start("zanthor://oauth/callback?code=c&state=s")
        app.window()
        wait_for(lambda: "routing 1 callback URL(s)" in app.output(), 10, what="the routed URL")

    def test_closing_the_window_ends_the_app_with_0(self):
        app = self.start()
        close_window(app.window())
        self.assertEqual(app.wait(), 0)


class TrayTests(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.app = App(self.home)
        self.window = self.app.window()
        wait_for(lambda: run(["gdbus", "introspect", "--session", "--dest", APP_ID, "--object-path",
                              TRAY_PATH + "/Menu"], check=False).returncode == 0, 20, what="the tray")

    def tearDown(self):
        self.app.stop()
        self.home.remove()

    def test_tray_item_properties_and_menu(self):
        props = gdbus_call(APP_ID, TRAY_PATH, "org.freedesktop.DBus.Properties.GetAll", "org.kde.StatusNotifierItem")
        self.assertIn("'Id': <'main'>", props)
        self.assertIn(f"'Title': <'{TITLE}'>", props)
        self.assertIn(f"'IconName': <'{APP_ID}'>", props)
        # The account's line comes once the glance has found no session; it
        # cannot be chosen.
        wait_for(lambda: [label for _, label in tray_items()] == TRAY_ZH, 20, what=f"the tray menu {TRAY_ZH}")
        layout = gdbus_call(APP_ID, TRAY_PATH + "/Menu", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
        self.assertRegex(layout, r"\{[^}]*'enabled': <false>[^}]*'label': <'未登录'>|"
                                 r"\{[^}]*'label': <'未登录'>[^}]*'enabled': <false>")

    def test_show_item_and_secondary_activation_bring_the_window_back(self):
        hide(self.window)
        tray_click("显示主窗口")
        wait_for(lambda: is_viewable(self.window), 10, what="the window after 显示主窗口")
        hide(self.window)
        gdbus_call(APP_ID, TRAY_PATH, "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0")
        wait_for(lambda: is_viewable(self.window), 10, what="the window after the middle click")

    def test_quit_item_ends_the_app_with_0(self):
        tray_click("退出")
        self.assertEqual(self.app.wait(), 0)


def tray_title():
    props = gdbus_call(APP_ID, TRAY_PATH, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                       "Title")
    return re.search(r"<'([^']*)'>", props).group(1)


class EnglishTrayTests(unittest.TestCase):
    """The shell under an English locale, before the page has chosen a
    language."""

    def setUp(self):
        self.home = Home(ENGLISH)
        self.app = App(self.home)
        self.window = self.app.window()
        wait_for(tray_menu_ready, 20, what="the tray")

    def tearDown(self):
        self.app.stop()
        self.home.remove()

    def test_window_and_tray_are_in_english(self):
        self.assertEqual(window_title(self.window), TITLE_EN)
        self.assertEqual(tray_title(), TITLE_EN)
        wait_for(lambda: [label for _, label in tray_items()] == TRAY_EN, 20, what=f"the tray menu {TRAY_EN}")
        hide(self.window)
        tray_click("Show Main Window")
        wait_for(lambda: is_viewable(self.window), 10, what="the window after Show Main Window")

    def test_quit_item_ends_the_app_with_0(self):
        tray_click("Quit")
        self.assertEqual(self.app.wait(), 0)


class LanguageTests(unittest.TestCase):
    """The shell's own texts (window title, tray, folder chooser) follow the
    language the page chooses with set_language, at once. The app is unique
    here: the tray is read at the application's name on the bus."""

    def start(self, locale):
        self.home = Home(locale)
        self.session = Session(self.home, ["--unique"])
        wait_for(lambda: self.session.js("return document.readyState") == "complete", 60, what="the page")
        wait_for(tray_menu_ready, 20, what="the tray")
        self.session.js("""
            window.folders = [];
            window.__VELMAR__.listen('velmar-test://folder', p => window.folders.push(p));""")

    def tearDown(self):
        self.session.close()
        self.home.remove()

    def choose(self, language):
        answer = self.session.invoke("set_language", {"language": language})
        self.assertIn("ok", answer, answer)
        return answer["ok"]["language"]

    def assert_texts(self, title, tray, chooser):
        # The tray has changed when the page has its answer; the desktop
        # learns the new layout over the bus.
        wait_for(lambda: [label for _, label in tray_items()] == tray, 10, what=f"the tray menu {tray}")
        self.assertEqual(tray_title(), title)
        # The windows are told by their UTF-8 titles: the English locale is
        # not always installed where the tests run, and the app then writes
        # the old-style title in ASCII only.
        pid = self.session.app_pid()
        wait_for(lambda: windows_of(pid, title), 10, what=f"the window titled {title}")
        # The folder chooser, asked from a worker as select_tool_directory
        # does, and cancelled.
        count = self.session.js("return window.folders.length")
        os.kill(pid, signal.SIGUSR2)
        dialog = wait_for(lambda: (windows_of(pid, chooser) or [None])[0], 20, what=f"the folder chooser {chooser}")
        wait_for(lambda: is_viewable(dialog), 10, what="the folder chooser to be shown")
        close_window(dialog)
        wait_for(lambda: self.session.js("return window.folders.length") == count + 1, 20, what="the chooser's answer")
        wait_for(lambda: not windows_of(pid, chooser), 10, what="the folder chooser to close")

    def test_chinese_desktop_then_english_then_chinese_again(self):
        self.start(NOT_ENGLISH)
        self.assert_texts(TITLE, TRAY_ZH, CHOOSER_ZH)
        self.assertEqual(self.choose("en"), "en")
        self.assert_texts(TITLE_EN, TRAY_EN, CHOOSER_EN)
        self.assertEqual(self.choose("system"), "zh")
        self.assert_texts(TITLE, TRAY_ZH, CHOOSER_ZH)

    def test_english_desktop_then_chinese_then_english_again(self):
        self.start(ENGLISH)
        self.assert_texts(TITLE_EN, TRAY_EN, CHOOSER_EN)
        self.assertEqual(self.choose("zh"), "zh")
        self.assert_texts(TITLE, TRAY_ZH, CHOOSER_ZH)
        self.assertEqual(self.choose("system"), "en")
        self.assert_texts(TITLE_EN, TRAY_EN, CHOOSER_EN)


class ReleaseShellTests(unittest.TestCase):
    def test_development_build_does_open_the_inspector_port(self):
        # The check below sees a port when there is one: the development
        # build keeps the variables and listens.
        home = Home()
        port = free_port()
        app = App(home, env_extra={"WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{port}"})
        try:
            app.window()
            wait_for(lambda: port in listening_ports(process_tree(app.proc.pid)), 10, what="the inspector port")
            close_window(app.window())
            self.assertEqual(app.wait(), 0)
        finally:
            app.stop()
            home.remove()

    def test_inspector_variables_open_no_port(self):
        if not RELEASE_APP:
            self.skipTest("no release-shell build")
        home = Home()
        ports = [free_port(), free_port()]
        env = {"WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{ports[0]}",
               "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{ports[1]}"}
        # --automation means nothing in this build: the app runs as usual.
        app = App(home, ["--automation"], binary=RELEASE_APP, env_extra=env)
        try:
            app.window()
            # The page's process has started (inside the sandbox when there
            # is one): the web context, and any server it would open, is up.
            wait_for(lambda: "WebKitWebProces" in descendant_names(app.proc.pid), 30,
                     what="the page's process to start")
            tree = process_tree(app.proc.pid)
            self.assertEqual(listening_ports(tree), set())
            for port in ports:
                with socket.socket() as s:
                    self.assertNotEqual(s.connect_ex(("127.0.0.1", port)), 0)
            # The web processes started after the variables were dropped. (The
            # app's own /proc environ keeps its start-up text whatever happens.)
            for pid in tree[1:]:
                try:
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        self.assertNotIn(b"WEBKIT_INSPECTOR", f.read())
                except FileNotFoundError:
                    pass
            # Unique as usual: the application's name is on the bus.
            names = gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")
            self.assertIn(f"'{APP_ID}'", names)
            close_window(app.window())
            self.assertEqual(app.wait(), 0)
        finally:
            app.stop()
            home.remove()


class InstallTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.prefix = os.path.join(cls.home.dir, "usr")
        run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix], timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()

    def test_files_are_in_their_xdg_places(self):
        share = os.path.join(self.prefix, "share")
        expected = [os.path.join(self.prefix, "bin", "velmar-toolbox"),
                    os.path.join(share, "applications", f"{APP_ID}.desktop"),
                    os.path.join(share, "metainfo", f"{APP_ID}.metainfo.xml"),
                    os.path.join(share, "icons", "hicolor", "scalable", "apps", f"{APP_ID}.svg")]
        expected += [os.path.join(share, "icons", "hicolor", f"{n}x{n}", "apps", f"{APP_ID}.png")
                     for n in (16, 24, 32, 48, 64, 128, 256, 512)]
        for path in expected:
            with self.subTest(path):
                self.assertTrue(os.path.isfile(path))
        with open(os.path.join(share, "icons", "hicolor", "48x48", "apps", f"{APP_ID}.png"), "rb") as f:
            header = f.read(24)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(int.from_bytes(header[16:20], "big"), 48)

    def test_desktop_entry_and_metainfo_are_valid(self):
        desktop = os.path.join(self.prefix, "share", "applications", f"{APP_ID}.desktop")
        run(["desktop-file-validate", desktop])
        with open(desktop, encoding="utf-8") as f:
            lines = f.read().splitlines()
        # English by default, Chinese where the desktop's language is.
        for line in ["Name=VELMAR Toolbox", "Name[zh_CN]=VELMAR 工具箱", "Comment=VELMAR account and AI tool manager",
                     "Comment[zh_CN]=VELMAR 账户与 AI 工具管理器", "Exec=velmar-toolbox %u",
                     "MimeType=x-scheme-handler/zanthor;", f"Icon={APP_ID}"]:
            self.assertIn(line, lines)
        self.assertTrue(any(line.startswith("Keywords=") for line in lines))
        self.assertTrue(any(line.startswith("Keywords[zh_CN]=") for line in lines))
        metainfo = os.path.join(self.prefix, "share", "metainfo", f"{APP_ID}.metainfo.xml")
        run(["appstreamcli", "validate", "--no-net", metainfo])
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        for element in ["<name>VELMAR Toolbox</name>", '<name xml:lang="zh-CN">VELMAR 工具箱</name>',
                        '<summary xml:lang="zh-CN">', '<p xml:lang="zh-CN">']:
            self.assertIn(element, text)

    def test_desktop_entry_names_the_app_in_the_desktops_language(self):
        # What a desktop (GLib) reads from the installed entry in each locale.
        if not DEBIAN_PYTHON:
            self.skipTest("no Python with GLib's bindings named")
        desktop = os.path.join(self.prefix, "share", "applications", f"{APP_ID}.desktop")
        script = ("import sys, gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio; "
                  "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1]); "
                  "print(info.get_name()); print(info.get_description())")
        for locale, name, comment in [("en_US.UTF-8", "VELMAR Toolbox", "VELMAR account and AI tool manager"),
                                      ("C.UTF-8", "VELMAR Toolbox", "VELMAR account and AI tool manager"),
                                      ("zh_CN.UTF-8", "VELMAR 工具箱", "VELMAR 账户与 AI 工具管理器")]:
            with self.subTest(locale):
                env = {k: v for k, v in self.home.env.items() if k not in ("LC_ALL", "LC_MESSAGES", "LANGUAGE")}
                # GLib takes an entry whose program is not on the PATH for none.
                env.update(LANG=locale, PATH=os.path.join(self.prefix, "bin") + os.pathsep + env["PATH"])
                out = run([DEBIAN_PYTHON, "-c", script, desktop], env=env).stdout.splitlines()
                self.assertEqual(out, [name, comment])

    def test_manual_pages_in_english_and_chinese(self):
        man = os.path.join(self.prefix, "share", "man")
        pages = {"en": os.path.join(man, "man1", "velmar-toolbox.1.gz"),
                 "zh": os.path.join(man, "zh_CN", "man1", "velmar-toolbox.1.gz")}
        for language, page in pages.items():
            with self.subTest(language):
                with gzip.open(page, "rt", encoding="utf-8") as f:
                    text = f.read()
                self.assertIn(".SH NAME" if language == "en" else ".SH 名称", text)

    def test_zanthor_urls_open_the_installed_app(self):
        share = os.path.join(self.prefix, "share")
        run(["update-desktop-database", os.path.join(share, "applications")])
        env = dict(self.home.env)
        env["XDG_DATA_DIRS"] = os.pathsep.join([share, "/usr/local/share", "/usr/share"])
        env["PATH"] = os.path.join(self.prefix, "bin") + os.pathsep + env["PATH"]
        log_path = os.path.join(self.home.dir, "gio.log")
        url = "zanthor://oauth/callback?code=c&state=s"
        with open(log_path, "a") as log:
            # gio hands the URL to the desktop entry's Exec line; the app
            # inherits the log as its output.
            subprocess.run(["gio", "open", url], stdout=log, stderr=subprocess.STDOUT, env=env, timeout=30,
                           check=True)
        read = lambda: open(log_path, encoding="utf-8", errors="replace").read()
        window = wait_for(lambda: (windows_named(TITLE) or [None])[0], 90, what="the installed app's window")
        wait_for(lambda: "routing 1 callback URL(s)" in read(), 30, what="the cold-start URL")
        with open(log_path, "a") as log:
            subprocess.run(["gio", "open", url], stdout=log, stderr=subprocess.STDOUT, env=env, timeout=30,
                           check=True)
        wait_for(lambda: read().count("routing 1 callback URL(s)") == 2, 20, what="the second URL: " + read())
        self.assertEqual(count_windows(TITLE), 1, read())
        # Only this installation's processes: other runs of the app may share the machine.
        running = lambda: [pid for pid in run(["pgrep", "-x", "velmar-toolbox"], check=False).stdout.split()
                           if executable_of(pid).startswith(self.prefix + os.sep)]
        # The second process hands its URL over and ends.
        wait_for(lambda: len(running()) == 1, 20, what="the second launch to end")
        close_window(window)
        wait_for(lambda: not running(), 20, what="the app to end")


# ----------------------------------------------------------------- Wayland
# (run by run-in-wayland with Debian's Python, which has PIL)

# The headless compositor has no seat (no keyboard, no pointer), which every
# desktop has; GDK's complaints about that say nothing about the app.
NO_SEAT = re.compile(r"gdk_seat_get_\w+|gdk_device_\w+: assertion 'GDK_IS_(SEAT|DEVICE)")


def toolkit_complaints(output, process):
    """Critical and warning messages of the toolkit libraries printed by the
    process named `process` itself."""
    lines = re.findall(rf"^\({re.escape(process)}:\d+\): (?:Gtk|Gdk|GLib|GLib-GObject|GLib-GIO)-(?:CRITICAL|WARNING)"
                       r" .*$", output, re.MULTILINE)
    return [line for line in lines if not NO_SEAT.search(line)]


# The bus's answer when the tray library asks who hosts tray icons, and the
# library's fixed delay between that answer and its fallback.
NO_TRAY_HOST = "Could not get owner of name 'org.kde.StatusNotifierWatcher'"
TRAY_FALLBACK_DELAY = 0.1


def web_view_area(screen):
    """The web view's part of a screenshot: the window is the bright area on
    the black desktop, and the web view fills it below the title bar."""
    gray = screen.convert("L").point(lambda v: 255 if v > 60 else 0)
    left, top, right, bottom = gray.getbbox()
    inset = 4 * WAYLAND_SCALE
    return screen.crop((left + inset, max(top, bottom - 760 * WAYLAND_SCALE) + inset, right - inset, bottom - inset))


PAGE_BACKGROUND = """
    let e = document.elementFromPoint(2, innerHeight - 2);
    for (; e; e = e.parentElement) {
      const c = getComputedStyle(e).backgroundColor;
      if (c && c !== 'transparent' && !c.startsWith('rgba(0, 0, 0, 0')) return c;
    }
    return getComputedStyle(document.documentElement).backgroundColor;"""


class WaylandPageTests(unittest.TestCase):
    """The app on a Wayland compositor (GDK_BACKEND=wayland, no X display):
    its window, the page as the compositor shows it, the bridge."""

    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.mark = log_mark()
        cls.session = Session(cls.home)
        wait_for(lambda: cls.session.js("return document.readyState") == "complete", 60, what="the page")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.home.remove()

    def test_window_has_its_title(self):
        wait_for(lambda: toplevels_titled(TITLE, self.mark), 20, what="the window's title")
        self.assertEqual(len(toplevels_titled(TITLE, self.mark)), 1)

    def test_calls_are_answered(self):
        statuses = self.session.invoke("get_tool_statuses")
        self.assertIn("ok", statuses, statuses)
        self.assertEqual([s["id"] for s in statuses["ok"]], catalogue_ids())

    def test_page_is_painted_on_the_screen(self):
        # The page has drawn frames with its fonts before the compositor is
        # asked for what it shows (a blank window never draws a frame).
        self.session.js_async("document.fonts.ready.then(() => requestAnimationFrame(() => "
                              "requestAnimationFrame(() => done(true))));", timeout=60)
        background = tuple(int(v) for v in re.findall(r"\d+", self.session.js(PAGE_BACKGROUND))[:3])
        shots = []

        def shows_the_page():
            # The compositor shows the frames a moment after they are drawn:
            # screenshots are taken until one shows the page (or time is up,
            # and the checks below say what the last one shows).
            screen = compositor_screenshot("main-window")
            shots.append(screen)
            if screen.convert("L").point(lambda v: 255 if v > 60 else 0).getbbox() is None:
                return False  # nothing but the desktop yet
            area = web_view_area(screen)
            colours = area.getcolors(area.width * area.height)
            count, most = max(colours)
            return (max(abs(a - b) for a, b in zip(most, background)) <= 3 and len(colours) > 50
                    and count / (area.width * area.height) < 0.98)

        try:
            wait_for(shows_the_page, 30, step=0.5, what="the page on the screen")
        except AssertionError:
            pass
        screen = shots[-1]
        self.assertEqual(screen.size, (1600 * WAYLAND_SCALE, 1000 * WAYLAND_SCALE))
        area = web_view_area(screen)
        colours = area.getcolors(area.width * area.height)
        count, most = max(colours)
        # A blank or transparent web view shows one flat colour (the window's
        # or the desktop's); the page shows its own background with its text,
        # pictures and controls on it.
        self.assertLessEqual(max(abs(a - b) for a, b in zip(most, background)), 3, (most, background))
        self.assertGreater(len(colours), 50, "the web view shows no content")
        self.assertLess(count / (area.width * area.height), 0.98, "the web view shows no content")


class WaylandDesktopTests(unittest.TestCase):
    """Dialogs, a second launch and the tray without a host, on Wayland."""

    def setUp(self):
        self.home = Home()
        self.mark = log_mark()

    def tearDown(self):
        self.home.remove()

    def test_folder_chooser_opens_over_the_window(self):
        session = Session(self.home)
        try:
            wait_for(lambda: session.js("return document.readyState") == "complete", 60, what="the page")
            client, window = wait_for(lambda: toplevels_titled(TITLE, self.mark), 20, what="the window")[0]
            os.kill(session.app_pid(), signal.SIGUSR2)
            dialog = wait_for(lambda: [d for c, d in toplevels_titled("选择工作目录", self.mark) if c == client], 30,
                              what="the folder chooser")[0]
            parents = [args for c, obj, request, args in weston_requests(self.mark)
                       if c == client and obj == dialog and request == "set_parent"]
            self.assertIn(window, parents)
            # The screenshot for the artefacts shows the dialog drawn.
            wait_for(lambda: toplevel_presented(client, dialog, self.mark), 20,
                     what="the compositor to show the folder chooser")
            compositor_screenshot("folder-chooser")
            # The page keeps working while the dialog is open.
            self.assertIn("ok", session.invoke("get_tool_statuses"))
        finally:
            session.close()

    def test_second_launch_hands_its_callback_url_to_the_first(self):
        first = Session(self.home, ["--unique"])
        try:
            wait_for(lambda: first.js("return document.readyState") == "complete", 60, what="the page")
            first.js_async("window.completed = [];"
                           "window.__VELMAR__.listen('oauth://completed', p => window.completed.push(p))"
                           ".then(() => done(true));")
            second = run([APP, "zanthor://oauth/callback?code=c"], env=self.home.env, timeout=60, check=False)
            self.assertEqual(second.returncode, 0, second.stderr)
            wait_for(lambda: first.js("return window.completed.length") == 1, 20, what="the routed URL's outcome")
            self.assertEqual(first.js("return window.completed")[0]["error"], "登录回调 state 无效，已拒绝本次登录")
            # The second process opened no window.
            self.assertEqual(len(toplevels_titled(TITLE, self.mark)), 1)
        finally:
            first.close()

    def test_release_app_without_a_tray_host_runs_quietly_and_quits(self):
        if not RELEASE_APP:
            self.skipTest("no release-shell build")
        bus = BusMonitor(self.home.dir)
        app = App(self.home, binary=RELEASE_APP)
        try:
            wait_for(lambda: toplevels_titled(TITLE, self.mark), 60, what="the window: " + app.output())
            # Without a host the tray library falls back (no old-style icon on
            # Wayland) a fixed moment after the bus answers that no host is
            # there; the menu is on the bus all along. An answer of the app's
            # main loop to a call made after that moment comes after the
            # fallback.
            no_host = wait_for(lambda: NO_TRAY_HOST in bus.text() and time.monotonic(), 30,
                               what="the tray library to look for a host")
            wait_for(lambda: time.monotonic() > no_host + TRAY_FALLBACK_DELAY and tray_menu_ready(), 30,
                     what="the tray menu after the fallback")
            tray_click("退出")
            self.assertEqual(app.wait(), 0)
            self.assertEqual(toolkit_complaints(app.output(), os.path.basename(RELEASE_APP)), [], app.output())
        finally:
            app.stop()
            bus.stop()


GROUPS = {
    "page": [PageTests, StorageTests, LanguageTests],
    "single_instance": [SingleInstanceTests],
    "tray": [TrayTests, EnglishTrayTests],
    "release_shell": [ReleaseShellTests],
    "install": [InstallTests],
    "wayland": [WaylandPageTests, WaylandDesktopTests],
    "wayland_page": [WaylandPageTests],
}


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in GROUPS:
        print(f"usage: shell_test.py {{{','.join(GROUPS)}}}", file=sys.stderr)
        return 2
    return 0 if run_cases(GROUPS[sys.argv[1]]).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
