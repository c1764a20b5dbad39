#!/usr/bin/env python3
"""Start-up time and memory of the app next to bare WebKitGTK windows (run by
shell-startup.sh inside Xvfb and a private D-Bus session with a keyring).

The programs, side by side:

  bare          the bare window (bench/webview-baseline) with its one-paragraph
                page: the yardstick
  bare+sandbox  the same with the web process sandbox the app always has
  interface     the bare window with the sandbox serving the built interface
                (the app's embedded files) and the app's bridge script, its
                calls answered by a stand-in (no session, eight tools not
                installed): the page's own cost, without the shell's
  iface+settings  the interface window with the app's web settings (sandbox,
                software painting, document-viewer cache model): what is left
                is the cost of the shell's own code and libraries
  app           the app's benchmark build (the release app plus a "page
                ready" line)

VELMAR_BENCH_COMPARE adds programs, one "LABEL=COMMAND [ARG...]" a line (for
instance an older build of the app, or the interface window with one of its
web-context options).

For each program, ROUNDS times, alternating: spawn -> "page ready" on its
standard error (time to an interactive page), then, once the memory has
settled (at least 1 s later), the PSS of each of its processes (the app or
window itself, the web process, the network process and the other helpers:
the sandbox's bwrap and D-Bus proxy), the JavaScript heap of the web process
(the memory committed to it, from WebKit's memory sampler,
WEBKIT_SAMPLE_MEMORY, which writes it to a file every second) and the font
files the web and app processes map (count and PSS, from /proc/PID/smaps).
PSS divides each shared page among the processes that map it, other programs'
too (a busy machine running other WebKit programs lowers it); the total USS
(pages no other process maps) is printed beside it as a check.
Prints the median of each figure, the app's start step by step (its
benchmark build prints each moment, "velmar-bench: step NAME NS", on the
monotonic clock: main entered, services built, the GTK application started,
the web view created, the window shown, the tray set up, the page's first
request served, the first command answered; then page ready), and the load
average and number of cores before and after the rounds: a run where the
load average was above the core count is marked unreliable."""

import glob
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

FONT_SUFFIXES = (".ttf", ".ttc", ".otf", ".otc", ".pfb", ".pfa", ".woff", ".woff2")
KINDS = ("app", "web", "network", "other")


