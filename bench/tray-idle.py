#!/usr/bin/env python3
"""What the app costs with its window closed and the account in the tray
(run by tray-idle.sh inside Xvfb and a private D-Bus session with a keyring,
while the demo gateway serves).

The app is the demo build's benchmark build, signed in to the demo gateway
(the gateway's own sign-in, stored in the keyring once through
velmar-console), with the tray mode on and a refresh every 5 minutes
(set_app_settings through the console). It writes "velmar-bench: page
ready" when its page has loaded and "velmar-bench: tools-remembered" /
"velmar-bench: tools-confirmed" at each paint of the overview's tool list,
on its standard error.

Each round, in a fresh temporary HOME (and XDG folders below it):

  cold start    spawn -> page ready, spawn -> the overview painted (its first
                tool list); then, settled, the PSS of each of its processes
                with the window open
  closed        the window closed (WM_DELETE_WINDOW, as a window manager
                closes it): the app hides it, lets the web view go and
                refreshes the account once; when the page's process has
                ended and the memory has settled, the PSS of each process
                that is left
  idle          IDLE seconds between two refreshes (the next is minutes
                away): the processor time and the context switches of
                every thread of the app's processes (/proc/PID/task/TID:
                schedstat and status), per minute; the threads that woke are
                named
  shown again   "显示主窗口" chosen in the tray (over D-Bus) -> page ready,
                -> the overview painted; then "退出"
  hidden start  the app started as the autostart entry starts it
                (--hidden: no web view until the window is shown), once its
                tray is up and the memory has settled: the PSS of its
                processes, the floor the closed window's figure is set
                against

Each memory figure is also given as USS (the pages no other process maps):
the PSS of the shared libraries falls as other programs on the machine map
them too (another WebKit app, a build's tests), the USS does not.

Prints the median of each figure with its range, the threads that woke
while idle (summed over the rounds), the app process's largest mappings
with the window closed (the last round's: what the PSS that is left is
made of) and the goals: closed, total PSS <= 80
MiB; idle, no wake-ups beyond the refresh timer and the tray; shown again,
the overview painted within the cold start's page ready. The load average is
printed before and after; above the core count the run is marked unreliable.

    tray-idle.py [ROUNDS [IDLE_SECONDS]]"""

import importlib.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo-gateway"))
sys.path.insert(0, os.path.join(ROOT, "tests", "app"))
from app_harness import close_window, descendant_names, tray_click, tray_menu_ready, visible_window, wait_for  # noqa: E402
from demo_session import console_calls, sign_in, store_session  # noqa: E402


