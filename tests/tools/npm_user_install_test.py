#!/usr/bin/env python3
"""Install, detect, launch and uninstall a tool with the machine's real npm,
as an ordinary user whose npm global prefix belongs to root, against a small
npm registry on 127.0.0.1 (tests/support/npm-registry.py).

Run by CTest as
  npm_user_install_test.py --console BUILD/bin/velmar-console
It copies the console, the registry and itself into a temporary folder that
every user can read and runs the checks there through tests/support/run-as-user
(as the test user when run as root, as yourself otherwise, with a fresh HOME).

The checks, in that fresh HOME:
- npm's global prefix is not writable: the tool goes into ~/.local, is
  detected in ~/.local/bin with its version, the launch script starts it,
  the uninstall removes it and it is no longer detected;
- npm's global prefix is writable (an nvm-like prefix inside HOME): the tool
  is installed globally there, as before, and nothing goes into ~/.local;
- with a group of the user's own and the umask 002 (Ubuntu's default), in a
  home whose ~/.local another program left writable by that group: npm's
  global prefix is not writable, the tool goes into ~/.local (npm makes its
  folders group-writable too), is detected, launched and uninstalled.

Exit code 77 (skipped) when the machine has no npm.
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
# Beside this script when staged; in the checkout, in tests/support.
sys.path.append(os.path.join(SOURCE_ROOT, "tests/support"))
from user_console import (Console, Failure, expect, expect_equal, group_writable_home,  # noqa: E402
                          has_private_group, read_line, run_staged_as_user)

USER_PATH = "/usr/local/bin:/usr/bin:/bin"  # the PATH run-as-user gives
SKIP = 77


def outer(console):
    if shutil.which("npm", path=USER_PATH) is None:
        print("SKIP: no npm on", USER_PATH)
        return SKIP
    return run_staged_as_user(
        "velmar-npm-test.",
        {"velmar-console": console,
         "npm-registry.py": os.path.join(SOURCE_ROOT, "tests/support/npm-registry.py"),
         "npm_user_install_test.py": os.path.abspath(__file__)},
        "npm_user_install_test.py", ["--console", "velmar-console", "--registry", "npm-registry.py"], 280,
        SOURCE_ROOT)


def status_of(console, tool_id):
    answer = console.call("get_tool_statuses")
    expect("ok" in answer, f"get_tool_statuses answered {answer}")
    return next(s for s in answer["ok"] if s["id"] == tool_id)


def folder_mode(path):
    st = os.stat(path)
    return stat.S_IMODE(st.st_mode), st.st_uid


def writable_global_prefix(env):
    """npm's global prefix when this user may write it, else None."""
    npm = shutil.which("npm", path=env["PATH"])
    prefix = subprocess.run([npm, "prefix", "--global"], env=env, capture_output=True, text=True,
                            timeout=60, check=True).stdout.strip()
    return prefix if os.access(prefix, os.W_OK) else None


def check_detected_and_launched(console, local, folder):
    """codex, installed into `local`, is detected with its version and
    launched in `folder`; the launch script's path."""
    codex = os.path.join(local, "bin", "codex")
    status = status_of(console, "codex")
    expect_equal((status["installed"], status["version"], status["executablePath"]),
                 (True, "codex 0.1.0", codex), "codex status after install")
    answer = console.call("launch_tool", {"toolId": "codex", "workingDirectory": folder})
    expect_equal(answer, {"id": answer["id"], "ok": None}, "launch answer")
    expect_equal([launch["kind"] for launch in console.launches], ["terminal"], "launches")
    return console.launches[0]["target"]


def check_uninstalled(console, local):
    """codex's uninstall removes it from `local`; it is no longer detected."""
    answer = console.call("uninstall_tool", {"toolId": "codex"})
    expect_equal(answer.get("ok"), {"message": "Codex 命令行 卸载完成，配置与备份已保留", "details": None,
                                    "changedFiles": []}, f"uninstall answer {answer}")
    expect(not os.path.lexists(os.path.join(local, "bin", "codex")), "command link removed")
    expect(not os.path.exists(os.path.join(local, "lib/node_modules/@openai/codex")), "package removed")
    status = status_of(console, "codex")
    expect_equal((status["installed"], status["version"], status["executablePath"]), (False, None, None),
                 "codex status after uninstall")


