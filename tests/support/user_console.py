"""Shared parts of the tests that run the command console as an ordinary
user: staging what the user runs, the checks' failures, and the console
spoken to one call at a time.

A test runs in two parts. The outer part (CTest's command) copies the console,
itself, this module and whatever else it names into a temporary folder every
user can read, then runs its inner part there through
tests/support/run-as-user (as the test user when run as root, as yourself
otherwise, with a fresh HOME). The inner part imports this module from that
folder."""

import grp
import json
import os
import pwd
import select
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


OTHER_USER = "nobody"
FOREIGN = "foreign"  # the staged name of the folder stage_foreign_folders makes


def stage_foreign_folders(stage):
    """Folders in `stage` that someone else could change, for the checks that
    must refuse them: FOREIGN/open, writable by every user, and FOREIGN/bin
    (0755) holding an executable `codex`. As root both belong to another user
    (OTHER_USER); otherwise that cannot be made, and both are the running
    user's own (open is still writable by all)."""
    top = os.path.join(stage, FOREIGN)
    for folder, mode in ((top, 0o755), (os.path.join(top, "open"), 0o777), (os.path.join(top, "bin"), 0o755)):
        os.mkdir(folder)
        os.chmod(folder, mode)
    tool = os.path.join(top, "bin", "codex")
    with open(tool, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\necho codex 0.1.0\n")
    os.chmod(tool, 0o755)
    if os.geteuid() == 0:
        other = pwd.getpwnam(OTHER_USER)
        for path in (os.path.join(top, "open"), os.path.join(top, "bin"), tool):
            os.chown(path, other.pw_uid, other.pw_gid)


def run_staged_as_user(prefix, files, script, arguments, limit, source_root, foreign=False):
    """Copies `files` ({staged name: source path}) and this module into a new
    folder named after `prefix`, then runs `python3 STAGED_SCRIPT --inner`
    with `arguments` as the user, an argument that is a staged file's name
    (or FOREIGN, with `foreign`: stage_foreign_folders) replaced by that
    file's path. The exit code, or 1 when it takes over `limit` seconds; the
    folder is removed afterwards."""
    stage = tempfile.mkdtemp(prefix=prefix)
    try:
        os.chmod(stage, 0o755)
        if foreign:
            stage_foreign_folders(stage)
        staged = {}
        for name, source in {**files, "user_console.py": os.path.join(HERE, "user_console.py")}.items():
            staged[name] = os.path.join(stage, name)
            shutil.copyfile(source, staged[name])
            os.chmod(staged[name], 0o755)
        if foreign:
            staged[FOREIGN] = os.path.join(stage, FOREIGN)
        passed = [f"{name}={os.environ[name]}" for name in SANITIZER_VARIABLES if name in os.environ]
        command = [os.path.join(source_root, "tests/support/run-as-user"), *passed, "python3", staged[script],
                   "--inner", *[staged.get(argument, argument) for argument in arguments]]
        try:
            return subprocess.run(command, stdin=subprocess.DEVNULL, timeout=limit, check=False).returncode
        except subprocess.TimeoutExpired:
            print(f"FAIL: the checks did not finish within {limit} s")
            return 1
    finally:
        shutil.rmtree(stage, ignore_errors=True)


def foreign_texts(foreign):
    """How the refusals name the folders of stage_foreign_folders: the
    sentence for FOREIGN/open and the one for FOREIGN/bin (None when that
    folder is the running user's own and passes)."""
    foreign = os.path.realpath(foreign)
    open_folder = os.path.join(foreign, "open")
    if os.stat(open_folder).st_uid != os.getuid():
        return (f"文件夹 {open_folder} 不属于当前用户或 root",
                f"文件夹 {os.path.join(foreign, 'bin')} 不属于当前用户或 root")
    return f"文件夹 {open_folder} 可被其他用户写入", None


def has_private_group():
    """Whether this user's primary group is one of the user's own: named as
    the user, with no other member (as the app's ownership rule takes it)."""
    user = pwd.getpwuid(os.getuid())
    group = grp.getgrgid(user.pw_gid)
    return group.gr_name == user.pw_name and set(group.gr_mem) <= {user.pw_name}


def group_writable_home(home):
    """A home folder in `home` as a user with a group of their own and the
    umask 002 has it (call under that umask): the folder 0750, ~/.local and
    ~/.local/share 0775, as the desktop's own programs leave them. Its path
    and that of its ~/.local."""
    own = os.path.join(home, "umask-002")
    os.mkdir(own, 0o750)
    local = os.path.join(own, ".local")
    os.makedirs(os.path.join(local, "share"), 0o775)
    return own, local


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
    """The command console, spoken to one call at a time; the launches it
    records are kept in `launches`."""

    def __init__(self, program, env, options=()):
        self.process = subprocess.Popen([program, "--record-launches", *options], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, env=env)
        self.next_id = 1
        self.launches = []

    def call(self, command, args=None, limit=120):
        call_id = self.next_id
        self.next_id += 1
        line = json.dumps({"id": call_id, "command": command, "args": args or {}}, ensure_ascii=False)
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + limit
        while True:
            answer = json.loads(read_line(self.process.stdout, deadline, f"the console ({command})"))
            if "launch" in answer:
                self.launches.append(answer["launch"])
            elif answer.get("id") == call_id:
                return answer

    def ok(self, command, args=None):
        """The answer's "ok" value; a failure when the call failed."""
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
