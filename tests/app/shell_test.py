#!/usr/bin/env python3
"""Tests of the desktop app, run by run-shell-tests inside Xvfb and a private
D-Bus session: shell_test.py GROUP (page, single_instance, tray,
release_shell, install), or by run-in-wayland inside a headless Wayland
compositor (wayland, wayland_page).

The page is driven through a real WebDriver session (WebKitWebDriver, plain
W3C requests, every request with a time limit) on the app's own web view; the
window is read from X, the tray over D-Bus."""

import ctypes
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

APP = os.environ["VELMAR_APP"]
RELEASE_APP = os.environ.get("VELMAR_RELEASE_APP", "")
X_CLOSE = os.environ["VELMAR_X_CLOSE"]
BUILD_DIR = os.environ.get("VELMAR_BUILD_DIR", "")
ARTIFACTS = os.environ.get("VELMAR_ARTIFACTS", tempfile.gettempdir())
WESTON_LOG = os.environ.get("VELMAR_WESTON_LOG", "")
WAYLAND_SCALE = int(os.environ.get("VELMAR_WAYLAND_SCALE", "1"))

TITLE = "VELMAR 工具箱"
APP_ID = "com.corvane.deruzev"
START_URL = "app://app/index.html"
CSP = ("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
       "font-src 'self'; connect-src 'none'; object-src 'none'; base-uri 'self'; form-action 'none'; "
       "frame-ancestors 'none'")
SCREEN = (1600, 1000)

_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # PR_SET_PDEATHSIG = 1: nothing outlives a killed test run.
    _libc.prctl(1, signal.SIGTERM)


def wait_for(predicate, timeout=20.0, step=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(step)


def executable_of(pid):
    """The program file of a running process ("" once it has ended)."""
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return ""


def run(args, timeout=30, env=None, check=True):
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout, env=env)
    if check and result.returncode != 0:
        raise AssertionError(f"{args} failed ({result.returncode}): {result.stderr}")
    return result


