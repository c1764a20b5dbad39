#!/usr/bin/env python3
"""Install and launch as an ordinary user when folders on the way belong to
someone else or can be written by others, with a fake npm on PATH.

Run by CTest as
  trust_user_test.py --console BUILD/bin/velmar-console
It copies the console and itself into a temporary folder that every user can
read, beside folders someone else could change (another user's when run as
root), and runs the checks there through tests/support/run-as-user (as the
test user when run as root, as yourself otherwise, with a fresh HOME).

The checks:
- npm's global prefix is another user's folder every user may write: the
  tool goes into ~/.local instead;
- ~/.local is a link to that folder: the install is refused, npm is not
  asked to install and nothing is written there;
- a tool found in another user's folder is not launched (run as root only);
  a tool in a folder that every user may write is not launched either; the
  same tool in the user's own ~/.local/bin is;
- with a group of the user's own and the umask 002 (Ubuntu's default), where
  ~/.local and what is made in it are writable by that group: the install
  into ~/.local, the launch from it, the configuration (its folder, the
  backup, the record of what was written) and the tools' versions record
  all work, and what the app makes is still the user's alone.
"""

import argparse
import os
import shutil
import stat
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
# Beside this script when staged; in the checkout, in tests/support.
sys.path.append(os.path.join(SOURCE_ROOT, "tests/support"))
from user_console import (FOREIGN, Console, Failure, expect, expect_equal, foreign_texts,  # noqa: E402
                          group_writable_home, has_private_group, run_staged_as_user)

NPM = """#!/bin/sh
if [ "$1" = prefix ]; then
  echo '{prefix}'
  exit 0
fi
printf '%s\\n' "$@" > '{record}'
echo 'added 1 package in 1s'
"""


def outer(console):
    return run_staged_as_user("velmar-trust-test.",
                              {"velmar-console": console, "trust_user_test.py": os.path.abspath(__file__)},
                              "trust_user_test.py", ["--console", "velmar-console", "--foreign", FOREIGN], 110,
                              SOURCE_ROOT, foreign=True)


def write_script(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o755)


def recorded(record):
    if not os.path.exists(record):
        return None
    with open(record, encoding="utf-8") as f:
        text = f.read()
    os.remove(record)
    return text


def check_install(console_program, env, home, foreign):
    open_folder = os.path.realpath(os.path.join(foreign, "open"))
    open_refusal, _ = foreign_texts(foreign)
    record = os.path.join(home, "npm-record")
    write_script(os.path.join(home, "fakebin", "npm"), NPM.format(prefix=open_folder, record=record))
    local = os.path.join(home, ".local")
    console = Console(console_program, env)
    try:
        # npm's global prefix may be written by this user, but by everyone
        # else too: the package goes into ~/.local.
        answer = console.ok("install_tool", {"toolId": "codex"})
        expect(answer["message"].startswith("Codex 命令行 安装完成（命令位于 ~/.local/bin"), f"install {answer}")
        expect_equal(recorded(record), f"install\n--global\n--prefix\n{local}\n@openai/codex\n", "npm's arguments")
        expect(os.path.isdir(os.path.join(local, "bin")), "~/.local/bin made")

        # ~/.local itself leads there: refused before npm installs anything.
        shutil.rmtree(local)
        os.symlink(open_folder, local)
        answer = console.call("install_tool", {"toolId": "codex"})
        expect_equal(answer.get("error"), "Codex 命令行 安装失败：" + open_refusal, "install through the link")
        expect_equal(recorded(record), None, "npm install run")
        expect_equal(os.listdir(open_folder), [], "what was made in the refused folder")
        os.remove(local)
    finally:
        console.close()
    print("ok: install")