def sibling(name):
    """Another benchmark script of this folder, as a module."""
    spec = importlib.util.spec_from_file_location(name.replace("-", "_"), os.path.join(ROOT, "bench", name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


startup = sibling("shell-startup")  # the process tree and its memory
paint = sibling("overview-paint")  # the app's marks on its standard error

SETTINGS = {"keepInTray": True, "startAtLogin": False, "refreshMinutes": 5,
            "balanceAlert": {"on": False, "below": None}, "budgetAlert": {"on": False, "above": None},
            "keyQuotaAlert": {"on": False}}
PAINTED = ("tools-remembered", "tools-confirmed")
WAIT = 60  # seconds for any one step
SETTLE = 10  # seconds after the window closed before the idle window: the refresh it asked for ends


def make_home(console):
    home = tempfile.mkdtemp(prefix="velmar-bench-")
    # Not English: the window's title and the tray's items are the Chinese ones.
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               LANG="C.UTF-8")
    for name in ("VELMAR_BENCH_REFRESH", "LC_ALL", "LC_MESSAGES", "LANGUAGE"):
        env.pop(name, None)
    console_calls(console, [("set_app_settings", {"settings": SETTINGS})], env=env)
    return home, env


def painted_after(lines, start, what):
    """(index, time) of the first paint of the overview from line `start` on."""
    found = lines.wait_for(lambda text: text.strip() in (f"velmar-bench: {m}" for m in PAINTED), start, WAIT)
    if found is None:
        raise RuntimeError(f"{what}: the overview was not painted within {WAIT} s; the app's last lines:\n"
                           f"{lines.tail()}")
    return found


def memory(pid, prefix, figures):
    startup.settle(pid)
    total = private = 0
    for p in startup.tree(pid):
        pss, uss = startup.rollup_kib(p)
        kind = startup.kind_of(p, pid)
        figures[f"{prefix}_{kind}"] = figures.get(f"{prefix}_{kind}", 0) + pss
        total += pss
        private += uss
    figures[f"{prefix}_total"] = total
    figures[f"{prefix}_uss"] = private


def largest_mappings(pid, count=10):
    """[(PSS KiB, file or kind)] of the process's largest mappings, summed
    per file."""
    sizes, current = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if fields and "-" in fields[0] and not fields[0].endswith(":"):
                current = fields[5] if len(fields) > 5 else "[anonymous]"
            elif fields and fields[0] == "Pss:":
                sizes[current] = sizes.get(current, 0) + int(fields[1])
    return sorted(((kib, name) for name, kib in sizes.items()), reverse=True)[:count]


def thread_counters(pid):
    """{(pid, tid): (name, cpu ns, switches, voluntary switches)} of every
    thread of the app's processes."""
    counters = {}
    for p in startup.tree(pid):
        try:
            process = open(f"/proc/{p}/comm").read().strip()
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for tid in tasks:
            base = f"/proc/{p}/task/{tid}"
            try:
                name = open(f"{base}/comm").read().strip()
                cpu = int(open(f"{base}/schedstat").read().split()[0])
                status = dict(line.split(":", 1) for line in open(f"{base}/status").read().splitlines() if ":" in line)
            except (OSError, ValueError, IndexError):
                continue
            voluntary = int(status.get("voluntary_ctxt_switches", "0"))
            involuntary = int(status.get("nonvoluntary_ctxt_switches", "0"))
            counters[(p, int(tid))] = (f"{process}/{name}", cpu, voluntary + involuntary, voluntary)
    return counters


def idle(pid, seconds, figures, woke):
    before = thread_counters(pid)
    time.sleep(seconds)
    after = thread_counters(pid)
    per_minute = 60 / seconds
    cpu = switches = voluntary = 0
    for key, (name, cpu_after, sw_after, vol_after) in after.items():
        _, cpu_before, sw_before, vol_before = before.get(key, (name, 0, 0, 0))
        cpu += cpu_after - cpu_before
        switches += sw_after - sw_before
        voluntary += vol_after - vol_before
        if sw_after > sw_before:
            woke[name] = woke.get(name, 0) + (sw_after - sw_before) * per_minute
    figures["idle_cpu_ms"] = cpu / 1e6 * per_minute
    figures["idle_switches"] = switches * per_minute
    figures["idle_voluntary"] = voluntary * per_minute
    figures["idle_threads"] = len(after)


def one_round(app, console, seconds, woke, mappings):
    home, env = make_home(console)
    figures = {}
    proc, start, lines = paint.start_app(app, env)
    try:
        _, ready = paint.need(lines, "page ready", 0, "cold start")
        at, painted = painted_after(lines, 0, "cold start")
        figures["cold_ready"] = ready - start
        figures["cold_painted"] = painted - start
        memory(proc.pid, "open", figures)

        window = wait_for(lambda: visible_window(proc.pid, "VELMAR 工具箱"), WAIT, what="the window")
        close_window(window)
        wait_for(lambda: not visible_window(proc.pid, "VELMAR 工具箱"), WAIT, what="the window to be hidden")
        wait_for(lambda: "WebKitWebProces" not in descendant_names(proc.pid), WAIT, what="the page's process to end")
        if proc.poll() is not None:
            raise RuntimeError("the app ended when its window was closed; is the tray mode on?")
        time.sleep(SETTLE)
        memory(proc.pid, "closed", figures)
        mappings[:] = largest_mappings(proc.pid)
        idle(proc.pid, seconds, figures, woke)

        marks = len(lines.lines)
        clicked = time.monotonic()
        tray_click("显示主窗口")
        _, ready = paint.need(lines, "page ready", marks, "shown again")
        _, painted = painted_after(lines, marks, "shown again")
        figures["again_ready"] = ready - clicked
        figures["again_painted"] = painted - clicked
        tray_click("退出")
        proc.wait(WAIT)

        proc = subprocess.Popen([app, "--hidden"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
        wait_for(tray_menu_ready, WAIT, what="the hidden start's tray")
        time.sleep(SETTLE)
        memory(proc.pid, "hidden", figures)
        tray_click("退出")
        proc.wait(WAIT)
    finally:
        if proc.poll() is None:
            paint.stop(proc)
        shutil.rmtree(home, ignore_errors=True)
    return figures


ROWS = [
    ("cold start: spawn -> page ready (ms)", "cold_ready", 1000, 0),
    ("cold start: spawn -> overview painted (ms)", "cold_painted", 1000, 0),
    ("window open: total PSS (MiB)", "open_total", 1 / 1024, 1),
    ("  app process", "open_app", 1 / 1024, 1),
    ("  web process", "open_web", 1 / 1024, 1),
    ("  network process", "open_network", 1 / 1024, 1),
    ("  other helpers", "open_other", 1 / 1024, 1),
    ("window open: total USS (MiB)", "open_uss", 1 / 1024, 1),
    ("window closed: total PSS (MiB)", "closed_total", 1 / 1024, 1),
    ("  app process", "closed_app", 1 / 1024, 1),
    ("  web process", "closed_web", 1 / 1024, 1),
    ("  network process", "closed_network", 1 / 1024, 1),
    ("  other helpers", "closed_other", 1 / 1024, 1),
    ("window closed: total USS (MiB)", "closed_uss", 1 / 1024, 1),
    ("idle: processor time (ms per minute)", "idle_cpu_ms", 1, 1),
    ("idle: context switches (per minute)", "idle_switches", 1, 1),
    ("  of them voluntary (wake-ups)", "idle_voluntary", 1, 1),
    ("idle: threads of the app's processes", "idle_threads", 1, 0),
    ("shown again: click -> page ready (ms)", "again_ready", 1000, 0),
    ("shown again: click -> overview painted (ms)", "again_painted", 1000, 0),
    ("hidden start: total PSS (MiB)", "hidden_total", 1 / 1024, 1),
    ("hidden start: total USS (MiB)", "hidden_uss", 1 / 1024, 1),
]


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    app, console = os.environ["VELMAR_BENCH_APP"], os.environ["VELMAR_BENCH_CONSOLE"]
    busy = paint.load_line("before")
    store_session(console, sign_in(os.environ["VELMAR_BENCH_ORIGIN"], os.environ["VELMAR_BENCH_CA_FILE"]))

    # Warm the file cache once: one start up to its page, in a throwaway HOME.
    home, env = make_home(console)
    proc, _, lines = paint.start_app(app, env)
    try:
        paint.need(lines, "page ready", 0, "warm-up start")
        wait_for(tray_menu_ready, WAIT, what="the tray")
    finally:
        paint.stop(proc)
        shutil.rmtree(home, ignore_errors=True)

    runs, woke, mappings = [], {}, []
    for _ in range(rounds):
        runs.append(one_round(app, console, seconds, woke, mappings))

    print(f"medians of {rounds} rounds; idle {seconds:g} s a round, refresh every {SETTINGS['refreshMinutes']} min")
    print(f"{'':46s}{'median':>10s}{'range':>18s}")
    medians = {}
    for title, key, scale, digits in ROWS:
        values = [r[key] * scale for r in runs if key in r]
        if not values:
            print(f"{title:46s}{'n/a':>10s}")
            continue
        medians[key] = statistics.median(values)
        span = f"{min(values):.{digits}f}-{max(values):.{digits}f}"
        print(f"{title:46s}{medians[key]:10.{digits}f}{span:>18s}")
    print("window closed, each round in turn: total PSS / USS (MiB): " +
          ", ".join(f"{r['closed_total'] / 1024:.1f} / {r['closed_uss'] / 1024:.1f}" for r in runs))
    print("threads that woke while idle (context switches per minute, mean of the rounds):")
    for name, count in sorted(woke.items(), key=lambda item: -item[1]):
        print(f"  {name:46s}{count / rounds:10.1f}")
    if not woke:
        print("  none")
    print("the app process's largest mappings with the window closed (PSS MiB, the last round):")
    for kib, name in mappings:
        print(f"  {kib / 1024:8.1f}  {name}")

    print(f"window closed: total PSS {medians['closed_total']:.1f} MiB (goal <= 80 MiB)")
    print(f"idle: {medians['idle_voluntary']:.1f} wake-ups per minute (goal: only the refresh timer and the tray)")
    print(f"shown again: overview painted / cold start's page ready: "
          f"{medians['again_painted'] / medians['cold_ready']:.2f}x (goal <= 1.0x)")
    busy = paint.load_line("after") or busy
    if busy:
        print("unreliable: the load average was above the core count")


if __name__ == "__main__":
    main()