def tree(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += children.get(p, [])
    return out


def kind_of(pid, root):
    if pid == root:
        return "app"
    try:
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
    except OSError:
        return "other"
    if comm.startswith("WebKitWebProces"):
        return "web"
    if comm.startswith("WebKitNetworkPr"):
        return "network"
    return "other"


def rollup_kib(pid):
    """PSS and USS (the pages no other process maps) of one process."""
    pss = uss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                    uss += int(line.split()[1])
    except OSError:
        pass
    return pss, uss


def pss_kib(pid):
    return rollup_kib(pid)[0]


def font_maps(pid):
    """{font file: PSS KiB} of the font files the process maps."""
    fonts, current = {}, None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                fields = line.split()
                if not fields:
                    continue
                if "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
                    path = fields[5] if len(fields) > 5 else ""
                    current = path if path.lower().endswith(FONT_SUFFIXES) else None
                    if current:
                        fonts.setdefault(current, 0)
                elif current and fields[0] == "Pss:":
                    fonts[current] += int(fields[1])
    except OSError:
        pass
    return fonts


def js_heap_kib(pid, tmp):
    """The newest sample of the web process's JavaScript heap (the memory
    committed to it; the sampler's "in use" counts only what the last garbage
    collection marked, nothing before the first one), from the memory sampler's log. A sandboxed web process writes
    it into its own /tmp, reached through /proc/PID/root."""
    candidates = glob.glob(os.path.join(tmp, "WebKitWebProces-*")) + glob.glob(
        f"/proc/{pid}/root/tmp/WebKitWebProces-*")
    committed = None
    for path in candidates:
        try:
            with open(path) as f:
                text = f.read()
        except OSError:
            continue
        if f"Pid: {pid}" not in text and not path.startswith("/proc/"):
            continue
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("JavaScript Heap Committed Memory"):
                committed = int(line.split()[-1]) // 1024
    return committed


def settle(pid):
    """Waits 1 s, then until the total PSS of the program's processes has
    settled: three samples 0.5 s apart within 0.5 MiB (at most 15 s; a loaded
    machine paints the page late)."""
    time.sleep(1)
    samples = []
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        samples.append(sum(pss_kib(p) for p in tree(pid)))
        if len(samples) >= 3 and max(samples[-3:]) - min(samples[-3:]) < 512:
            return
        time.sleep(0.5)


def one_run(command):
    home = tempfile.mkdtemp(prefix="velmar-bench-")
    tmp = os.path.join(home, "tmp")
    os.mkdir(tmp)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), TMPDIR=tmp, WEBKIT_SAMPLE_MEMORY="1")
    start = time.monotonic()
    start_ns = time.monotonic_ns()
    proc = subprocess.Popen(command, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env, text=True)
    steps = {}
    try:
        deadline = start + 60
        seen = []
        for line in proc.stderr:
            if "velmar-bench: page ready" in line:
                break
            # The app's benchmark build prints the moments of its start on
            # the same monotonic clock.
            if line.startswith("velmar-bench: step "):
                name, _, ns = line[len("velmar-bench: step "):].strip().partition(" ")
                if ns.isdigit():
                    steps[f"step_{name}"] = (int(ns) - start_ns) / 1e9
            seen.append(line)
            if time.monotonic() > deadline:
                raise RuntimeError("no page")
        else:
            raise RuntimeError(f"{command} ended before its page was ready: {''.join(seen)[-2000:]}")
        ready = time.monotonic() - start
        settle(proc.pid)
        figures = {"ready": ready, "total": 0, "uss": 0, **steps}
        figures.update({k: 0 for k in KINDS})
        fonts = {"web": {}, "app": {}}
        for pid in tree(proc.pid):
            kind = kind_of(pid, proc.pid)
            pss, uss = rollup_kib(pid)
            figures[kind] += pss
            figures["total"] += pss
            figures["uss"] += uss
            if kind in fonts:
                for path, kib in font_maps(pid).items():
                    fonts[kind][path] = fonts[kind].get(path, 0) + kib
            if kind == "web":
                figures["js_committed"] = js_heap_kib(pid, tmp)
        for kind, files in fonts.items():
            figures[f"fonts_{kind}"] = len(files)
            figures[f"fonts_{kind}_pss"] = sum(files.values())
        return figures, sorted(fonts["web"])
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        # Drain what the program still writes, so it never blocks on a full pipe.
        proc.stderr.close()
        shutil.rmtree(home, ignore_errors=True)


def median(runs, key):
    values = [r[key] for r in runs if r.get(key) is not None]
    return statistics.median(values) if values else None


ROWS = [
    ("spawn -> page ready (ms)", "ready", lambda v: f"{v * 1000:.0f}"),
    ("total PSS (MiB)", "total", lambda v: f"{v / 1024:.1f}"),
    ("  app / window process", "app", lambda v: f"{v / 1024:.1f}"),
    ("  web process", "web", lambda v: f"{v / 1024:.1f}"),
    ("  network process", "network", lambda v: f"{v / 1024:.1f}"),
    ("  other helpers", "other", lambda v: f"{v / 1024:.1f}"),
    ("total USS (MiB)", "uss", lambda v: f"{v / 1024:.1f}"),
    ("JS heap, committed (MiB)", "js_committed", lambda v: f"{v / 1024:.2f}"),
    ("fonts mapped, web (files)", "fonts_web", lambda v: f"{v:.0f}"),
    ("fonts mapped, web (PSS MiB)", "fonts_web_pss", lambda v: f"{v / 1024:.2f}"),
    ("fonts mapped, app (files)", "fonts_app", lambda v: f"{v:.0f}"),
    ("fonts mapped, app (PSS MiB)", "fonts_app_pss", lambda v: f"{v / 1024:.2f}"),
]


