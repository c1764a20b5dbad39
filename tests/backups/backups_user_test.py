#!/usr/bin/env python3
"""Configure, list, compare, restore and undo a first configuration as an
ordinary user, the way the people who use the app meet the backups.

Run by CTest as
  backups_user_test.py --console BUILD/bin/velmar-console
It copies the console and itself into a temporary folder that every user can
read and runs the checks there through tests/support/run-as-user (as the test
user when run as root, as yourself otherwise, with a fresh HOME).

The checks, in that fresh HOME with a umask of 022:
- two writes of Codex's configuration leave one backup, in a backup folder
  the user owns with 0700 and a backup file with 0600;
- the listing names it, its comparison never shows either key in the clear,
  and the connection state fingerprints the second key;
- restoring it brings the first file back byte for byte, keeps the file the
  user's own with 0600, and backs up the second version first;
- removing the configuration (the undo of a first write) backs it up and
  leaves no file behind, and a second removal says there is nothing to do;
- a backup the user cannot read is refused with the system's reason and the
  current file stays as it was.
"""

import argparse
import hashlib
import json
import os
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
ORIGIN = "https://gateway.test"
FIRST_KEY = "sk-first-0123456789abcdef"
SECOND_KEY = "sk-second-0123456789abcdef"


# ---------------------------------------------------------------- outer part

def outer(console):
    stage = tempfile.mkdtemp(prefix="velmar-backups-test.")
    try:
        os.chmod(stage, 0o755)
        staged = {}
        for name, source in (("velmar-console", console), ("backups_user_test.py", os.path.abspath(__file__))):
            staged[name] = os.path.join(stage, name)
            shutil.copyfile(source, staged[name])
            os.chmod(staged[name], 0o755)
        passed = [f"{name}={os.environ[name]}" for name in SANITIZER_VARIABLES if name in os.environ]
        command = [os.path.join(SOURCE_ROOT, "tests/support/run-as-user"), *passed,
                   "python3", staged["backups_user_test.py"], "--inner", "--console", staged["velmar-console"]]
        try:
            return subprocess.run(command, stdin=subprocess.DEVNULL, timeout=110, check=False).returncode
        except subprocess.TimeoutExpired:
            print("FAIL: the checks did not finish within 110 s")
            return 1
    finally:
        shutil.rmtree(stage, ignore_errors=True)


# ---------------------------------------------------------------- inner part