def check_user_prefix(console_program, env, home):
    """npm's global prefix is root's: the tool goes into ~/.local."""
    prefix = writable_global_prefix(env)
    if prefix is not None:
        print(f"SKIP (user prefix): npm's global prefix {prefix} is writable by this user")
        return
    local = os.path.join(home, ".local")
    console = Console(console_program, env)
    try:
        answer = console.call("install_tool", {"toolId": "codex"})
        expect("ok" in answer, f"install_tool answered {answer}")
        expect_equal(answer["ok"]["message"],
                     "Codex 命令行 安装完成（命令位于 ~/.local/bin；该目录不在 PATH 中，在终端中使用前请把它加入 PATH，见 ~/.profile）",
                     "install message")
        details = answer["ok"]["details"].split("\n")
        expect_equal(details[0],
                     "~/.local/bin 不在本应用启动时的 PATH 中。本应用可以直接启动该工具；若要在终端中直接输入命令，"
                     "请在 ~/.profile 末尾加入一行 export PATH=\"$HOME/.local/bin:$PATH\"，重新登录后生效",
                     "PATH hint")
        expect(any(line.startswith("added 1 package") for line in details[1:]), f"npm's digest in {details}")
        expect_equal(folder_mode(local), (0o700, os.getuid()), "~/.local mode and owner")
        expect_equal(folder_mode(os.path.join(local, "bin")), (0o755, os.getuid()), "~/.local/bin mode and owner")
        expect(os.path.isdir(os.path.join(local, "lib/node_modules/@openai/codex")), "package in ~/.local/lib")

        codex = os.path.join(local, "bin", "codex")
        script = check_detected_and_launched(console, local, home)
        with open(script, encoding="utf-8") as f:
            text = f.read()
        expect(f"exec '{codex}'" in text, f"launch script names {codex}: {text}")
        # The script as the terminal would run it, with the app's PATH.
        ran = subprocess.run(["/bin/sh", script], env=env, capture_output=True, text=True, timeout=60)
        expect_equal(ran.stdout, "codex 0.1.0\n", "output of the launched tool")
        check_uninstalled(console, local)
    finally:
        console.close()
    print("ok: user prefix")


def check_writable_prefix(console_program, env, home):
    """An nvm-like prefix inside HOME: the tool is installed there globally."""
    prefix = os.path.join(home, ".nvm/versions/node/v20.0.0")
    bin_folder = os.path.join(prefix, "bin")
    os.makedirs(bin_folder)
    os.symlink(os.path.realpath(shutil.which("node", path=env["PATH"])), os.path.join(bin_folder, "node"))
    os.symlink(os.path.realpath(shutil.which("npm", path=env["PATH"])), os.path.join(bin_folder, "npm"))
    nvm_env = dict(env, PATH=bin_folder + ":" + env["PATH"], npm_config_prefix=prefix)
    local_before = os.path.exists(os.path.join(home, ".local"))
    console = Console(console_program, nvm_env)
    try:
        answer = console.call("install_tool", {"toolId": "openclaw"})
        expect("ok" in answer, f"install_tool answered {answer}")
        expect_equal(answer["ok"]["message"], "OpenClaw 安装完成", "install message")
        expect(answer["ok"]["details"].startswith("added 1 package"), f"details {answer['ok']['details']!r}")
        openclaw = os.path.join(bin_folder, "openclaw")
        expect(os.path.isdir(os.path.join(prefix, "lib/node_modules/openclaw")), "package in the nvm prefix")
        expect(not os.path.exists(os.path.join(home, ".local/lib/node_modules/openclaw")), "nothing in ~/.local")
        expect_equal(os.path.exists(os.path.join(home, ".local")), local_before, "~/.local made")

        status = status_of(console, "openclaw")
        expect_equal((status["installed"], status["version"], status["executablePath"]),
                     (True, "openclaw 0.2.0", openclaw), "openclaw status after install")

        answer = console.call("uninstall_tool", {"toolId": "openclaw"})
        expect_equal(answer.get("ok"), {"message": "OpenClaw 卸载完成，配置与备份已保留", "details": None,
                                        "changedFiles": []}, f"uninstall answer {answer}")
        status = status_of(console, "openclaw")
        expect_equal(status["installed"], False, "openclaw installed after uninstall")
    finally:
        console.close()
    print("ok: writable prefix")


