#!/usr/bin/env python3
"""The suite side by side: a qorv build, optionally a second ("before") build,
and lua5.4 (and `luajit -joff` when present), interleaved round by round, so
a load that comes and goes on a shared machine falls on all of them alike.

Each run is a whole process. The figure is its CPU time (user + system, from
the kernel's accounting of the child), which a busy machine disturbs far less
than wall time; wall time is printed beside it. Every program first has to
print what its Lua twin prints, every line of it. The inputs some programs
read (make_data.py) are written into the directory they run in.

The row `startup` is the cost of starting: each build's `qorv run` of the
one-alert playbook of a project its own `qorv init` made, beside
`lua5.4 -e 'print(1)'` (its output is not compared).

With --cpu N every process runs on CPU N alone (the kernel moves none of
them between caches mid-run), which on a shared machine narrows the
medians most.

Usage: bench/suite/compare.py QORV [BEFORE_QORV] [--rounds N] [--only a,b] [--cpu N]
"""
import argparse
import atexit
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run_once(cmd, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall, p.stdout.decode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("qorv")
    ap.add_argument("before", nargs="?")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--only", default="")
    ap.add_argument("--cpu", type=int, help="run every process on this CPU")
    a = ap.parse_args()
    if a.cpu is not None:
        os.sched_setaffinity(0, {a.cpu})  # the children inherit it
    names = sorted(f[:-5] for f in os.listdir(HERE) if f.endswith(".qorv")) + ["startup"]
    if a.only:
        names = [n for n in names if n in a.only.split(",")]
    runners = {"qorv": lambda q, l: [os.path.realpath(a.qorv), "run", q]}
    if a.before:
        runners["before"] = lambda q, l: [os.path.realpath(a.before), "run", q]
    runners["lua5.4"] = lambda q, l: ["lua5.4", l]
    if subprocess.run(["sh", "-c", "command -v luajit"], stdout=subprocess.DEVNULL).returncode == 0:
        runners["luajit -joff"] = lambda q, l: ["luajit", "-joff", l]
    work = tempfile.mkdtemp()  # no qorv.toml above: no project settings, nothing written into the tree
    atexit.register(shutil.rmtree, work, True)
    subprocess.run([sys.executable, os.path.join(HERE, "make_data.py"), work], check=True)
    # startup: per runner, its command and where it runs
    start = {}
    for r, build in (("qorv", a.qorv), ("before", a.before)):
        if r in runners:
            proj = os.path.join(work, "startup-" + r)
            # `init` takes a package name and makes its directory where it runs.
            subprocess.run([os.path.realpath(build), "init", "startup-" + r], cwd=work, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            start[r] = ([os.path.realpath(build), "run", "src/main.qorv"], proj)
    start["lua5.4"] = (["lua5.4", "-e", "print(1)"], work)
    start["luajit -joff"] = (["luajit", "-joff", "-e", "print(1)"], work)
    times = {(n, r): [] for n in names for r in runners}
    walls = {(n, r): [] for n in names for r in runners}
    with open(os.devnull, "w"):
        print(f"load: {os.getloadavg()[0]:.1f}", file=sys.stderr)
        for rnd in range(a.rounds):
            for i, n in enumerate(names):
                q, l = os.path.join(HERE, n + ".qorv"), os.path.join(HERE, n + ".lua")
                order = list(runners)
                k = (rnd + i) % len(order)
                for r in order[k:] + order[:k]:  # who goes first turns round by round
                    if n == "startup":
                        cpu, wall, out = run_once(*start[r])
                        times[(n, r)].append(cpu)
                        walls[(n, r)].append(wall)
                        continue
                    cpu, wall, out = run_once(runners[r](q, l), work)
                    if rnd == 0:
                        want = run_once(["lua5.4", l], work)[2]
                        if out != want:
                            got, lua = out.split("\n"), want.split("\n")
                            at = next(k for k in range(max(len(got), len(lua)))
                                      if k >= len(got) or k >= len(lua) or got[k] != lua[k])
                            line = lambda ls: repr(ls[at]) if at < len(ls) else "nothing"
                            sys.exit(f"{n}: line {at + 1}: {r} printed {line(got)}, lua5.4 {line(lua)}")
                    times[(n, r)].append(cpu)
                    walls[(n, r)].append(wall)
        print(f"load: {os.getloadavg()[0]:.1f}", file=sys.stderr)
    head = f"{'program':<14}" + "".join(f"{r + ' ms':>16}" for r in runners)
    head += f"{'qorv/lua5.4':>14}"
    if a.before:
        head += f"{'qorv/before':>14}"
    print(f"CPU ms, min / median of {a.rounds} rounds")
    print(head)
    for n in names:
        row = f"{n:<14}"
        for r in runners:
            t = times[(n, r)]
            d = 1 if min(t) < 0.1 else 0  # start-up in tenths of a ms
            row += f"{min(t) * 1000:>8.{d}f}/{statistics.median(t) * 1000:<7.{d}f}"
        m = lambda r, f: f(times[(n, r)])
        row += f"{m('qorv', min) / m('lua5.4', min):>7.2f}/{m('qorv', statistics.median) / m('lua5.4', statistics.median):<6.2f}"
        if a.before:
            row += f"{m('qorv', min) / m('before', min):>7.2f}/{m('qorv', statistics.median) / m('before', statistics.median):<6.2f}"
        print(row)
    print(f"wall ms, median: " + ", ".join(
        f"{n} " + "/".join(f"{statistics.median(walls[(n, r)]) * 1000:.0f}" for r in runners) for n in names))


if __name__ == "__main__":
    main()
