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

With --costs, the bare windows give way to the parts of the app's start
priced one by one, each in the same run:

  app -tray     the app without its tray (VELMAR_BENCH_LEAVE_OUT, which only
                the benchmark build reads)
  app -unique   the app without the single-instance rule (no name of its
                own on the session bus; GtkApplication all the same)
  app -session  the app with restore_session answered by a stand-in (no
                keychain read)
  app -tools    the app with the tool detection and the remembered versions
                answered by a stand-in (no search, no child)
  iface +libs   the interface window with the libraries the app loads at
                start and the window does not (the app's NEEDED entries that
                the window lacks: OpenSSL's libcrypto, the tray's)
  iface +curl   the interface window with libcurl and the TLS stack it
                brings loaded, which the app loads on its first gateway
                request (what a start that sends none saves)
  iface +curl+tls  the same with the TLS library set up as the gateway
                client sets it up (libcurl's global set-up and a handle)
  iface +25 threads  the interface window with 25 idle threads (the
                command pools' size before they grew on demand)

VELMAR_BENCH_COMPARE adds programs, one "LABEL=COMMAND [ARG...]" a line (for
instance an older build of the app, or the interface window with one of its
web-context options); leading NAME=VALUE words of COMMAND set its environment.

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
request served, the first command answered; then page ready), the goals
(against iface+settings), and the load average and number of cores before,
during (after each round) and after the rounds: a run where the load average
was above the core count is marked unreliable."""

import glob
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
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
    # Leading NAME=VALUE words set the program's environment (as env(1) takes them).
    while command and "=" in command[0] and not command[0].startswith(("/", ".")):
        name, _, value = command[0].partition("=")
        env[name] = value
        command = command[1:]
    start = time.monotonic()
    start_ns = time.monotonic_ns()
    proc = subprocess.Popen(command, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env, text=True)
    steps, seen = {}, []
    ready = threading.Event()

    def read_errors():
        # Reads standard error to its end (so the program never blocks on a
        # full pipe): the app's benchmark build prints the moments of its
        # start on the same monotonic clock, some of them after page ready.
        for line in proc.stderr:
            if "velmar-bench: page ready" in line and not ready.is_set():
                steps["ready"] = time.monotonic() - start
                ready.set()
            elif line.startswith("velmar-bench: step "):
                name, _, ns = line[len("velmar-bench: step "):].strip().partition(" ")
                if ns.isdigit():
                    steps.setdefault(f"step_{name}", (int(ns) - start_ns) / 1e9)
            elif not ready.is_set():
                seen.append(line)
        ready.set()

    reader = threading.Thread(target=read_errors, daemon=True)
    reader.start()
    try:
        ready.wait(60)
        if "ready" not in steps:
            raise RuntimeError(f"{command}: no page ready within 60 s or it ended: {''.join(seen)[-2000:]}")
        settle(proc.pid)
        figures = {"total": 0, "uss": 0, **steps}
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
        try:
            figures["threads"] = len(os.listdir(f"/proc/{proc.pid}/task"))
        except OSError:
            pass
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
        reader.join(5)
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
    ("threads, app / window process", "threads", lambda v: f"{v:.0f}"),
]


# The app's steps from spawn, in the order they happen (the benchmark build
# prints them; see native/app/bench_probe.hpp).
STEPS = [
    ("process start -> main", "step_main"),
    ("services built (pools, keychain client)", "step_services"),
    ("GTK started (the app: its GtkApplication)", "step_startup"),
    ("web view created", "step_web-view"),
    ("window shown", "step_window-shown"),
    ("tray set up", "step_tray"),
    ("page's first request served", "step_first-request"),
    ("first command answered", "step_first-answer"),
    ("page ready", "ready"),
]


def load_figures():
    return os.getloadavg()[0], len(os.sched_getaffinity(0))


def needed_libraries(program):
    """The shared libraries a program names itself (its NEEDED entries)."""
    out = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, check=True).stdout
    return [line.split("[", 1)[1].split("]", 1)[0] for line in out.splitlines() if "(NEEDED)" in line]


def programs_to_run(costs):
    baseline = os.environ["VELMAR_BENCH_BASELINE"]
    interface = os.environ["VELMAR_BENCH_INTERFACE"]
    app = os.environ["VELMAR_BENCH_APP"]
    yardstick = [interface, "--sandbox", "--software-paint", "--cache-model=document-viewer"]
    programs = {}
    if not costs:
        programs.update({"bare": [baseline], "bare+sandbox": [baseline, "--sandbox"],
                         "interface": [interface, "--sandbox"]})
    programs.update({"iface+settings": yardstick, "app": [app]})
    if costs:
        # Each part of the app's start priced on its own: left out of the
        # app (its benchmark build reads VELMAR_BENCH_LEAVE_OUT), or added to
        # the interface window, which has none of it.
        extra = [lib for lib in needed_libraries(app) if lib not in set(needed_libraries(interface))]
        programs.update({
            "app -tray": ["VELMAR_BENCH_LEAVE_OUT=tray", app],
            "app -unique": ["VELMAR_BENCH_LEAVE_OUT=single-instance", app],
            "app -session": ["VELMAR_BENCH_LEAVE_OUT=restore_session", app],
            "app -tools": ["VELMAR_BENCH_LEAVE_OUT=get_tool_statuses,get_remembered_tool_statuses", app],
            "iface +libs": yardstick + ["--load=" + ",".join(extra)],
            "iface +curl": yardstick + ["--load=" + CURL],
            "iface +curl+tls": yardstick + ["--load=" + CURL, "--tls-init"],
            "iface +25 threads": yardstick + ["--threads=25"],
        })
    for line in os.environ.get("VELMAR_BENCH_COMPARE", "").splitlines():
        if line.strip():
            label, _, command = line.partition("=")
            programs[label.strip()] = shlex.split(command)
    return programs


# The library the gateway client loads on its first request
# (native/gateway/curl_library.hpp), with the TLS stack it needs.
CURL = "libcurl.so.4"

# What each priced part costs: the program without it (or the yardstick),
# the program with it, and what the part is.
COSTS = [
    ("the tray (icon, menu, indicator on the bus)", "app -tray", "app"),
    ("the single-instance rule (the name on the bus)", "app -unique", "app"),
    ("restoring the session (the keychain read)", "app -session", "app"),
    ("the tool detection and remembered versions", "app -tools", "app"),
    ("libraries the app loads at start, the window not", "iface+settings", "iface +libs"),
    ("libcurl and its TLS stack (the first request's)", "iface+settings", "iface +curl"),
    ("the TLS library's set-up (the first request's)", "iface +curl", "iface +curl+tls"),
    ("25 idle pool threads", "iface+settings", "iface +25 threads"),
]


def main():
    args = sys.argv[1:]
    costs = "--costs" in args
    args = [a for a in args if a != "--costs"]
    rounds = int(args[0]) if args else 10
    load_before, cores = load_figures()
    print(f"before: load average {load_before:.2f} (1 min) on {cores} cores")
    programs = programs_to_run(costs)
    results = {name: [] for name in programs}
    web_fonts = {name: set() for name in programs}
    one_run(programs["iface+settings"])  # warm the file cache once
    peak_load = load_before
    for _ in range(rounds):
        for name, command in programs.items():
            figures, fonts = one_run(command)
            results[name].append(figures)
            web_fonts[name].update(fonts)
        peak_load = max(peak_load, load_figures()[0])

    load_after, _ = load_figures()
    print(f"after: load average {load_after:.2f} (1 min) on {cores} cores; highest after a round {peak_load:.2f}")
    if max(peak_load, load_after) > cores:
        print(f"UNRELIABLE: the load average was above the {cores} cores during the run; times mean little")
    keys = [key for _, key, _ in ROWS] + [key for _, key in STEPS]
    medians = {name: {key: median(runs, key) for key in keys} for name, runs in results.items()}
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

    # The window prints the steps it shares with the app (main, GTK set up,
    # web view created, window shown, first request) on the same clock.
    print("the start, step by step (median ms from spawn, in the order they came; step cost in brackets)")
    print(f"  {'':46s}{'app':>16s}{'iface+settings':>18s}")
    steps, window = medians["app"], medians["iface+settings"]
    previous = {"app": 0.0, "window": 0.0}
    for title, key in sorted(STEPS, key=lambda step: steps[step[1]] if steps[step[1]] is not None else 1e9):
        cells = ""
        for side, figures, width in (("app", steps, 16), ("window", window, 18)):
            at = figures.get(key)
            if at is None:
                cells += f"{'n/a':>{width}s}"
                continue
            cells += f"{f'{at * 1000:.0f} (+{(at - previous[side]) * 1000:.0f})':>{width}s}"
            previous[side] = at
        print(f"  {title:46s}{cells}")

    def mib(name, key="total"):
        return medians[name][key] / 1024

    if costs:
        print("what each part costs (median of the program with it minus the one without)")
        print(f"  {'':50s}{'ms to ready':>12s}{'total MiB':>11s}{'own MiB':>9s}{'threads':>9s}")
        for title, without, with_it in COSTS:
            a, b = medians[without], medians[with_it]
            print(f"  {title:50s}{(b['ready'] - a['ready']) * 1000:+12.0f}{(b['total'] - a['total']) / 1024:+11.1f}"
                  f"{(b['app'] - a['app']) / 1024:+9.1f}{b['threads'] - a['threads']:+9.0f}")

    app, window = medians["app"], medians["iface+settings"]
    # The two start one after the other in every round, so a round's ratio
    # leaves out what drifts between rounds (the machine's other work, its
    # clock); the median of those is printed beside the ratio of the medians.
    paired = statistics.median(a["ready"] / w["ready"] for a, w in zip(results["app"], results["iface+settings"]))
    print(f"app / iface+settings time: {app['ready'] / window['ready']:.2f}x, the rounds' own ratios "
          f"{paired:.2f}x (goal <= 1.05x)")
    print(f"app - iface+settings, own process PSS (the shell's code and libraries): "
          f"{mib('app', 'app') - mib('iface+settings', 'app'):+.1f} MiB (goal <= +10 MiB)")
    print(f"app total PSS: {mib('app'):.1f} MiB (goal <= 228 MiB)")
    if not costs:
        print(f"app / bare time: {app['ready'] / medians['bare']['ready']:.2f}x")
        print(f"app - bare PSS: {mib('app') - mib('bare'):+.1f} MiB")
        print(f"interface - bare+sandbox PSS (the page's own cost): {mib('interface') - mib('bare+sandbox'):+.1f} MiB")
        print(f"bare+sandbox - bare PSS (the sandbox): {mib('bare+sandbox') - mib('bare'):+.1f} MiB")


if __name__ == "__main__":
    main()
