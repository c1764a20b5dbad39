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
  current file stays as it was;
- a second name (hard link) of another file planted among the backups is
  not listed, and restoring or comparing it is refused;
- when the backups' data folder leads to a folder someone else could change
  (another user's when run as root), no backup is written there and the
  file stays as it was;
- with a umask of 0, the folder made for a configuration is the user's
  alone.
"""

import argparse
import hashlib
import json
import os
import stat
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
# Beside this script when staged; in the checkout, in tests/support.
sys.path.append(os.path.join(SOURCE_ROOT, "tests/support"))
from user_console import (FOREIGN, Console, Failure, expect, expect_equal, foreign_texts,  # noqa: E402
                          run_staged_as_user)

ORIGIN = "https://gateway.test"
FIRST_KEY = "sk-first-0123456789abcdef"
SECOND_KEY = "sk-second-0123456789abcdef"


def outer(console):
    return run_staged_as_user("velmar-backups-test.",
                              {"velmar-console": console, "backups_user_test.py": os.path.abspath(__file__)},
                              "backups_user_test.py", ["--console", "velmar-console", "--foreign", FOREIGN], 110,
                              SOURCE_ROOT, foreign=True)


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
    console = Console(console_program, env, ("--gateway-origin", ORIGIN))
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
                             "keyFingerprint": hashlib.sha256(SECOND_KEY.encode()).hexdigest(),
                             "changedOutside": False}, "codex state")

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

        # A second name of another of the user's files, under a backup's name.
        elsewhere = os.path.join(home, "elsewhere.txt")
        with open(elsewhere, "w", encoding="utf-8") as f:
            f.write("model = \"elsewhere\"\n")
        planted = "config.toml.1.bak"
        os.link(elsewhere, os.path.join(folder, planted))
        expect(planted not in codex_backups(console), "the hard link is listed")
        for command in ("restore_config_backup", "compare_config_backup"):
            answer = console.call(command, {"toolId": "codex", "fileName": planted})
            expect_equal(answer.get("error"), f"备份有多个硬链接：{planted}", f"{command} of a hard link")
        expect_equal(read(target), first, "the file after the refused hard link")
    finally:
        console.close()
    print("ok: backups as", os.environ.get("USER"))
    return 0


def check_foreign_data_folder(console_program, foreign):
    """The data folder leads to a folder someone else could change."""
    home = os.environ["HOME"]
    target = os.path.join(home, ".codex", "config.toml")
    before = read(target)
    share = os.path.join(home, ".local/share")
    moved = share + ".moved"
    os.rename(share, moved)
    open_folder = os.path.realpath(os.path.join(foreign, "open"))
    os.symlink(open_folder, share)
    open_refusal, _ = foreign_texts(foreign)
    console = Console(console_program, dict(os.environ), ("--gateway-origin", ORIGIN))
    try:
        answer = console.call("configure_tool", {"toolId": "codex", "apiKey": SECOND_KEY, "model": "gpt-third"})
        expect_equal(answer.get("error"), "创建备份目录失败：" + open_refusal, "configure through the link")
        expect_equal(read(target), before, "the file after the refused backup")
        for top, _, names in os.walk(open_folder):
            expect(not [n for n in names if n.endswith(".bak")], f"a backup in {top}: {names}")
    finally:
        console.close()
        os.remove(share)
        os.rename(moved, share)
    print("ok: foreign data folder")


def check_open_umask(console_program):
    """With a umask of 0, the configuration's new folder is private."""
    home = os.environ["HOME"]
    old = os.umask(0)
    try:
        console = Console(console_program, dict(os.environ), ("--gateway-origin", ORIGIN))
    finally:
        os.umask(old)
    try:
        console.ok("configure_tool", {"toolId": "claude", "apiKey": FIRST_KEY, "model": "claude-first"})
    finally:
        console.close()
    expect_equal(mode_and_owner(os.path.join(home, ".claude")), (0o700, os.getuid()), "~/.claude under umask 0")
    expect_equal(mode_and_owner(os.path.join(home, ".claude", "settings.json")), (0o600, os.getuid()),
                 "the file under umask 0")
    print("ok: umask 0")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--console", required=True)
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--foreign")
    options = parser.parse_args()
    if not options.inner:
        return outer(os.path.abspath(options.console))
    try:
        inner(options.console)
        check_foreign_data_folder(options.console, options.foreign)
        check_open_umask(options.console)
        return 0
    except Failure as failure:
        print("FAIL:", failure)
        return 1


if __name__ == "__main__":
    sys.exit(main())