# The app's steps from spawn, in the order they happen (the benchmark build
# prints them; see native/app/bench_probe.hpp).
STEPS = [
    ("process start -> main", "step_main"),
    ("services built (pools, TLS, keychain client)", "step_services"),
    ("GTK application started", "step_startup"),
    ("web view created", "step_web-view"),
    ("window shown", "step_window-shown"),
    ("tray set up", "step_tray"),
    ("page's first request served", "step_first-request"),
    ("first command answered", "step_first-answer"),
    ("page ready", "ready"),
]


def load_figures():
    return os.getloadavg()[0], os.cpu_count() or 1


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    load_before, cores = load_figures()
    print(f"before: load average {load_before:.2f} (1 min) on {cores} cores")
    baseline = os.environ["VELMAR_BENCH_BASELINE"]
    interface = os.environ["VELMAR_BENCH_INTERFACE"]
    programs = {"bare": [baseline], "bare+sandbox": [baseline, "--sandbox"],
                "interface": [interface, "--sandbox"],
                "iface+settings": [interface, "--sandbox", "--software-paint", "--cache-model=document-viewer"],
                "app": [os.environ["VELMAR_BENCH_APP"]]}
    for line in os.environ.get("VELMAR_BENCH_COMPARE", "").splitlines():
        if line.strip():
            label, _, command = line.partition("=")
            programs[label.strip()] = shlex.split(command)
    results = {name: [] for name in programs}
    web_fonts = {name: set() for name in programs}
    one_run(programs["bare"])  # warm the file cache once
    for _ in range(rounds):
        for name, command in programs.items():
            figures, fonts = one_run(command)
            results[name].append(figures)
            web_fonts[name].update(fonts)

    load_after, _ = load_figures()
    print(f"after: load average {load_after:.2f} (1 min) on {cores} cores")
    if max(load_before, load_after) > cores:
        print(f"UNRELIABLE: the load average was above the {cores} cores during the run; times mean little")
    medians = {name: {key: median(runs, key) for _, key, _ in ROWS} for name, runs in results.items()}
    width = max(12, *(len(n) + 2 for n in programs))
    print(f"medians of {rounds} rounds per program")
    print(f"{'':30s}" + "".join(f"{name:>{width}s}" for name in programs))
    for title, key, show in ROWS:
        cells = "".join(f"{(show(medians[n][key]) if medians[n][key] is not None else 'n/a'):>{width}s}"
                        for n in programs)
        print(f"{title:30s}{cells}")
    for name in programs:
        names = ", ".join(os.path.basename(p) for p in sorted(web_fonts[name])) or "none"
        print(f"font files of the web process, {name}: {names}")

    steps = {key: median(results["app"], key) for _, key in STEPS}
    print("the app's start, step by step (median ms from spawn; step cost in brackets)")
    previous = 0.0
    for title, key in STEPS:
        at = steps[key]
        if at is None:
            print(f"  {title:46s}{'n/a':>8s}")
            continue
        print(f"  {title:46s}{at * 1000:8.0f}  (+{(at - previous) * 1000:.0f})")
        previous = at

    def mib(name, key="total"):
        return medians[name][key] / 1024

    app, bare = medians["app"], medians["bare"]
    print(f"app / bare time: {app['ready'] / bare['ready']:.2f}x (goal <= 1.05x)")
    print(f"app - bare PSS: {mib('app') - mib('bare'):+.1f} MiB (goal <= +25 MiB)")
    print(f"app - interface PSS (the shell's own cost): {mib('app') - mib('interface'):+.1f} MiB (goal <= +10 MiB)")
    print(f"app - iface+settings PSS (the shell's code and libraries): "
          f"{mib('app') - mib('iface+settings'):+.1f} MiB")
    print(f"interface - bare+sandbox PSS (the page's own cost): {mib('interface') - mib('bare+sandbox'):+.1f} MiB")
    print(f"bare+sandbox - bare PSS (the sandbox): {mib('bare+sandbox') - mib('bare'):+.1f} MiB")


if __name__ == "__main__":
    main()
