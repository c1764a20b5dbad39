#!/usr/bin/env python3
"""Start-up time and memory of the app next to a bare WebKitGTK window (run by
shell-startup.sh inside Xvfb and a private D-Bus session).

For each program, ROUNDS times, alternating: spawn -> "page ready" on its
standard error (time to an interactive page), then 1 s later the total PSS
of the program and every process under it (web, network and sandbox
helpers). Prints the medians."""

import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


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


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def one_run(command):
    home = tempfile.mkdtemp(prefix="velmar-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    start = time.monotonic()
    proc = subprocess.Popen(command, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env, text=True)
    try:
        deadline = start + 60
        seen = []
        for line in proc.stderr:
            if "velmar-bench: page ready" in line:
                break
            seen.append(line)
            if time.monotonic() > deadline:
                raise RuntimeError("no page")
        else:
            raise RuntimeError(f"{command} ended before its page was ready: {''.join(seen)[-2000:]}")
        ready = time.monotonic() - start
        time.sleep(1)
        pss = pss_kib(tree(proc.pid))
        return ready, pss
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    baseline = os.environ["VELMAR_BENCH_BASELINE"]
    # The third row is for reading the first two: the baseline with the web
    # process sandbox the app always has.
    programs = {"app": [os.environ["VELMAR_BENCH_APP"]], "baseline": [baseline],
                "baseline+sandbox": [baseline, "--sandbox"]}
    results = {name: [] for name in programs}
    one_run(programs["baseline"])  # warm the file cache once
    for _ in range(rounds):
        for name, command in programs.items():
            results[name].append(one_run(command))
    medians = {}
    for name, runs in results.items():
        t = statistics.median(r[0] for r in runs)
        m = statistics.median(r[1] for r in runs) / 1024
        medians[name] = (t, m)
        print(f"{name:16s} spawn -> page ready: median {t * 1000:7.1f} ms   total PSS after 1 s: median {m:6.1f} MiB"
              f"   ({rounds} runs)")
    (at, am), (bt, bm) = medians["app"], medians["baseline"]
    print(f"app / baseline time: {at / bt:.2f}x (goal <= 1.15x)   app - baseline PSS: {am - bm:+.1f} MiB "
          f"(goal <= +25 MB)")


if __name__ == "__main__":
    main()
