#!/usr/bin/env python3
"""The end-to-end flow in the real app, run by run-in-display --keyring (a
private D-Bus session with an unlocked gnome-keyring, and Xvfb):

    e2e_test.py --user-flow   an ordinary user's flow (run-e2e-as-user runs it
                              as the test user when started as root)
    e2e_test.py               only the development app's option checks (no
                              display needed)

The flow runs once, as an ordinary user, the way people run the app: every
step of it would be the same as root.

The development app is started by WebKitWebDriver against the demo gateway
(tools/demo-gateway) in a temporary HOME whose PATH holds fake tools and a
fake terminal. Sign-in goes through the desktop's URL handlers: a fake
browser registered for https fetches the authorisation page, presses "授权"
and hands the zanthor:// redirect to `gio open`, which starts the app a
second time through its desktop entry; that launch forwards the URL to the
running app. The interface is then driven with real clicks and typing over
WebDriver. Screenshots of each step go to the artefacts folder.

The user flow starts with Claude Code installed and Codex not: "安装" runs the real npm
against a small registry on 127.0.0.1 (tests/support/npm-registry.py, named
by npm_config_registry in the app's environment), then the same key,
configuration and launch steps follow, and every file the app wrote belongs
to the user with the modes the app gives it.

Exits 77 (skipped) when the app embeds the test page instead of the interface
or Node.js is missing: both are needed here."""

import base64
import json
import os
import select
import shutil
import signal
import stat
import subprocess
import sys
import time
import tomllib
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
from app_harness import (APP, APP_ID, ARTIFACTS, DemoGateway, Home, Session, WebDriverError, die_with_parent, run,
                         run_cases, wait_for)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NPM_REGISTRY = os.path.join(ROOT, "tests", "support", "npm-registry.py")
DESKTOP_ENTRY = os.path.join(ROOT, "packaging", f"{APP_ID}.desktop")
SHOTS = os.path.join(ARTIFACTS, "e2e")
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
SKIPPED = 77

# The app's folder for data and backups under XDG_DATA_HOME.
DATA_FOLDER = "VELMAR Deruzev"

# A fake tool: prints its version; otherwise records its working folder and
# arguments (one per line) for the test.
FAKE_TOOL = """#!/bin/sh
if [ "$1" = "--version" ]; then echo '{version}'; exit 0; fi
{{ pwd; for arg in "$@"; do printf '%s\\n' "$arg"; done; }} > '{record}.tmp'
mv '{record}.tmp' '{record}'
"""

# A terminal emulator that runs what follows -e without a window, keeping a
# copy of the launch script it was given.
FAKE_TERMINAL = """#!/bin/sh
[ "$1" = "-e" ] && shift
cp "$1" '{log}.script'
exec "$@" >> '{log}' 2>&1
"""

# The system browser: fetches the authorisation page, presses "授权", takes
# the redirect's Location without following it and hands it to `gio open`.
FAKE_BROWSER = r'''
import html.parser
import ssl
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request

ca, log_path, url = sys.argv[1:4]


def log(text):
    with open(log_path, "a", encoding="utf-8") as f:
        f.write(text + "\n")


class Form(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.action, self.fields, self.buttons, self._button = None, [], [], None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.action = a.get("action", "")
        elif tag == "input" and a.get("type") == "hidden":
            self.fields.append((a["name"], a.get("value", "")))
        elif tag == "button":
            self._button = [a.get("name"), a.get("value", ""), ""]

    def handle_data(self, data):
        if self._button is not None:
            self._button[2] += data

    def handle_endtag(self, tag):
        if tag == "button" and self._button is not None:
            self.buttons.append(tuple(self._button))
            self._button = None


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


try:
    log("opened " + urllib.parse.urlsplit(url).path)
    tls = ssl.create_default_context(cafile=ca)
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=tls), NoRedirect())
    with opener.open(url, timeout=20) as page:
        form = Form()
        form.feed(page.read().decode("utf-8"))
    name, value = next((n, v) for n, v, label in form.buttons if label.strip() == "授权")
    body = urllib.parse.urlencode(form.fields + [(name, value)]).encode()
    try:
        opener.open(urllib.parse.urljoin(url, form.action), data=body, timeout=20)
        raise SystemExit("no redirect after 授权")
    except urllib.error.HTTPError as answer:
        location = answer.headers["Location"]
    log("redirected to " + location.split("?")[0])
    handed = subprocess.run(["gio", "open", location], capture_output=True, text=True, timeout=60)
    log(f"gio open ended with {handed.returncode} {handed.stderr.strip()}")
except Exception as e:
    log(f"failed: {e!r}")
    raise
'''


