#!/usr/bin/env python3
"""How soon the overview paints its tool list with versions (run by
overview-paint.sh inside Xvfb and a private D-Bus session with a keyring,
while the demo gateway serves).

Five fake tools (codex, claude, grok, opencode, pi in ~/.local/bin, also put
first on PATH) answer --version after 600 ms each, so one detection spends
3.0 s in the probes. The app is the demo build's benchmark build: it writes
"velmar-bench: page ready" when its page has loaded, and
"velmar-bench: tools-remembered" / "velmar-bench: tools-confirmed" on its
standard error at each paint of the overview's tool list from memory / with
the detection's answer. The session comes from the gateway's own sign-in
(PKCE), stored in the keyring once through velmar-console, so the app starts
on the signed-in overview.

Each round, in a fresh temporary HOME (and XDG folders below it):

  first start   spawn -> page ready, spawn -> tools-confirmed (nothing is
                remembered yet, so no tools-remembered is expected)
  second start  the same HOME, versions remembered: spawn -> page ready,
                -> tools-remembered, -> tools-confirmed; the page then
                refreshes once (VELMAR_BENCH_REFRESH)
  refresh       the first tools-confirmed -> the next tools-remembered and
                the next tools-confirmed
  console       get_remembered_tool_statuses and get_tool_statuses, one call
                each, through velmar-console in the same HOME (the console's
                own start is not counted); then restore_session, which the
                page awaits before it shows the overview at all

Prints the median of each figure, with its range, and the goals: the second
start's remembered list within 1.1x the first start's page ready, the
confirmed list following within the probes' sum. The load average is printed
before and after; above the core count the figures are unreliable."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools", "demo-gateway"))
from demo_session import sign_in, store_session  # noqa: E402

FAKE_TOOLS = ("codex", "claude", "grok", "opencode", "pi")
PROBE_SECONDS = 0.6
MARK_TIMEOUT = 60  # seconds for any one mark or console answer


class Lines:
    """The lines a child writes to one pipe, each with the time it arrived.
    A thread reads them, so the child never blocks on a full pipe."""

    def __init__(self, pipe):
        self.lines = []
        self.closed = False
        self.cond = threading.Condition()
        threading.Thread(target=self._read, args=(pipe,), daemon=True).start()

    def _read(self, pipe):
        for text in pipe:
            now = time.monotonic()
            with self.cond:
                self.lines.append((now, text.rstrip("\n")))
                self.cond.notify_all()
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def wait_for(self, match, start=0, timeout=MARK_TIMEOUT):
        """(index, time) of the first line from index `start` on that
        match(text) accepts; None when the pipe closes or time runs out."""
        deadline = time.monotonic() + timeout
        with self.cond:
            i = start
            while True:
                while i < len(self.lines):
                    if match(self.lines[i][1]):
                        return i, self.lines[i][0]
                    i += 1
                left = deadline - time.monotonic()
                if self.closed or left <= 0:
                    return None
                self.cond.wait(left)

    def tail(self):
        with self.cond:
            return "\n".join(text for _, text in self.lines[-20:])


# ---------------------------------------------------------------- one round


def make_home():
    """A fresh HOME with the five fake tools, and the environment to run in it."""
    home = tempfile.mkdtemp(prefix="velmar-bench-")
    bin_dir = os.path.join(home, ".local", "bin")
    os.makedirs(bin_dir)
    for name in FAKE_TOOLS:
        script = os.path.join(bin_dir, name)
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nif [ "$1" = --version ]; then sleep {PROBE_SECONDS}; echo "{name}-cli 1.0.0"; fi\n')
        os.chmod(script, 0o755)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
    env.pop("VELMAR_BENCH_REFRESH", None)
    return home, env


def start_app(app, env):
    start = time.monotonic()
    proc = subprocess.Popen([app], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=env, text=True, errors="replace")
    return proc, start, Lines(proc.stderr)


def stop(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(10)


def is_mark(name):
    return lambda text: text.strip() == f"velmar-bench: {name}"


def need(lines, name, start, what):
    found = lines.wait_for(is_mark(name), start)
    if found is None:
        raise RuntimeError(f"{what}: no '{name}' within {MARK_TIMEOUT} s; the app's last lines:\n{lines.tail()}")
    return found


def app_starts(app, env, figures):
    # First start: nothing remembered.
    proc, start, lines = start_app(app, env)
    try:
        _, ready = need(lines, "page ready", 0, "first start")
        confirmed_at, confirmed = need(lines, "tools-confirmed", 0, "first start")
        figures["first_ready"] = ready - start
        figures["first_confirmed"] = confirmed - start
        early = lines.wait_for(is_mark("tools-remembered"), 0, timeout=0)
        figures["first_remembered_painted"] = early is not None and early[0] < confirmed_at
    finally:
        stop(proc)

    # Second start: the first one's versions are remembered; the page
    # refreshes once after its first confirmed list.
    proc, start, lines = start_app(app, dict(env, VELMAR_BENCH_REFRESH="1"))
    try:
        _, ready = need(lines, "page ready", 0, "second start")
        _, remembered = need(lines, "tools-remembered", 0, "second start")
        confirmed_at, confirmed = need(lines, "tools-confirmed", 0, "second start")
        figures["second_ready"] = ready - start
        figures["second_remembered"] = remembered - start
        figures["second_confirmed"] = confirmed - start
        # The moments of the start the benchmark build reports (its own
        # clock readings, the same monotonic clock).
        with lines.cond:
            for arrived, text in lines.lines:
                # The page's own marks, by the time they arrived.
                for mark in ("script-started", "language-answered", "session-answered",
                             "tools-committed-remembered", "tools-frame-remembered"):
                    if text.strip() == f"velmar-bench: {mark}" and f"page_{mark}" not in figures:
                        figures[f"page_{mark}"] = arrived - start
                if text.startswith("velmar-bench: step "):
                    name, _, ns = text[len("velmar-bench: step "):].partition(" ")
                    if ns.isdigit():
                        figures[f"step_{name}"] = int(ns) / 1e9 - start
        again_at, again = need(lines, "tools-confirmed", confirmed_at + 1, "refresh")
        figures["refresh_confirmed"] = again - confirmed
        between = lines.wait_for(is_mark("tools-remembered"), confirmed_at + 1, timeout=0)
        if between is not None and between[0] < again_at:
            figures["refresh_remembered"] = between[1] - confirmed
    finally:
        stop(proc)


def console_calls(console, env, figures):
    proc = subprocess.Popen([console], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=env, text=True)
    replies = Lines(proc.stdout)

    def call(number, command):
        start = time.monotonic()
        proc.stdin.write(json.dumps({"id": number, "command": command}) + "\n")
        proc.stdin.flush()
        found = replies.wait_for(lambda text: text.startswith("{") and json.loads(text).get("id") == number)
        if found is None:
            raise RuntimeError(f"velmar-console: no answer to {command} within {MARK_TIMEOUT} s")
        reply = json.loads(replies.lines[found[0]][1])
        if "error" in reply:
            raise RuntimeError(f"{command} failed: {reply['error']}")
        return found[1] - start, reply["ok"]

    try:
        figures["console_remembered"], remembered = call(1, "get_remembered_tool_statuses")
        figures["console_statuses"], statuses = call(2, "get_tool_statuses")
        figures["console_session"], _ = call(3, "restore_session")
    finally:
        proc.stdin.close()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)
    figures["remembered_checking"] = sum(1 for s in remembered or [] if s.get("checking"))
    return [f"{s['id']} ({s['version']})" for s in statuses if s.get("installed")]


def one_round(app, console):
    home, env = make_home()
    figures = {}
    try:
        app_starts(app, env, figures)
        found = console_calls(console, env, figures)
        return figures, found
    finally:
        shutil.rmtree(home, ignore_errors=True)


# ---------------------------------------------------------------- report


def load_line(when):
    load, cores = os.getloadavg()[0], os.cpu_count() or 1
    print(f"load average {when}: {load:.2f} (1 min) on {cores} cores")
    return load > cores


ROWS = [
    ("first start: spawn -> page ready", "first_ready"),
    ("first start: spawn -> tools confirmed", "first_confirmed"),
    ("second start: spawn -> page ready", "second_ready"),
    ("second start: spawn -> tools remembered", "second_remembered"),
    ("second start: spawn -> tools confirmed", "second_confirmed"),
    ("  step: main entered", "step_main"),
    ("  step: services built", "step_services"),
    ("  step: web view created", "step_web-view"),
    ("  step: tray set up", "step_tray"),
    ("  step: page's first request", "step_first-request"),
    ("  step: first command answered", "step_first-answer"),
    ("  page: script started", "page_script-started"),
    ("  page: set_language answered", "page_language-answered"),
    ("  page: restore_session answered", "page_session-answered"),
    ("  page: remembered list in the DOM", "page_tools-committed-remembered"),
    ("  page: its frame begun", "page_tools-frame-remembered"),
    ("refresh: -> tools remembered", "refresh_remembered"),
    ("refresh: -> tools confirmed", "refresh_confirmed"),
    ("get_remembered_tool_statuses (console)", "console_remembered"),
    ("get_tool_statuses (console)", "console_statuses"),
    ("restore_session (console)", "console_session"),
]


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    app, console = os.environ["VELMAR_BENCH_APP"], os.environ["VELMAR_BENCH_CONSOLE"]
    busy = load_line("before")
    store_session(console, sign_in(os.environ["VELMAR_BENCH_ORIGIN"], os.environ["VELMAR_BENCH_CA_FILE"]))

    # Warm the file cache once: one start up to its page, in a throwaway HOME.
    home, env = make_home()
    proc, _, lines = start_app(app, env)
    try:
        need(lines, "page ready", 0, "warm-up start")
    finally:
        stop(proc)
        shutil.rmtree(home, ignore_errors=True)

    runs, found = [], set()
    for _ in range(rounds):
        figures, tools = one_round(app, console)
        runs.append(figures)
        found.update(tools)

    def values(key):
        return [r[key] for r in runs if r.get(key) is not None]

    medians = {key: statistics.median(values(key)) if values(key) else None for _, key in ROWS}
    print(f"medians of {rounds} rounds; {len(FAKE_TOOLS)} fake tools, --version {PROBE_SECONDS * 1000:.0f} ms each")
    print(f"{'':42s}{'median ms':>10s}{'range ms':>16s}")
    for title, key in ROWS:
        if medians[key] is None:
            print(f"{title:42s}{'n/a':>10s}")
            continue
        low, high = min(values(key)) * 1000, max(values(key)) * 1000
        print(f"{title:42s}{medians[key] * 1000:10.0f}{f'{low:.0f}-{high:.0f}':>16s}")
    print(f"tools found: {', '.join(sorted(found)) or 'none'}")
    if len(found) != len(FAKE_TOOLS):
        print(f"note: {len(found)} tools found, not {len(FAKE_TOOLS)}: the probes' sum below does not hold")
    if any(r["first_remembered_painted"] for r in runs):
        print("note: a first start painted a remembered list although nothing was remembered")
    if any(r["remembered_checking"] for r in runs):
        print("note: get_remembered_tool_statuses marked remembered tools as checking")

    probes = len(FAKE_TOOLS) * PROBE_SECONDS
    m = medians
    print(f"second start's remembered list / first start's page ready: "
          f"{m['second_remembered'] / m['first_ready']:.2f}x (goal <= 1.1x)")
    print(f"second start's remembered list / its own page ready: {m['second_remembered'] / m['second_ready']:.2f}x")
    print(f"second start: confirmed - remembered: {(m['second_confirmed'] - m['second_remembered']) * 1000:.0f} ms "
          f"(goal <= the probes' sum, {probes * 1000:.0f} ms)")
    if m["refresh_remembered"] is not None:
        print(f"refresh: confirmed - remembered: {(m['refresh_confirmed'] - m['refresh_remembered']) * 1000:.0f} ms "
              f"(probes' sum {probes * 1000:.0f} ms)")
    print(f"get_tool_statuses - probes' sum: {(m['console_statuses'] - probes) * 1000:+.0f} ms")
    busy = load_line("after") or busy
    if busy:
        print("unreliable: the load average was above the core count")


if __name__ == "__main__":
    main()