class Failure(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


def expect_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


def read_line(stream, deadline, what):
    """One line from a pipe, waiting until `deadline` (monotonic seconds)."""
    buffer = b""
    while not buffer.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure(f"no line from {what} in time")
        ready, _, _ = select.select([stream], [], [], left)
        if not ready:
            continue
        byte = os.read(stream.fileno(), 1)
        if not byte:
            raise Failure(f"{what} ended its output")
        buffer += byte
    return buffer.decode()


class Console:
    """The command console, spoken to one call at a time."""

    def __init__(self, program, env):
        self.process = subprocess.Popen([program, "--record-launches", "--gateway-origin", ORIGIN],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.next_id = 1

    def call(self, command, args=None, limit=30):
        call_id = self.next_id
        self.next_id += 1
        line = json.dumps({"id": call_id, "command": command, "args": args or {}}, ensure_ascii=False)
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + limit
        while True:
            answer = json.loads(read_line(self.process.stdout, deadline, f"the console ({command})"))
            if answer.get("id") == call_id:
                return answer

    def ok(self, command, args=None):
        answer = self.call(command, args)
        expect("ok" in answer, f"{command} answered {answer}")
        return answer["ok"]

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def mode_and_owner(path):
    st = os.lstat(path)
    return stat.S_IMODE(st.st_mode), st.st_uid


def read(path):
    with open(path, "rb") as f:
        return f.read()


def codex_backups(console):
    sections = console.ok("list_config_backups")
    codex = next(s for s in sections if s["toolId"] == "codex")
    return [b["fileName"] for b in codex["backups"]]


def inner(console_program):
    os.umask(0o022)
    home = os.environ["HOME"]
    env = dict(os.environ)
    target = os.path.join(home, ".codex", "config.toml")
    folder = os.path.join(home, ".local/share/VELMAR Deruzev/backups/codex")
    console = Console(console_program, env)
    try:
        console.ok("configure_tool", {"toolId": "codex", "apiKey": FIRST_KEY, "model": "gpt-first"})
        first = read(target)
        expect_equal(codex_backups(console), [], "backups after the first write")
        console.ok("configure_tool", {"toolId": "codex", "apiKey": SECOND_KEY, "model": "gpt-second"})
        second = read(target)
        expect(first != second, "the second write changed the file")

        names = codex_backups(console)
        expect_equal(len(names), 1, f"backups after the second write: {names}")
        expect_equal(mode_and_owner(folder), (0o700, os.getuid()), "backup folder mode and owner")
        expect_equal(mode_and_owner(os.path.join(folder, names[0])), (0o600, os.getuid()), "backup mode and owner")
        expect_equal(read(os.path.join(folder, names[0])), first, "the backup holds the first file")

        compared = console.ok("compare_config_backup", {"toolId": "codex", "fileName": names[0]})
        expect_equal(compared["target"], target, "compared target")
        shown = json.dumps(compared, ensure_ascii=False)
        expect("gpt-first" in compared["backup"] and "gpt-second" in compared["current"], f"comparison {shown}")
        for key in (FIRST_KEY, SECOND_KEY):
            expect(key[5:] not in shown, f"a key shown in the clear: {shown}")

        states = console.ok("get_tool_config_states")
        codex = next(s for s in states if s["toolId"] == "codex")
        expect_equal(codex, {"toolId": "codex", "state": "connected",
                             "keyFingerprint": hashlib.sha256(SECOND_KEY.encode()).hexdigest()}, "codex state")

        restored = console.ok("restore_config_backup", {"toolId": "codex", "fileName": names[0]})
        expect_equal(restored["message"], f"已恢复配置：{target}", "restore message")
        expect_equal(read(target), first, "the restored file")
        expect_equal(mode_and_owner(target), (0o600, os.getuid()), "restored file mode and owner")
        after = codex_backups(console)
        expect_equal(len(after), 2, f"backups after the restore: {after}")
        expect_equal(read(os.path.join(folder, after[0])), second, "the restore backed up the second file")

        # The undo of a first write: the file goes, after a backup of it.
        removed = console.ok("restore_config_backup", {"toolId": "codex", "fileName": None})
        expect_equal(removed["message"], f"已移除配置：{target}", "removal message")
        expect(not os.path.lexists(target), "the configuration was removed")
        after_removal = codex_backups(console)
        expect_equal(len(after_removal), 3, f"backups after the removal: {after_removal}")
        expect_equal(read(os.path.join(folder, after_removal[0])), first, "the removal backed up the file")
        expect_equal(console.call("restore_config_backup", {"toolId": "codex", "fileName": None}).get("error"),
                     "配置文件不存在，无需移除", "second removal")

        # A backup this user cannot read changes nothing. (Restoring over
        # no file makes no backup.)
        console.ok("restore_config_backup", {"toolId": "codex", "fileName": after_removal[0]})
        expect_equal(len(codex_backups(console)), 3, "backups after restoring over no file")
        os.chmod(os.path.join(folder, after_removal[1]), 0o000)
        answer = console.call("restore_config_backup", {"toolId": "codex", "fileName": after_removal[1]})
        expect_equal(answer.get("error"), "读取备份失败：Permission denied (os error 13)", "unreadable backup")
        expect_equal(read(target), first, "the file after the refused restore")
        expect_equal(len(codex_backups(console)), 3, "no backup made by the refused restore")
    finally:
        console.close()
    print("ok: backups as", os.environ.get("USER"))
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--console", required=True)
    parser.add_argument("--inner", action="store_true")
    options = parser.parse_args()
    if not options.inner:
        return outer(os.path.abspath(options.console))
    try:
        return inner(options.console)
    except Failure as failure:
        print("FAIL:", failure)
        return 1


if __name__ == "__main__":
    sys.exit(main())