def write_file(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def read_file(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def xpath_text(text):
    """An XPath string literal for any text (quotes of both kinds included)."""
    if "'" not in text:
        return f"'{text}'"
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"


def app_processes(home):
    """The app's processes that run with `home` as HOME (other runs on the
    machine have their own)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() != "velmar-toolbox":
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if b"\0HOME=" + os.fsencode(home) + b"\0" in b"\0" + f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def vault_items():
    """The attribute lines of every item the app may own in the Secret Service."""
    found = run(["secret-tool", "search", "--all", "service", APP_ID], check=False)
    return [line for line in (found.stdout + found.stderr).splitlines() if line.startswith("attribute.")]


class NpmRegistry:
    """tests/support/npm-registry.py serving `packages` (NAME=VERSION=COMMAND);
    it ends when its standard input is closed."""

    def __init__(self, packages, log):
        self.log = open(log, "w")
        args = [sys.executable, NPM_REGISTRY, "--lifetime", "900"]
        for package in packages:
            args += ["--package", package]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log,
                                     preexec_fn=die_with_parent)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline() if ready else b""
        if not line:
            self.stop()
            raise AssertionError("the npm registry did not start")
        self.url = line.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.log.close()


def is_stale(error):
    return bool(error.args) and isinstance(error.args[0], dict) and \
        error.args[0].get("error") == "stale element reference"


class Element(str):
    """A found element's id, with the XPath that found it: an element that the
    page has replaced in the meantime is found again."""

    def __new__(cls, element, xpath):
        found = super().__new__(cls, element)
        found.xpath = xpath
        return found


class Page:
    """The interface, driven like a user: elements found by their text,
    labels and roles, real clicks and typing."""

    def __init__(self, session):
        self.session = session

    def find_all(self, xpath):
        """The matching elements; None while the page changes under the search
        (the driver then reports a stale element)."""
        try:
            found = self.session.cmd("POST", "/elements", {"using": "xpath", "value": xpath})
        except WebDriverError as e:
            if is_stale(e):
                return None
            raise
        return [Element(e[ELEMENT], xpath) for e in found]

    def wait(self, xpath, timeout=30, what=None):
        return wait_for(lambda: (self.find_all(xpath) or [None])[0], timeout, what=what or xpath)

    def wait_gone(self, xpath, timeout=30, what=None):
        wait_for(lambda: self.find_all(xpath) == [], timeout, what=what or f"{xpath} to go")

    def on(self, element, action):
        """action(element), again with the element found anew while it is stale."""
        for _ in range(10):
            try:
                return action(element)
            except WebDriverError as e:
                if not is_stale(e):
                    raise
                element = self.wait(element.xpath)
        return action(element)

    def click(self, element):
        def press(e):
            wait_for(lambda: self.session.cmd("GET", f"/element/{e}/enabled"), 30, what="an enabled element")
            self.session.cmd("POST", f"/element/{e}/click", {})
        self.on(element, press)

    def type(self, element, text, clear=True):
        def enter(e):
            if clear:
                self.session.cmd("POST", f"/element/{e}/clear", {})
            self.session.cmd("POST", f"/element/{e}/value", {"text": text})
        self.on(element, enter)
        if clear:
            wait_for(lambda: self.value(element) == text, 10, what=f"the field to read {text!r}")

    def text(self, element):
        # The rendered text, as the user reads it. (WebKitWebDriver's own
        # "element text" answers an empty text on this page.)
        return self.on(element, lambda e: self.session.js("return arguments[0].innerText;", {ELEMENT: e}))

    def value(self, element):
        return self.on(element, lambda e: self.session.cmd("GET", f"/element/{e}/property/value"))

    def enabled(self, element):
        return self.on(element, lambda e: self.session.cmd("GET", f"/element/{e}/enabled"))

    def button(self, label, within="", timeout=30):
        """A button by its visible text or its accessible label."""
        t = xpath_text(label)
        return self.wait(f"{within}//button[normalize-space(.)={t} or @aria-label={t}]", timeout,
                         what=f"the button {label}")

    def dialog(self, title, timeout=30):
        """The open dialog's XPath, once it shows `title`."""
        xpath = f"//div[@role='dialog' and .//h2[normalize-space(.)={xpath_text(title)}]]"
        self.wait(xpath, timeout, what=f"the dialog {title}")
        return xpath

    def field(self, label, within="", control="input"):
        """The control of a form field by its label's text (wrapped or with for=)."""
        t = xpath_text(label)
        return self.wait(f"{within}//label[.//span[normalize-space(.)={t}] or normalize-space(.)={t}]//{control}"
                         f" | {within}//{control}[@id={within}//label[normalize-space(.)={t}]/@for]",
                         what=f"the field {label}")

    def navigate(self, label):
        self.click(self.button(label, "//nav"))
        self.wait(f"//main//h1[normalize-space(.)={xpath_text(label)}]", what=f"the page {label}")

    def read_banner(self, role, expected=None):
        """The text of the banner (role "status" or "alert"), which is then
        closed. With `expected`, first waits for the banner to say it (an
        action's file may change before the page has its answer)."""
        banner = f"//div[@role='{role}' and contains(@class, 'banner')]"
        text_of = lambda: self.text(self.wait(f"{banner}//span[@class='banner-text']", what=f"a {role} banner"))
        if expected is not None:
            wait_for(lambda: text_of() == expected, 30, what=f"the {role} banner to read {expected}")
        text = text_of()
        self.click(self.button("关闭", banner))
        self.wait_gone(banner)
        return text

    def screenshot(self, name, crop=None):
        """The viewport as NAME.png; with `crop` (an XPath) also that element
        as NAME-part.png, cut out of the viewport's image in the page itself
        (the driver's own element screenshots come back black)."""
        # The image shows the last painted frame: let the page paint what it
        # has now first.
        self.session.js_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        shot = self.session.cmd("GET", "/screenshot")
        images = {name: shot}
        if crop is not None:
            rect = self.on(self.wait(crop), lambda e: self.session.cmd("GET", f"/element/{e}/rect"))
            images[f"{name}-part"] = self.session.js_async("""
                const [shot, r] = [arguments[0], arguments[1]];
                const image = new Image();
                image.onload = () => {
                  const canvas = document.createElement('canvas');
                  const scale = image.naturalWidth / window.innerWidth;
                  canvas.width = Math.round(r.width * scale);
                  canvas.height = Math.round(r.height * scale);
                  canvas.getContext('2d').drawImage(image, r.x * scale, r.y * scale, canvas.width, canvas.height,
                                                    0, 0, canvas.width, canvas.height);
                  done(canvas.toDataURL('image/png').split(',')[1]);
                };
                image.onerror = () => done(null);
                image.src = 'data:image/png;base64,' + shot;""", shot, rect)
        os.makedirs(SHOTS, exist_ok=True)
        for file, data in images.items():
            if data is None:
                raise AssertionError(f"the screenshot {file} could not be cut out")
            with open(os.path.join(SHOTS, f"{file}.png"), "wb") as f:
                f.write(base64.b64decode(data))


class EndToEndTests(unittest.TestCase):
    """One user's way through the app, step by step (the steps run in order
    and build on each other). A subclass supplies the tools found installed
    (install_tools) and the codex row's status line before any step
    (codex_status); UserEndToEndTests is the one that runs."""

    session = gateway = registry = None

    @classmethod
    def setUpClass(cls):
        started = time.monotonic()
        cls.home = Home()
        try:
            cls.start(cls.home.dir)
        except BaseException:
            cls.tearDownClass()
            raise
        if cls.session.js("return document.getElementById('app') === null"):
            cls.tearDownClass()
            raise unittest.SkipTest("the app embeds its test page: build the interface (ui/) first")
        print(f"started in {time.monotonic() - started:.1f} s", file=sys.stderr)

    @classmethod
    def start(cls, home):
        cls.gateway = DemoGateway(home)
        cls.bin = os.path.join(home, "bin")
        cls.record = os.path.join(home, "codex-record.txt")
        cls.browser_log = os.path.join(home, "browser.log")
        cls.terminal_log = os.path.join(home, "terminal.log")
        # A working folder whose name needs quoting in a shell script.
        cls.workspace = os.path.join(home, "my project's folder")
        os.makedirs(cls.workspace)
        cls.install_tools()
        write_file(os.path.join(cls.bin, "x-terminal-emulator"), FAKE_TERMINAL.format(log=cls.terminal_log), 0o755)
        cls.register_url_handlers()
        cls.home.env["PATH"] = os.pathsep.join([cls.bin, "/usr/bin", "/bin"])
        cls.tmp = os.path.join(home, "tmp")
        os.makedirs(cls.tmp)
        cls.home.env["TMPDIR"] = cls.tmp
        cls.session = Session(cls.home, ["--unique", "--gateway-origin", cls.gateway.origin,
                                         "--ca-file", cls.gateway.ca_file])
        cls.page = Page(cls.session)
        wait_for(lambda: cls.session.js("return document.readyState") == "complete", 30, what="the page")

    @classmethod
    def register_url_handlers(cls):
        """The fake browser for https and the build's app for zanthor, as the
        temporary HOME's default handlers."""
        data = cls.home.env["XDG_DATA_HOME"]
        config = cls.home.env["XDG_CONFIG_HOME"]
        applications = os.path.join(data, "applications")
        browser = os.path.join(cls.home.dir, "fake-browser.py")
        write_file(browser, FAKE_BROWSER)
        write_file(os.path.join(applications, "velmar-e2e-browser.desktop"), "\n".join([
            "[Desktop Entry]", "Type=Application", "Name=E2E Browser", "NoDisplay=true",
            f"Exec={sys.executable} {browser} {cls.gateway.ca_file} {cls.browser_log} %u",
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;", ""]))
        # The packaged entry, run from the build tree.
        entry = [f"Exec={APP} %u" if line.startswith("Exec=") else line
                 for line in read_file(DESKTOP_ENTRY).splitlines()]
        write_file(os.path.join(applications, f"{APP_ID}.desktop"), "\n".join(entry) + "\n")
        write_file(os.path.join(config, "mimeapps.list"), "\n".join([
            "[Default Applications]", "x-scheme-handler/https=velmar-e2e-browser.desktop",
            "x-scheme-handler/http=velmar-e2e-browser.desktop", f"x-scheme-handler/zanthor={APP_ID}.desktop",
            ""]))

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.session is not None:
                cls.session.close()
        finally:
            if cls.gateway is not None:
                cls.gateway.stop()
            if cls.registry is not None:
                cls.registry.stop()
            for log in (cls.browser_log, cls.terminal_log, cls.terminal_log + ".script",
                        os.path.join(cls.home.dir, "npm-registry.log")):
                if os.path.exists(log):
                    os.makedirs(SHOTS, exist_ok=True)
                    shutil.copy(log, os.path.join(SHOTS, os.path.basename(log)))
            cls.home.remove()

    def setUp(self):
        self.started = time.monotonic()

    def tearDown(self):
        print(f"[{time.monotonic() - self.started:.1f} s] ", end="", file=sys.stderr, flush=True)

    def driver_log(self):
        return read_file(self.session.driver_log.name)

    def config_path(self):
        return os.path.join(self.home.dir, ".codex", "config.toml")

    # The file as the banners name it: below the home folder from "~/", as
    # the dialogs do.
    SHOWN_CONFIG_PATH = "~/.codex/config.toml"

    def backups(self):
        folder = os.path.join(self.home.env["XDG_DATA_HOME"], DATA_FOLDER, "backups", "codex")
        return sorted(os.path.join(folder, n) for n in os.listdir(folder)) if os.path.isdir(folder) else []

    # ------------------------------------------------------------ the steps

    def test_1_browser_sign_in_through_the_scheme_handler(self):
        page = self.page
        self.assertEqual(vault_items(), [])
        sign_in = page.button("浏览器快捷登录")
        page.screenshot("01-sign-in")
        page.click(sign_in)
        # The second launch hands the URL over and ends; the running app signs in.
        page.wait("//aside//*[normalize-space(text())='demo@velmar.invalid']", 90, what="the signed-in frame")
        self.assertEqual(page.text(page.wait("//aside//div[@class='account-name']")), "demo")
        log = read_file(self.browser_log)
        self.assertIn("redirected to zanthor://oauth/callback", log)
        self.assertIn("gio open ended with 0", log)
        self.assertIn("velmar-toolbox: routing 1 callback URL(s)", self.driver_log())
        # The code never shows in any output.
        self.assertNotIn("code=", self.driver_log() + log)
        wait_for(lambda: app_processes(self.home.dir) == [self.session.app_pid()], 30,
                 what="the second launch to end")
        # The session is in the Secret Service, as its one item.
        self.assertEqual(sorted(vault_items()), ["attribute.account = velmar-session",
                                                 f"attribute.service = {APP_ID}"])
        page.screenshot("02-signed-in")

    # The claude row's status line: the version its --version printed.
    claude_status = "2.1.0 (Claude Code)"

    def test_2_overview_shows_the_account_figures(self):
        page = self.page
        page.navigate("概览")
        expected = {"账户余额": "US$42.50", "API 密钥": "1", "今日消费": "US$0.60", "请求数": "1,200"}
        figure = lambda label: page.text(page.wait(
            f"//div[@class='figure-label' and normalize-space(.)={xpath_text(label)}]/following-sibling::div"))
        wait_for(lambda: {label: figure(label) for label in expected} == expected, 30,
                 what=f"the figures {expected}")
        codex = "//li[@data-tool='codex']"
        self.assertEqual(page.text(page.wait(f"{codex}//div[@class='tool-status']")), self.codex_status)
        claude = "//li[@data-tool='claude']"
        self.assertEqual(page.text(page.wait(f"{claude}//div[@class='tool-status']")), self.claude_status)
        page.screenshot("03-overview")

    def test_3_create_a_key_and_see_its_secret(self):
        page = self.page
        page.navigate("API 密钥")
        page.click(page.button("创建 API 密钥", "//main"))
        dialog = page.dialog("创建 API 密钥")
        page.type(page.field("名称", dialog), "e2e key")
        page.screenshot("04-create-key", crop=dialog)
        page.click(page.wait(f"{dialog}//button[@type='submit']"))
        created = page.dialog("密钥已创建")
        secret = page.value(page.wait(f"{created}//input[@aria-label='新建的 API 密钥']"))
        self.assertRegex(secret, r"^sk-demo-[0-9a-f]{48}$")
        type(self).secret = secret
        page.screenshot("05-created-key", crop=created)
        page.click(page.button("关闭", f"{created}//div[@class='dialog-buttons']"))
        page.wait_gone(created)
        page.wait("//table//div[@class='key-name' and normalize-space(.)='e2e key']", what="the new key's row")
        # The secret is not left on the page: the table shows it masked.
        self.assertNotIn(secret, self.session.js("return document.body.innerText"))

    def configure_codex(self, model, shot, close_banner=True):
        """The configure dialog from the overview: the new key, a passing
        connection test, `model`, the confirmation, "写入配置". The success
        banner is read and closed unless `close_banner` is false."""
        page = self.page
        page.navigate("概览")
        page.click(page.button("配置", "//li[@data-tool='codex']"))
        dialog = page.dialog("配置 Codex 命令行")
        select = page.field("账户密钥", dialog, "select")
        page.click(page.wait(f"{dialog}//select/option[normalize-space(.)='e2e key']"))
        self.assertEqual(page.value(select), self.secret)
        self.assertEqual(page.value(page.field("API Key", dialog)), self.secret)
        save = page.button("写入配置", dialog)
        page.click(page.button("测试连接", dialog))
        line = page.wait(f"{dialog}//p[contains(@class, 'success-line')]", 30, what="the test's result")
        self.assertEqual(page.text(line), "VELMAR 连接与密钥验证成功")
        page.type(page.field("默认模型", dialog), model)
        self.assertEqual(page.text(line), "VELMAR 连接与密钥验证成功")
        self.assertFalse(page.enabled(save))
        page.click(page.field("确认修改上述设置并保存密钥", dialog))
        page.screenshot(shot, crop=dialog)
        page.click(save)
        try:
            page.wait_gone(dialog)
        except AssertionError as failure:
            # What the page said instead of closing the dialog.
            page.screenshot(shot + "-not-written")
            said = self.session.js("return Array.from(document.querySelectorAll('[role=alert], [role=status]'))"
                                   ".map((e) => e.innerText).join(' | ')")
            raise AssertionError(f"{failure}; the page says: {said!r}") from None
        page.screenshot(shot + "-written")
        if close_banner:
            self.assertEqual(page.read_banner("status"), f"VELMAR 配置已写入：{self.SHOWN_CONFIG_PATH}")
        return read_file(self.config_path())

    def test_4_configure_codex_with_the_new_key(self):
        first = self.configure_codex("gpt-5.6-mini", "06-configure")
        config = tomllib.loads(first)
        self.assertEqual(config["model"], "gpt-5.6-mini")
        self.assertEqual(config["model_provider"], "velmar")
        provider = config["model_providers"]["velmar"]
        self.assertEqual({k: provider[k] for k in ("name", "base_url", "wire_api", "requires_openai_auth",
                                                   "experimental_bearer_token")},
                         {"name": "VELMAR", "base_url": self.gateway.origin + "/v1", "wire_api": "responses",
                          "requires_openai_auth": False, "experimental_bearer_token": self.secret})
        self.assertIsInstance(provider["http_headers"]["x-openai-actor-authorization"], str)
        self.assertEqual(stat.S_IMODE(os.stat(self.config_path()).st_mode), 0o600)
        self.assertEqual(self.backups(), [])

        # The second write keeps the first file as a backup.
        second = self.configure_codex("gpt-5.6", "07-configure-again")
        self.assertEqual(tomllib.loads(second)["model"], "gpt-5.6")
        backups = self.backups()
        self.assertEqual(len(backups), 1, backups)
        self.assertEqual(read_file(backups[0]), first)

    def accept_questions(self):
        """The page's next confirmations are answered yes and kept for
        alert_text. The window shows them as dialogs of its own, which the
        accessibility test answers by their buttons; WebDriver's alert
        commands reach only the engine's own dialogs."""
        self.session.js("window.askedQuestions = [];"
                        "window.confirm = (message) => { window.askedQuestions.push(String(message)); return true; };")

    def alert_text(self):
        """The page's question since accept_questions, or None."""
        return self.session.js("return (window.askedQuestions || []).shift() ?? null")

    def test_4a_restore_the_first_codex_configuration(self):
        """Codex's line names the key; the backup of the first write, compared
        with the second file (the key masked) and restored after the question:
        the file is the first one again, and the second is kept as a backup in
        turn."""
        page = self.page
        [kept] = self.backups()
        first = read_file(kept)
        # The overview names the key the file holds.
        page.navigate("概览")
        line = "//li[@data-tool='codex']//div[contains(@class, 'tool-config')]"
        wait_for(lambda: page.text(page.wait(line)) == "已连接 VELMAR · e2e key", 30,
                 what="codex's connection line")
        page.navigate("设置")
        page.click(page.button("查看备份", "//main"))
        dialog = page.dialog("配置备份")
        section = f"{dialog}//section[@aria-labelledby='backups-codex']"
        item = f"{section}//li[@data-file={xpath_text(os.path.basename(kept))}]"
        page.click(page.button("对比", item))
        diff = f"{dialog}//pre[@aria-label='对比结果']"
        shown = page.text(page.wait(diff, what="the comparison"))
        self.assertNotIn(self.secret, shown)
        self.assertIn(f"{self.secret[:5]}{'•' * 8}{self.secret[-4:]}", shown)
        lines = lambda kind: [page.text(e).strip() for e in page.find_all(f"{diff}/div[contains(@class, '{kind}')]")]
        self.assertEqual(lines("diff-removed"), ['−model = "gpt-5.6-mini"'])
        self.assertEqual(lines("diff-added"), ['+model = "gpt-5.6"'])
        page.screenshot("07a-compare", crop=dialog)
        self.accept_questions()
        page.click(page.button("恢复", dialog))
        question = wait_for(self.alert_text, 30, what="the restore question")
        self.assertEqual(question,
                         f"将用备份 {os.path.basename(kept)} 替换 {self.config_path()}，当前文件会先备份。")
        page.wait_gone(dialog)
        self.assertEqual(page.read_banner("status"), f"已恢复配置：{self.SHOWN_CONFIG_PATH}")
        self.assertEqual(read_file(self.config_path()), first)
        self.assertEqual(stat.S_IMODE(os.stat(self.config_path()).st_mode), 0o600)
        [replaced] = [b for b in self.backups() if b != kept]
        self.assertEqual(tomllib.loads(read_file(replaced))["model"], "gpt-5.6")

    def test_4b_undo_a_write_from_the_banner(self):
        """A third write, undone with the success banner's "撤销": the file is
        the one before the write again."""
        page = self.page
        before = read_file(self.config_path())
        third = self.configure_codex("gpt-5.6", "07b-configure-undo", close_banner=False)
        self.assertEqual(tomllib.loads(third)["model"], "gpt-5.6")
        banner = "//div[@role='status' and contains(@class, 'banner')]"
        page.click(page.button("撤销", banner))
        wait_for(lambda: read_file(self.config_path()) == before, 30, what="the undone write")
        restored = f"已恢复配置：{self.SHOWN_CONFIG_PATH}"
        self.assertEqual(page.read_banner("status", restored), restored)
        self.assertEqual(stat.S_IMODE(os.stat(self.config_path()).st_mode), 0o600)

    def test_4c_disconnect_codex_and_undo(self):
        """The user adds settings of their own to Codex's file; "断开 VELMAR"
        from the more menu, after the question naming the file, takes out
        what the app wrote and leaves exactly the user's settings; "撤销"
        brings the connected file back."""
        page = self.page
        connected = read_file(self.config_path())
        mine = '\n# my own MCP server\n[mcp_servers.docs]\ncommand = "docs-server"\nargs = ["--port", "7000"]\n'
        write_file(self.config_path(), connected + mine, 0o600)
        page.navigate("概览")
        codex = "//li[@data-tool='codex']"
        line = f"{codex}//div[contains(@class, 'tool-config')]"
        wait_for(lambda: page.text(page.wait(line)) == "已连接 VELMAR · e2e key", 30, what="codex's connection line")
        page.click(page.button("Codex 命令行 更多", codex))
        self.accept_questions()
        page.click(page.wait("//div[@role='menu']//button[@role='menuitem' and normalize-space(.)='断开 VELMAR']"))
        question = wait_for(self.alert_text, 30, what="the disconnect question")
        self.assertEqual(question, "断开 VELMAR 将从 ~/.codex/config.toml 中移除本应用写入的配置，"
                                   "其他内容保持不变（文件会先备份）。确定断开？")
        wait_for(lambda: "velmar" not in read_file(self.config_path()), 30, what="the disconnect")
        self.assertEqual(read_file(self.config_path()).strip(), mine.strip())
        self.assertEqual(tomllib.loads(read_file(self.config_path())),
                         {"mcp_servers": {"docs": {"command": "docs-server", "args": ["--port", "7000"]}}})
        # The file is the user's own now, pointing nowhere of ours.
        wait_for(lambda: page.text(page.wait(line)) == "已配置其他服务", 30, what="codex's connection line")
        page.screenshot("07c-disconnected")
        banner = "//div[@role='status' and contains(@class, 'banner')]"
        page.click(page.button("撤销", banner))
        wait_for(lambda: read_file(self.config_path()) == connected + mine, 30, what="the undone disconnect")
        restored = f"已恢复配置：{self.SHOWN_CONFIG_PATH}"
        self.assertEqual(page.read_banner("status", restored), restored)
        self.assertEqual(stat.S_IMODE(os.stat(self.config_path()).st_mode), 0o600)

    def test_5_launch_codex_in_a_chosen_folder(self):
        page = self.page
        page.navigate("概览")
        page.click(page.button("启动", "//li[@data-tool='codex']"))
        dialog = page.dialog("启动 Codex 命令行")
        directory = page.field("工作目录", dialog)
        self.assertEqual(page.value(directory), self.home.dir)
        page.type(directory, self.workspace)
        page.screenshot("08-launch", crop=dialog)
        page.click(page.wait(f"{dialog}//button[@type='submit']"))
        page.wait_gone(dialog)
        self.check_launched()
        # The script removed itself.
        self.assertEqual([n for n in os.listdir(self.tmp) if n.endswith(".sh")], [])
        page.screenshot("09-launched")

    def check_launched(self):
        """The fake codex ran in the chosen folder; the terminal ran the
        launch script without a complaint."""
        wait_for(lambda: os.path.exists(self.record), 30, what="the fake codex to run")
        self.assertEqual(read_file(self.record).splitlines(), [self.workspace])
        self.assertEqual(read_file(self.terminal_log), "")

    def test_6_sign_out_empties_the_vault(self):
        page = self.page
        self.assertNotEqual(vault_items(), [])
        page.navigate("设置")
        page.screenshot("10-settings")
        page.click(page.button("退出登录"))
        page.button("浏览器快捷登录")
        self.assertEqual(vault_items(), [])
        page.screenshot("11-signed-out")


class UserEndToEndTests(EndToEndTests):
    """The way for an ordinary user who has Claude Code but no Codex yet:
    "安装" runs the real npm against the local registry while the system's npm
    prefix belongs to root, so codex lands in the user's own prefix
    (~/.local); the steps after it use what was installed there."""

    CODEX_VERSION = "0.130.0"
    codex_status = "未安装"

    @classmethod
    def setUpClass(cls):
        if os.geteuid() == 0:
            raise AssertionError("the user flow runs as an ordinary user (tests/app/run-e2e-as-user)")
        super().setUpClass()

    @classmethod
    def install_tools(cls):
        """Claude Code installed (a fake on PATH), Codex not; the registry
        that serves codex, named in the app's environment (which npm
        inherits)."""
        write_file(os.path.join(cls.bin, "claude"),
                   FAKE_TOOL.format(version=cls.claude_status, record=cls.record + ".claude"), 0o755)
        cls.registry = NpmRegistry([f"@openai/codex={cls.CODEX_VERSION}=codex"],
                                   os.path.join(cls.home.dir, "npm-registry.log"))
        cls.home.env.update(npm_config_registry=cls.registry.url, npm_config_update_notifier="false",
                            npm_config_audit="false", npm_config_fund="false")

    def installed_codex(self):
        return os.path.join(self.home.dir, ".local", "bin", "codex")

    def test_2a_install_codex_through_the_registry(self):
        page = self.page
        codex = "//li[@data-tool='codex']"
        self.accept_questions()
        page.click(page.button("安装", codex))
        question = wait_for(self.alert_text, 30, what="the install question")
        self.assertEqual(question, "确定安装 Codex 命令行？安装器将运行官方 npm 包安装命令。")
        banner = page.wait("//div[contains(@class, 'banner') and (@role='status' or @role='alert')]", 240,
                           what="the install's answer")
        role = page.on(banner, lambda e: self.session.cmd("GET", f"/element/{e}/attribute/role"))
        if role != "status":
            self.fail(f"the install failed: {page.read_banner(role)}")
        version = f"codex {self.CODEX_VERSION}"
        wait_for(lambda: page.text(page.wait(f"{codex}//div[@class='tool-status']")) == version, 30,
                 what=f"codex to show {version}")
        page.screenshot("03a-installed")
        text = page.read_banner("status")
        self.assertTrue(text.startswith("Codex 命令行 安装完成"), text)
        codex_status = self.session.invoke("get_tool_statuses")["ok"][0]
        self.assertEqual((codex_status["installed"], codex_status["version"], codex_status["executablePath"]),
                         (True, version, self.installed_codex()))
        # The package went to the user's own prefix; the system's prefix,
        # which belongs to root, got nothing.
        package = os.path.join(self.home.dir, ".local", "lib", "node_modules", "@openai", "codex")
        self.assertTrue(os.path.isfile(os.path.join(package, "package.json")))
        system_prefix = run(["npm", "prefix", "--global"], env=self.home.env).stdout.strip()
        self.assertNotEqual(os.stat(system_prefix).st_uid, os.getuid())
        self.assertFalse(os.path.exists(os.path.join(system_prefix, "lib", "node_modules", "@openai", "codex")))

    def check_launched(self):
        """The terminal ran the launch script, which ran the installed codex
        (it prints its version whatever it is given) in the chosen folder."""
        wait_for(lambda: os.path.exists(self.terminal_log) and read_file(self.terminal_log), 30,
                 what="the installed codex to run")
        self.assertEqual(read_file(self.terminal_log), f"codex {self.CODEX_VERSION}\n")
        script = read_file(self.terminal_log + ".script").splitlines()
        quote = lambda text: "'" + text.replace("'", "'\"'\"'") + "'"
        self.assertEqual(script[2:], [f"cd -- {quote(self.workspace)} || exit 1",
                                      f"exec {quote(self.installed_codex())} "])

    def test_7_what_the_app_wrote_belongs_to_the_user(self):
        uid = os.getuid()
        for folder, dirs, files in os.walk(self.home.dir):
            for name in dirs + files:
                path = os.path.join(folder, name)
                self.assertEqual(os.lstat(path).st_uid, uid, path)
        mode = lambda path: stat.S_IMODE(os.stat(path).st_mode)
        self.assertEqual(mode(self.config_path()), 0o600)
        # Three writes, a restore, a disconnect and two undos: six backups.
        backups = self.backups()
        self.assertEqual(len(backups), 6, backups)
        self.assertEqual(mode(os.path.dirname(backups[0])), 0o700)
        self.assertEqual(mode(os.path.dirname(os.path.dirname(backups[0]))), 0o700)
        self.assertEqual([mode(b) for b in backups], [0o600] * 6)
        # The record of what the app wrote: the user's alone, and no key in it.
        record = os.path.join(self.home.env["XDG_DATA_HOME"], DATA_FOLDER, "records", "codex.json")
        self.assertEqual((mode(os.path.dirname(record)), mode(record)), (0o700, 0o600))
        self.assertNotIn(self.secret, read_file(record))
        self.assertTrue(os.access(self.installed_codex(), os.X_OK))


class DevelopmentOptionTests(unittest.TestCase):
    """The development app's gateway options fail early and plainly."""

    def test_bad_options_end_the_app_before_it_starts(self):
        cases = [
            (["--gateway-origin"], 2, "velmar-toolbox: option --gateway-origin needs a value"),
            (["--ca-file"], 2, "velmar-toolbox: option --ca-file needs a value"),
            (["--ca-file", "/nonexistent/ca.pem"], 1, "failed to initialize VELMAR client: HTTP 客户端初始化失败："),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                ended = run([APP, *args], timeout=60, check=False)
                self.assertEqual(ended.returncode, code, ended.stderr)
                self.assertTrue(ended.stderr.startswith(message), ended.stderr)


def main():
    global SHOTS
    user_flow = sys.argv[1:] == ["--user-flow"]
    if sys.argv[1:] and not user_flow:
        print("usage: e2e_test.py [--user-flow]", file=sys.stderr)
        return 2
    if user_flow and shutil.which("node") is None:
        print("SKIPPED: node (Node.js) is needed for the demo gateway")
        return SKIPPED
    if user_flow and shutil.which("npm") is None:
        print("SKIPPED: npm is needed for the install step")
        return SKIPPED
    if user_flow:
        SHOTS = os.path.join(ARTIFACTS, "e2e-user")
        cases = [UserEndToEndTests]
    else:
        cases = [DevelopmentOptionTests]
    result = run_cases(cases, failfast=True)
    if not result.wasSuccessful():
        return 1
    # The flows need the interface and Node.js: without them CTest is told
    # they were skipped.
    return SKIPPED if result.skipped else 0


if __name__ == "__main__":
    sys.exit(main())