def check_private_group(console_program, env, home):
    """umask 002 and a group of the user's own: group-writable is the user's."""
    if not has_private_group():
        print("SKIP (private group): this user's primary group is not a group of the user's own")
        return
    prefix = writable_global_prefix(env)
    if prefix is not None:
        print(f"SKIP (private group): npm's global prefix {prefix} is writable by this user")
        return
    previous = os.umask(0o002)
    try:
        own, local = group_writable_home(home)
        user_env = dict(env, HOME=own)
        console = Console(console_program, user_env)
        try:
            answer = console.call("install_tool", {"toolId": "codex"})
            expect("ok" in answer, f"install_tool answered {answer}")
            expect(answer["ok"]["message"].startswith("Codex 命令行 安装完成（命令位于 ~/.local/bin"),
                   f"install message {answer['ok']['message']!r}")
            package = os.path.join(local, "lib/node_modules/@openai/codex")
            expect(os.path.isdir(package), "package in ~/.local/lib")
            # The case itself: npm made its folders writable by the group.
            expect_equal(folder_mode(os.path.join(local, "lib/node_modules"))[0] & 0o020, 0o020,
                         "lib/node_modules writable by the group")

            check_detected_and_launched(console, local, own)
            check_uninstalled(console, local)
        finally:
            console.close()
    finally:
        os.umask(previous)
    print("ok: private group")


def inner(console_program, registry_script):
    home = os.environ["HOME"]
    if shutil.which("npm", path=os.environ.get("PATH", "")) is None:
        print("SKIP: no npm")
        return SKIP
    os.makedirs(os.path.join(home, "tmp"), mode=0o700)
    registry_log = open(os.path.join(home, "registry.log"), "w+", encoding="utf-8")
    registry = subprocess.Popen(["python3", registry_script, "--package", "@openai/codex=0.1.0=codex",
                                 "--package", "openclaw=0.2.0=openclaw", "--lifetime", "270"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=registry_log)
    failures = 0
    passed = 0
    try:
        url = read_line(registry.stdout, time.monotonic() + 60, "the registry").strip()
        # The test's own npm settings: the local registry, a cache in HOME and
        # no calls elsewhere. The app adds nothing to this environment.
        env = dict(os.environ, TMPDIR=os.path.join(home, "tmp"), npm_config_registry=url,
                   npm_config_cache=os.path.join(home, ".npm-test-cache"), npm_config_audit="false",
                   npm_config_fund="false", npm_config_update_notifier="false")
        for check in (check_user_prefix, check_writable_prefix, check_private_group):
            try:
                check(console_program, env, home)
                passed += 1
            except Failure as failure:
                print(f"FAIL ({check.__name__}): {failure}")
                failures += 1
        registry_log.seek(0)
        requests = registry_log.read()
        if "GET /@openai%2fcodex 200" not in requests and "GET /openclaw 200" not in requests:
            print("FAIL: npm did not ask the local registry:\n" + requests)
            failures += 1
    finally:
        registry.stdin.close()
        try:
            registry.wait(timeout=30)
        except subprocess.TimeoutExpired:
            registry.kill()
            registry.wait()
        registry_log.close()
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--console", required=True)
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("--registry")
    args = parser.parse_args()
    if args.inner:
        return inner(args.console, args.registry)
    return outer(args.console)


if __name__ == "__main__":
    sys.exit(main())