class Home:
    """A fresh HOME and XDG data folder for one app."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="velmar-shell-")
        self.env = dict(os.environ)
        self.env.update(HOME=self.dir, XDG_DATA_HOME=os.path.join(self.dir, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_CACHE_HOME=os.path.join(self.dir, "cache"))
        for var in ("WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"):
            self.env.pop(var, None)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class App:
    """One app process started directly (not through WebDriver)."""

    def __init__(self, home, args=(), binary=APP, env_extra=None):
        env = dict(home.env)
        env.update(env_extra or {})
        self.log_path = os.path.join(home.dir, f"app-{time.monotonic_ns()}.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([binary, *args], stdout=self.log, stderr=subprocess.STDOUT, env=env,
                                     preexec_fn=_die_with_parent)

    def output(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def window(self, timeout=60):
        try:
            return wait_for(lambda: visible_window(self.proc.pid), timeout, what="the app's window")
        except AssertionError:
            raise AssertionError(f"no window (exit code {self.proc.poll()}); output:\n{self.output()}")

    def wait(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the app did not end")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        self.log.close()


# ---------------------------------------------------------------- X helpers

def visible_window(pid):
    if not os.environ.get("DISPLAY"):
        return None
    result = run(["xdotool", "search", "--all", "--pid", str(pid), "--onlyvisible", "--name", f"^{TITLE}$"],
                 check=False)
    ids = result.stdout.split()
    return ids[0] if ids else None


def windows_named(title):
    result = run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], check=False)
    return result.stdout.split()


def count_windows(title):
    """How many windows show `title`; a search that finds none is repeated
    for a while (a window vanishing mid-search fails the whole search)."""
    try:
        return len(wait_for(lambda: windows_named(title), 5, what="a window"))
    except AssertionError:
        return 0


def window_info(window):
    out = run(["xwininfo", "-id", window]).stdout
    field = lambda name: re.search(rf"{name}:\s+(\S+)", out).group(1)
    return {"x": int(field("Absolute upper-left X")), "y": int(field("Absolute upper-left Y")),
            "width": int(field("Width")), "height": int(field("Height")), "state": field("Map State")}


def window_title(window):
    out = run(["xprop", "-id", window, "_NET_WM_NAME"]).stdout
    return json.loads(out.split("=", 1)[1].strip())


def minimum_size(window):
    out = run(["xprop", "-id", window, "WM_NORMAL_HINTS"]).stdout
    m = re.search(r"minimum size: (\d+) by (\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else None


def is_viewable(window):
    return window_info(window)["state"] == "IsViewable"


def hide(window):
    run(["xdotool", "windowunmap", window])
    wait_for(lambda: not is_viewable(window), 10, what="the window to be hidden")


def close_window(window):
    run([X_CLOSE, window])


# ------------------------------------------------------------ D-Bus helpers

def gdbus_call(dest, path, method, *args, timeout=10):
    return run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method,
                "--", *args], timeout=timeout + 5).stdout


TRAY_PATH = "/org/ayatana/NotificationItem/main"


def tray_items():
    """(id, label) of the tray menu's items, in order."""
    layout = gdbus_call(APP_ID, TRAY_PATH + "/Menu", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
    return [(int(i), label) for i, label in re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", layout)]


def tray_menu_ready():
    try:
        return bool(tray_items())
    except AssertionError:
        return False


def tray_click(label):
    item = dict((lab, i) for i, lab in tray_items())[label]
    gdbus_call(APP_ID, TRAY_PATH + "/Menu", "com.canonical.dbusmenu.Event", str(item), "clicked", "<0>", "0")


# --------------------------------------------------------------- WebDriver

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Session:
    """A W3C WebDriver session on the app (started by WebKitWebDriver with
    --automation)."""

    def __init__(self, home, extra_args=()):
        self.port = free_port()
        self.driver_log = open(os.path.join(home.dir, f"driver-{self.port}.log"), "w")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], stdout=self.driver_log,
                                       stderr=subprocess.STDOUT, env=home.env, preexec_fn=_die_with_parent)
        wait_for(self._driver_up, 20, what="WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": APP, "args": ["--automation", *extra_args]}}}}
        value = self.request("POST", "/session", caps, timeout=90)
        self.id = value["sessionId"]

    def _driver_up(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def request(self, method, path, body=None, timeout=30):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read())["value"]
        except urllib.error.HTTPError as e:
            raise WebDriverError(json.loads(e.read())["value"])

    def cmd(self, method, path, body=None, timeout=30):
        return self.request(method, f"/session/{self.id}{path}", body, timeout)

    def js(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def js_async(self, script, *args, timeout=30):
        # `done` is the callback WebDriver appends to the arguments.
        body = "const done = arguments[arguments.length - 1];\n" + script
        return self.cmd("POST", "/execute/async", {"script": body, "args": list(args)}, timeout)

    def invoke(self, name, args=None):
        """The page's own call: {"ok": value} or {"error": text, "type": typeof}."""
        return self.js_async(
            "window.__VELMAR__.invoke(arguments[0], arguments[1] === null ? undefined : arguments[1])"
            ".then(v => done({ok: v}), e => done({error: e, type: typeof e}));", name, args)

    def app_pid(self):
        children = run(["pgrep", "-P", str(self.driver.pid), "-x", "velmar-toolbox"], check=False).stdout.split()
        return int(children[0]) if children else None

    def close(self):
        try:
            self.request("DELETE", f"/session/{self.id}", timeout=10)
        except Exception:
            pass
        pid = self.app_pid()
        if pid:
            # Ending the session may already be closing the window.
            window = visible_window(pid)
            if window:
                run([X_CLOSE, window], check=False)
            try:
                wait_for(lambda: run(["kill", "-0", str(pid)], check=False).returncode != 0, 20,
                         what="the app to end")
            except AssertionError:
                os.kill(pid, signal.SIGKILL)
        self.driver.terminate()
        self.driver.wait(10)
        self.driver_log.close()
        # The driver's log holds the app's output: kept with the artefacts.
        os.makedirs(ARTIFACTS, exist_ok=True)
        shutil.copy(self.driver_log.name, os.path.join(ARTIFACTS, os.path.basename(self.driver_log.name)))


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
        self.assertEqual([s["id"] for s in statuses["ok"]],
                         ["codex", "claude", "grok", "opencode", "pi", "openclaw", "chatgpt-desktop",
                          "claude-desktop"])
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
        self.assertEqual(answers, [8, 8, 8])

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
        for target in ["https://example.invalid/", "http://127.0.0.1:9/", "app://other/index.html",
                       "app://app:8080/index.html", "file:///etc/hostname", "about:blank"]:
            with self.subTest(target):
                self.session.js("location.href = arguments[0];", target)
                time.sleep(0.5)
                self.assertEqual(self.session.cmd("GET", "/url"), START_URL)
                self.assertEqual(self.session.js("return window.stillHere;"), "yes")
        opened = self.session.js("return String(window.open('app://app/index.html'));")
        self.assertEqual(opened, "null")
        opened = self.session.js("return String(window.open('https://example.invalid/'));")
        self.assertEqual(opened, "null")
        time.sleep(0.5)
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


class StorageTests(unittest.TestCase):
    def test_local_storage_survives_a_restart(self):
        home = Home()
        try:
            first = Session(home)
            first.js("localStorage.setItem('velmar-shell-test', 'kept');")
            time.sleep(1.5)  # the storage is written behind
            first.close()
            self.assertTrue(os.path.isdir(os.path.join(home.dir, "data", "VELMAR Deruzev", "webview")))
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
            with open(first.driver_log.name, encoding="utf-8", errors="replace") as f:
                output = f.read()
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
        self.assertEqual([label for _, label in tray_items()], ["显示主窗口", "退出"])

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


def listening_ports(pids):
    """TCP ports in LISTEN state owned by the given processes."""
    inodes = set()
    for pid in pids:
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            pass
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                parts = line.split()
                if parts[3] == "0A" and parts[9] in inodes:
                    ports.add(int(parts[1].rsplit(":", 1)[1], 16))
    return ports


def process_tree(pid):
    pids = [pid]
    for p in list(pids):
        pids += [int(c) for c in run(["pgrep", "-P", str(p)], check=False).stdout.split()]
    return pids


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
            time.sleep(2)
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
        for line in ["Name=VELMAR 工具箱", "Exec=velmar-toolbox %u", "MimeType=x-scheme-handler/zanthor;",
                     f"Icon={APP_ID}"]:
            self.assertIn(line, lines)
        run(["appstreamcli", "validate", "--no-net",
             os.path.join(self.prefix, "share", "metainfo", f"{APP_ID}.metainfo.xml")])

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

def log_mark():
    """A place in the compositor's protocol log: later reads start there."""
    return os.path.getsize(WESTON_LOG)


def weston_requests(since=0):
    """The requests the compositor logged after `since`: (client, object,
    request, arguments)."""
    with open(WESTON_LOG, "rb") as f:
        f.seek(since)
        text = f.read().decode("utf-8", errors="replace")
    return re.findall(r"client (\S+) rq (\S+?)\.(\w+)\((.*)\)$", text, re.MULTILINE)


def toplevels_titled(title, since=0):
    """(client, toplevel) of every window that was given `title`."""
    quoted = json.dumps(title, ensure_ascii=False)
    return [(client, obj) for client, obj, request, args in weston_requests(since)
            if obj.startswith("xdg_toplevel@") and request == "set_title" and args == quoted]


def compositor_screenshot(name):
    """What the compositor shows, as weston-screenshooter takes it, kept in
    the artefacts as wayland/NAME-scaleN.png. Returns it as an RGB image."""
    from PIL import Image
    folder = tempfile.mkdtemp(prefix="velmar-shot-")
    try:
        shot = subprocess.run(["weston-screenshooter"], cwd=folder, capture_output=True, text=True, timeout=60)
        files = [f for f in os.listdir(folder) if f.endswith(".png")]
        if not files:
            raise AssertionError(f"no screenshot: {shot.stderr}")
        target = os.path.join(ARTIFACTS, "wayland")
        os.makedirs(target, exist_ok=True)
        path = os.path.join(target, f"{name}-scale{WAYLAND_SCALE}.png")
        shutil.move(os.path.join(folder, files[0]), path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return Image.open(path).convert("RGB")


# The headless compositor has no seat (no keyboard, no pointer), which every
# desktop has; GDK's complaints about that say nothing about the app.
NO_SEAT = re.compile(r"gdk_seat_get_\w+|gdk_device_\w+: assertion 'GDK_IS_(SEAT|DEVICE)")


def toolkit_complaints(output, process):
    """Critical and warning messages of the toolkit libraries printed by the
    process named `process` itself."""
    lines = re.findall(rf"^\({re.escape(process)}:\d+\): (?:Gtk|Gdk|GLib|GLib-GObject|GLib-GIO)-(?:CRITICAL|WARNING)"
                       r" .*$", output, re.MULTILINE)
    return [line for line in lines if not NO_SEAT.search(line)]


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
        self.assertEqual(len(statuses["ok"]), 8)

    def test_page_is_painted_on_the_screen(self):
        # The page has drawn frames with its fonts before the compositor is
        # asked for what it shows (a blank window never draws a frame).
        self.session.js_async("document.fonts.ready.then(() => requestAnimationFrame(() => "
                              "requestAnimationFrame(() => done(true))));", timeout=60)
        time.sleep(2)
        screen = compositor_screenshot("main-window")
        self.assertEqual(screen.size, (1600 * WAYLAND_SCALE, 1000 * WAYLAND_SCALE))
        background = tuple(int(v) for v in re.findall(r"\d+", self.session.js(PAGE_BACKGROUND))[:3])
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
            time.sleep(2)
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
        app = App(self.home, binary=RELEASE_APP)
        try:
            wait_for(lambda: toplevels_titled(TITLE, self.mark), 60, what="the window: " + app.output())
            # Without a host the tray library falls back after a moment (no
            # old-style icon on Wayland); the menu is on the bus all along.
            time.sleep(3)
            wait_for(tray_menu_ready, 30, what="the tray menu")
            tray_click("退出")
            self.assertEqual(app.wait(), 0)
            self.assertEqual(toolkit_complaints(app.output(), os.path.basename(RELEASE_APP)), [], app.output())
        finally:
            app.stop()


GROUPS = {
    "page": [PageTests, StorageTests],
    "single_instance": [SingleInstanceTests],
    "tray": [TrayTests],
    "release_shell": [ReleaseShellTests],
    "install": [InstallTests],
    "wayland": [WaylandPageTests, WaylandDesktopTests],
    "wayland_page": [WaylandPageTests],
}


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in GROUPS:
        print(f"usage: shell_test.py {{{','.join(GROUPS)}}}", file=sys.stderr)
        return 2
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in GROUPS[sys.argv[1]])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed - len(result.skipped)} passed, {failed} failed, {len(result.skipped)} skipped")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
