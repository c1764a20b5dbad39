"""The harness of the desktop app's tests (shell_test.py, e2e_test.py,
glance_test.py): the app started directly or through a WebDriver session
(WebKitWebDriver, plain W3C requests, every request with a time limit), a
fresh HOME for it, the demo gateway, bounded waits, and readers of what it
shows: windows from X (xdotool, xprop, xwininfo), the tray over D-Bus,
toplevels and screenshots from a headless Wayland compositor's protocol log.

Every wait here has a deadline and names what it waited for when it fails.
The scripts that start the display and the bus (run-in-display,
run-in-wayland) set the variables read below."""

import ctypes
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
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
# The program that prints the interface's module of the tool catalogue.
CATALOGUE_TS = os.environ.get("VELMAR_CATALOGUE_TS", "")

TITLE = "VELMAR 工具箱"
# The app's title in English, and the locale that asks for it.
TITLE_EN = "VELMAR Toolbox"
ENGLISH = "en_US.UTF-8"
# The locale of every other test: not English, so the app speaks Chinese
# whatever the locale of the one who runs the tests.
NOT_ENGLISH = "C.UTF-8"
APP_ID = "com.corvane.deruzev"
START_URL = "app://app/index.html"
# The screen of run-in-display and run-in-wayland.
SCREEN = (1600, 1000)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GATEWAY = os.path.join(ROOT, "tools", "demo-gateway", "server.mjs")
_libc = ctypes.CDLL(None, use_errno=True)


def die_with_parent():
    # PR_SET_PDEATHSIG = 1: nothing outlives a killed test run.
    _libc.prctl(1, signal.SIGTERM)


