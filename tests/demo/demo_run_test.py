#!/usr/bin/env python3
"""Tests of the demo run without a display: tools/demo-gateway/with-gateway
(the gateway up and trusted before the command starts, the command's status
passed on, everything stopped afterwards and on SIGTERM, a taken port), the
certificates kept across starts, the demo preset's settings baked into the
build, and scripts/run's refusal to start on a taken port.

Needs python3, node and openssl; the port of each case is chosen free."""

import hashlib
import json
import os
import re
import signal
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SOURCE = os.environ.get("VELMAR_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
WITH_GATEWAY = os.path.join(SOURCE, "tools", "demo-gateway", "with-gateway")
RUN = os.path.join(SOURCE, "scripts", "run")
LIMIT = 120  # seconds for any one child; a loaded machine starts node slowly


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    with socket.socket() as s:
        s.settimeout(2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_until(check, seconds=LIMIT):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.1)
    return False


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended too.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def gateway_pids(port):
    """The demo gateways listening on port (found by their command line)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if any(a.endswith(b"server.mjs") for a in args) and str(port).encode() in args:
            pids.append(int(entry))
    return pids


# The command run under with-gateway: asks the gateway over HTTPS trusting only
# the CA file, records what it saw, then ends with the status it is given (or
# sleeps when told to).
PROBE = r"""
import json, os, ssl, sys, time, urllib.request, urllib.error
port, ca, out, status = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
seen = {"ca_exists": os.path.exists(ca), "pid": os.getpid()}
context = ssl.create_default_context(cafile=ca)
try:
    urllib.request.urlopen(f"https://127.0.0.1:{port}/api/v1/auth/me", context=context, timeout=30)
except urllib.error.HTTPError as e:
    seen["status"] = e.code
    seen["body"] = json.loads(e.read().decode())
with open(out, "w") as f:
    json.dump(seen, f)
if status == "sleep":
    time.sleep(600)
sys.exit(int(status))
"""


class WithGatewayTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="velmar-demo-run-")
        self.root = self.dir.name
        self.ca = os.path.join(self.root, "ca.pem")
        self.seen = os.path.join(self.root, "seen.json")
        self.port = free_port()
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.tmp)
        self.env = {**os.environ, "TMPDIR": self.tmp}

    def tearDown(self):
        for pid in gateway_pids(self.port):
            os.kill(pid, signal.SIGKILL)
        self.dir.cleanup()

    def command(self, status, extra=()):
        return [WITH_GATEWAY, "--port", str(self.port), "--ca-out", self.ca, *extra, "--",
                sys.executable, "-c", PROBE, str(self.port), self.ca, self.seen, status]

    def test_command_runs_against_the_trusted_gateway_and_its_status_is_passed_on(self):
        for status in (0, 7):
            with self.subTest(status=status):
                done = subprocess.run(self.command(str(status)), capture_output=True, text=True,
                                      timeout=LIMIT, env=self.env)
                self.assertEqual(done.returncode, status, done.stderr)
                with open(self.seen) as f:
                    seen = json.load(f)
                self.assertTrue(seen["ca_exists"])
                # The gateway answered over HTTPS checked against its CA alone.
                self.assertEqual(seen["status"], 401)
                self.assertEqual(seen["body"]["code"], 401)
                self.assertFalse(port_open(self.port), "the gateway still listens")
                self.assertEqual(gateway_pids(self.port), [])
                self.assertEqual(os.listdir(self.tmp), [], "temporary files were left")
                os.remove(self.seen)

    def test_sigterm_stops_the_command_and_the_gateway(self):
        runner = subprocess.Popen(self.command("sleep"), stderr=subprocess.PIPE, text=True, env=self.env)
        try:
            self.assertTrue(wait_until(lambda: os.path.exists(self.seen) and os.path.getsize(self.seen) > 0))
            with open(self.seen) as f:
                command_pid = json.load(f)["pid"]
            runner.send_signal(signal.SIGTERM)
            self.assertEqual(runner.wait(timeout=LIMIT), 128 + signal.SIGTERM)
        finally:
            if runner.poll() is None:
                runner.kill()
            runner.stderr.close()
        outlived = pid_alive(command_pid)
        if outlived:
            os.kill(command_pid, signal.SIGKILL)
        self.assertFalse(outlived, "the command outlived the runner")
        self.assertFalse(port_open(self.port), "the gateway outlived the runner")

    def test_taken_port_is_reported_and_nothing_runs(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", self.port))
            holder.listen()
            done = subprocess.run(self.command("0"), capture_output=True, text=True, timeout=LIMIT, env=self.env)
        self.assertEqual(done.returncode, 69)
        self.assertIn(f"port {self.port} on 127.0.0.1 is already in use", done.stderr)
        self.assertFalse(os.path.exists(self.seen), "the command ran")

    def test_bad_arguments_are_refused(self):
        for args in ([], ["--port", "x", "--ca-out", self.ca, "--", "true"],
                     ["--port", str(self.port), "--", "true"],
                     ["--port", str(self.port), "--ca-out", self.ca, "--"]):
            with self.subTest(args=args):
                done = subprocess.run([WITH_GATEWAY, *args], capture_output=True, text=True, timeout=LIMIT)
                self.assertEqual(done.returncode, 2)
                self.assertIn("usage:", done.stderr)

    def test_kept_certificates_are_used_again_and_renewed_when_damaged(self):
        tls = os.path.join(self.root, "tls")

        def start():
            done = subprocess.run(self.command("0", ("--tls-dir", tls)), capture_output=True, text=True,
                                  timeout=LIMIT, env=self.env)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(tls, "server.pem"), "rb") as f:
                return hashlib.sha256(f.read()).hexdigest()

        first = start()
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(tls, "server.key")).st_mode), 0o600)
        self.assertEqual(sorted(os.listdir(tls)), ["ca.pem", "server.key", "server.pem"])
        self.assertEqual(start(), first)
        with open(os.path.join(tls, "ca.pem"), "rb") as kept, open(self.ca, "rb") as written:
            self.assertEqual(kept.read(), written.read())
        with open(os.path.join(tls, "server.pem"), "w") as f:
            f.write("damaged")
        renewed = start()
        self.assertNotEqual(renewed, first)
        # The renewed set is whole: the probe above reached the gateway with it.
        with open(self.seen) as f:
            self.assertEqual(json.load(f)["status"], 401)


class DemoPresetTest(unittest.TestCase):
    def test_demo_preset_bakes_the_demo_settings_in(self):
        with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
            presets = {p["name"]: p for p in json.load(f)["configurePresets"]}
        demo = presets["demo"]["cacheVariables"]
        self.assertRegex(demo["VELMAR_GATEWAY_ORIGIN"], r"^https://127\.0\.0\.1:\d+$")
        with tempfile.TemporaryDirectory(prefix="velmar-demo-preset-") as binary:
            done = subprocess.run(["cmake", "--preset", "demo", "-B", binary], cwd=SOURCE,
                                  capture_output=True, text=True, timeout=600)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(binary, "native", "generated", "native", "support",
                                   "build_settings.hpp")) as f:
                header = f.read()
            with open(os.path.join(binary, "CMakeCache.txt")) as f:
                cache = f.read()
        expected = {
            "kGatewayOrigin": demo["VELMAR_GATEWAY_ORIGIN"],
            "kExtraCaFile": os.path.join(SOURCE, "build-demo", "demo-gateway-ca.pem"),
            "kKeychainAccount": "velmar-demo-session",
        }
        for name, value in expected.items():
            with self.subTest(name=name):
                self.assertIn(f'{name} = "{value}";', header)
        self.assertIn(f"VELMAR_UI_DIST:PATH={os.path.join(SOURCE, 'build-demo', 'ui-dist')}\n", cache)
        self.assertIn("VELMAR_SANITIZE:BOOL=OFF\n", cache)


class RunScriptTest(unittest.TestCase):
    def test_taken_demo_port_stops_run_before_building(self):
        with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
            origin = next(p for p in json.load(f)["configurePresets"]
                          if p["name"] == "demo")["cacheVariables"]["VELMAR_GATEWAY_ORIGIN"]
        port = int(origin.rsplit(":", 1)[1])
        holder = socket.socket()
        try:
            holder.bind(("127.0.0.1", port))
        except OSError:
            holder.close()
            self.skipTest(f"port {port} is in use on this machine")
        with holder:
            holder.listen()
            env = {k: v for k, v in os.environ.items() if k != "VELMAR_GATEWAY_ORIGIN"}
            done = subprocess.run([RUN], capture_output=True, text=True, timeout=LIMIT, env=env)
        self.assertEqual(done.returncode, 69, done.stderr)
        self.assertIn(f"port {port} on 127.0.0.1 is already in use", done.stderr)
        self.assertNotIn("setup:", done.stderr)


class DemoEntryTest(unittest.TestCase):
    """The hidden entry scripts/run writes: a "zanthor:" link opened with
    xdg-open in its generic mode (no GNOME, no KDE: XDG_CURRENT_DESKTOP
    unset), which reads the Exec line itself, reaches the app."""

    ENTRY = os.path.join(SOURCE, "tools", "demo-gateway", "demo-entry")
    LINK = "zanthor://oauth/callback?code=c0de&state=5tate"

    def test_a_link_reaches_the_app_whatever_its_path(self):
        for folder in ("plain", "a folder with spaces", "it's (new) & ~here"):
            with self.subTest(folder=folder), tempfile.TemporaryDirectory(prefix="velmar-demo-entry-") as home:
                app_folder = os.path.join(home, folder)
                os.makedirs(app_folder)
                app = os.path.join(app_folder, "velmar-toolbox")
                got = os.path.join(home, "got")
                with open(app, "w", encoding="utf-8") as script:
                    script.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > "{got}"\n')
                os.chmod(app, 0o755)
                env = {"HOME": home, "PATH": "/usr/bin:/bin", "XDG_DATA_HOME": os.path.join(home, "share"),
                       "XDG_CONFIG_HOME": os.path.join(home, "config"), "DISPLAY": ":99"}
                subprocess.run([self.ENTRY, "write", app], env=env, check=True, timeout=LIMIT)
                entry = os.path.join(home, "share", "applications", "com.corvane.deruzev.demo.desktop")
                with open(entry, encoding="utf-8") as text:
                    exec_line = next(line for line in text if line.startswith("Exec="))
                self.assertNotIn('"', exec_line, "a path that needs no quotes is written without them")
                subprocess.run(["desktop-file-validate", entry], check=True, timeout=LIMIT)
                opened = subprocess.run(["xdg-open", self.LINK], env=env, capture_output=True, text=True,
                                        timeout=LIMIT, check=False)
                self.assertEqual(opened.returncode, 0, opened.stderr)
                self.assertTrue(wait_until(lambda: os.path.exists(got), 10))
                with open(got, encoding="utf-8") as arguments:
                    self.assertEqual(arguments.read(), self.LINK + "\n")
                subprocess.run([self.ENTRY, "remove"], env=env, check=True, timeout=LIMIT)
                self.assertFalse(os.path.exists(entry))
                self.assertFalse(os.path.exists(os.path.join(home, "share", "velmar-toolbox-demo")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