def check_launch(console_program, env, home, foreign):
    open_refusal, bin_refusal = foreign_texts(foreign)
    work = os.path.join(home, "work")
    os.makedirs(work, exist_ok=True)
    cases = []
    if bin_refusal is not None:
        cases.append(("another user's folder", os.path.join(foreign, "bin"), "启动 Codex 命令行 失败：" + bin_refusal))
    else:
        print("SKIP (launch from another user's folder): not run as root")
    # A folder every user may write; the tool in it is the user's own.
    open_folder = os.path.realpath(os.path.join(foreign, "open"))
    write_script(os.path.join(open_folder, "codex"), "#!/bin/sh\necho codex 0.1.0\n")
    cases.append(("a folder every user may write", open_folder, "启动 Codex 命令行 失败：" + open_refusal))
    own = os.path.join(home, ".local", "bin")
    write_script(os.path.join(own, "codex"), "#!/bin/sh\necho codex 0.1.0\n")
    cases.append(("the user's own ~/.local/bin", own, None))
    for name, folder, error in cases:
        # The folder is searched before ~/.local/bin.
        console = Console(console_program, dict(env, PATH=folder + ":" + env["PATH"]))
        try:
            answer = console.call("launch_tool", {"toolId": "codex", "workingDirectory": work})
            if error is None:
                expect_equal(answer.get("ok", "missing"), None, f"{name}: {answer}")
                expect_equal(len(console.launches), 1, f"{name}: launches")
            else:
                expect_equal(answer.get("error"), error, name)
                expect_equal(console.launches, [], f"{name}: launches")
        finally:
            console.close()
    print("ok: launch")


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def check_private_group(console_program, env, home, foreign):
    if not has_private_group():
        print("SKIP (private group): this user's primary group is not a group of the user's own")
        return
    open_folder = os.path.realpath(os.path.join(foreign, "open"))
    record = os.path.join(home, "npm-record")
    write_script(os.path.join(home, "fakebin", "npm"), NPM.format(prefix=open_folder, record=record))
    previous = os.umask(0o002)
    try:
        own, local = group_writable_home(home)
        expect_equal(mode_of(local), 0o775, "~/.local made by another program")
        user_env = dict(env, HOME=own)
        console = Console(console_program, user_env)
        try:
            answer = console.ok("install_tool", {"toolId": "codex"})
            expect(answer["message"].startswith("Codex 命令行 安装完成（命令位于 ~/.local/bin"), f"install {answer}")
            expect_equal(recorded(record), f"install\n--global\n--prefix\n{local}\n@openai/codex\n", "npm's arguments")
            # What npm would leave there, group-writable as the umask has it.
            write_script(os.path.join(local, "lib/node_modules/@openai/codex/bin/codex"),
                         "#!/bin/sh\necho codex 0.1.0\n")
            os.chmod(os.path.join(local, "lib/node_modules/@openai/codex/bin/codex"), 0o775)
            os.symlink("../lib/node_modules/@openai/codex/bin/codex", os.path.join(local, "bin", "codex"))

            statuses = console.ok("get_tool_statuses")
            codex = next(s for s in statuses if s["id"] == "codex")
            expect_equal((codex["installed"], codex["version"]), (True, "codex 0.1.0"), "codex status")
            versions = os.path.join(local, "share/VELMAR Deruzev/records/tool-versions.json")
            expect(os.path.isfile(versions), "the versions record is written")
            expect_equal(mode_of(versions), 0o600, "the versions record's mode")
            expect_equal(mode_of(os.path.dirname(versions)), 0o700, "the records folder's mode")

            work = os.path.join(own, "work")
            os.mkdir(work)
            answer = console.call("launch_tool", {"toolId": "codex", "workingDirectory": work})
            expect_equal(answer.get("ok", "missing"), None, f"launch {answer}")
            expect_equal(len(console.launches), 1, "launches")

            # Written twice: the second write makes a backup of the first.
            for key in ("sk-umask-first-0123456789", "sk-umask-second-0123456789"):
                console.ok("configure_tool", {"toolId": "codex", "apiKey": key, "model": "gpt-5.6"})
            expect_equal(mode_of(os.path.join(own, ".codex")), 0o700, "the configuration folder's mode")
            backups = os.path.join(local, "share/VELMAR Deruzev/backups/codex")
            expect_equal(mode_of(backups), 0o700, "the backups folder's mode")
            expect_equal(len(os.listdir(backups)), 1, "backups made")
            expect(os.path.isfile(os.path.join(local, "share/VELMAR Deruzev/records/codex.json")),
                   "the record of what was written")
        finally:
            console.close()
    finally:
        os.umask(previous)
    print("ok: private group")


def inner(console_program, foreign):
    os.umask(0o022)
    home = os.environ["HOME"]
    env = dict(os.environ, PATH=os.path.join(home, "fakebin") + ":" + os.environ["PATH"])
    failures = 0
    for check in (check_install, check_launch, check_private_group):
        try:
            check(console_program, env, home, foreign)
        except Failure as failure:
            print(f"FAIL ({check.__name__}): {failure}")
            failures += 1
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--console", required=True)
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--foreign")
    options = parser.parse_args()
    if not options.inner:
        return outer(os.path.abspath(options.console))
    return inner(options.console, options.foreign)


if __name__ == "__main__":
    sys.exit(main())