def wait_for(predicate, timeout=20.0, step=0.1, what="condition"):
    """Asks `predicate` every `step` seconds until it answers a true value,
    which is returned; fails naming `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(step)


def catalogue_ids():
    """The tools' ids in the catalogue's order, read from the interface's
    module of the catalogue as velmar-catalogue-ts prints it (one JSON row
    a line in CATALOGUE)."""
    if not CATALOGUE_TS:
        raise AssertionError("VELMAR_CATALOGUE_TS names no program")
    module = run([CATALOGUE_TS]).stdout
    rows = re.search(r"^export const CATALOGUE\b.*?= \[\n(.*?)^\];", module, re.MULTILINE | re.DOTALL)
    ids = [json.loads(line.strip().rstrip(","))["id"] for line in rows.group(1).splitlines()] if rows else []
    if not ids:
        raise AssertionError("the catalogue module lists no tool:\n" + module)
    return ids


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
    """A fresh HOME and XDG data folder for one app, and the locale it runs
    in (LANG; the variables that would override it are dropped). `title` is
    the window's title in that locale's language."""

    def __init__(self, locale=NOT_ENGLISH):
        self.dir = tempfile.mkdtemp(prefix="velmar-shell-")
        self.env = dict(os.environ)
        self.env.update(HOME=self.dir, XDG_DATA_HOME=os.path.join(self.dir, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_CACHE_HOME=os.path.join(self.dir, "cache"), LANG=locale)
        for var in ("WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            self.env.pop(var, None)
        self.title = TITLE_EN if locale.startswith("en") else TITLE

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class App:
    """One app process started directly (not through WebDriver)."""

    def __init__(self, home, args=(), binary=APP, env_extra=None):
        env = dict(home.env)
        env.update(env_extra or {})
        self.title = home.title
        self.log_path = os.path.join(home.dir, f"app-{time.monotonic_ns()}.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([binary, *args], stdout=self.log, stderr=subprocess.STDOUT, env=env,
                                     preexec_fn=die_with_parent)

    def output(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def window(self, timeout=60):
        try:
            return wait_for(lambda: visible_window(self.proc.pid, self.title), timeout, what="the app's window")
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


class DemoGateway:
    """tools/demo-gateway on a free port, with its CA in `folder`; `args`
    are more of its options (--scripted-spend)."""

    def __init__(self, folder, args=()):
        self.proc = subprocess.Popen(["node", GATEWAY, "--ca-out", os.path.join(folder, "gateway-ca.pem"),
                                      "--port", "0", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=die_with_parent)
        ready, _, _ = select.select([self.proc.stdout], [], [], 60)
        line = self.proc.stdout.readline() if ready else b""
        if not line:
            self.stop()
            raise AssertionError(f"the demo gateway did not start: {self.proc.stderr.read().decode()}")
        answer = json.loads(line)
        self.origin, self.ca_file = answer["origin"], answer["caFile"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)


# ---------------------------------------------------------------- X helpers

def visible_window(pid, title=TITLE):
    if not os.environ.get("DISPLAY"):
        return None
    result = run(["xdotool", "search", "--all", "--pid", str(pid), "--onlyvisible", "--name", f"^{title}$"],
                 check=False)
    ids = result.stdout.split()
    return ids[0] if ids else None


def windows_of(pid, title):
    """The visible windows of process `pid` whose title (_NET_WM_NAME, UTF-8)
    is `title`. Unlike a search by name, this does not read the old-style
    WM_NAME, which a process whose locale is not installed writes in ASCII
    only."""
    if not os.environ.get("DISPLAY"):
        return []
    ids = run(["xdotool", "search", "--pid", str(pid), "--onlyvisible"], check=False).stdout.split()
    found = []
    for window in ids:
        out = run(["xprop", "-id", window, "_NET_WM_NAME"], check=False).stdout
        if "=" in out and json.loads(out.split("=", 1)[1].strip()) == title:
            found.append(window)
    return found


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
        self.title = home.title
        self.port = free_port()
        self.driver_log = open(os.path.join(home.dir, f"driver-{self.port}.log"), "w")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], stdout=self.driver_log,
                                       stderr=subprocess.STDOUT, env=home.env, preexec_fn=die_with_parent)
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

    def output(self):
        """What the driver and the app it started have printed so far."""
        with open(self.driver_log.name, encoding="utf-8", errors="replace") as f:
            return f.read()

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
            window = visible_window(pid, self.title)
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


class BusMonitor:
    """dbus-monitor on the session bus from now on; what it saw is read with
    text(). Ends with stop(), or with the test run."""

    def __init__(self, folder):
        self.path = os.path.join(folder, f"bus-{time.monotonic_ns()}.log")
        self.log = open(self.path, "w")
        # Line-buffered, so that what it saw is in the file at once.
        self.proc = subprocess.Popen(["stdbuf", "-oL", "dbus-monitor", "--session"], stdout=self.log,
                                     stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        # A monitor gives up its own name on the bus when it starts watching.
        wait_for(lambda: "member=NameLost" in self.text(), 10, what="dbus-monitor to watch the bus")

    def text(self):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.log.close()


# ------------------------------------------------------------- processes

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


def descendant_names(pid):
    """The program names (/proc's comm, at most 15 characters) of every
    process below `pid`, at any depth."""
    parents = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[int(entry)] = (int(stat[stat.rindex(")") + 2:].split()[1]), name)
    names, below = [], {pid}
    for _ in range(len(parents)):
        more = {child for child, (parent, _) in parents.items() if parent in below} - below
        if not more:
            break
        below |= more
        names += [parents[child][1] for child in more]
    return names


def process_tree(pid):
    pids = [pid]
    for p in list(pids):
        pids += [int(c) for c in run(["pgrep", "-P", str(p)], check=False).stdout.split()]
    return pids


# ----------------------------------------------------------------- Wayland
# (run by run-in-wayland, which names the compositor's protocol log)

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


def protocol_messages(since=0):
    """Every message in the compositor's log after `since`: (client,
    direction "rq" or "ev", object, message, arguments)."""
    with open(WESTON_LOG, "rb") as f:
        f.seek(since)
        text = f.read().decode("utf-8", errors="replace")
    return re.findall(r"client (\S+) (rq|ev) (\S+?)\.(\w+)\((.*)\)$", text, re.MULTILINE)


def toplevel_presented(client, toplevel, since=0):
    """Whether the compositor has shown a frame of `client`'s window
    `toplevel` (xdg_toplevel@N): it has answered a frame callback that the
    window's surface asked for once it had a buffer."""
    messages = [(way, obj, message, args) for c, way, obj, message, args in protocol_messages(since) if c == client]
    xdg_surface = next((obj for way, obj, message, args in messages
                        if message == "get_toplevel" and args == f"new id {toplevel}"), None)
    surface = next((args.split(", ")[1] for way, obj, message, args in messages
                    if message == "get_xdg_surface" and args.startswith(f"new id {xdg_surface},")), None)
    attached, callbacks = False, set()
    for way, obj, message, args in messages:
        if way == "rq" and obj == surface and message == "attach" and not args.startswith("nil"):
            attached = True
        elif way == "rq" and obj == surface and message == "frame" and attached:
            callbacks.add(args.replace("new id ", ""))
        elif way == "ev" and obj in callbacks and message == "done":
            return True
    return False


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


# ------------------------------------------------------------- the runner

def run_cases(cases, failfast=False):
    """Runs the test cases' tests and prints the closing line that the test
    runners read ("N passed, N failed, N skipped"). Returns unittest's result."""
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in cases)
    result = unittest.TextTestRunner(verbosity=2, failfast=failfast).run(suite)
    failed = len(result.failures) + len(result.errors)
    passed = max(0, result.testsRun - failed - len(result.skipped))
    print(f"{passed} passed, {failed} failed, {len(result.skipped)} skipped")
    return result
