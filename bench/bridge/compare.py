#!/usr/bin/env python3
"""Runs the bridge benchmark's two programs alternately (A B A B ...), then prints the median
of each figure and the ratio B/A.

    xvfb-run -a python3 bench/bridge/compare.py BUILD_DIR [RUNS]

A: WebKitGTK alone (bench_bridge_baseline); B: Velmora's whole path (bench_bridge_shell).
"""
import json
import statistics
import subprocess
import sys

FIGURES = [
    ("startupMs", "start to page ready (ms)", "lower"),
    ("roundtripMs", "tiny round trip (ms)", "lower"),
    ("burstCallsPerS", "burst, 10,000 calls (calls/s)", "higher"),
    ("echo1kMBps", "echo 1 KB string (MB/s)", "higher"),
    ("echo64kMBps", "echo 64 KB string (MB/s)", "higher"),
    ("echo1mMBps", "echo 1 MB string (MB/s)", "higher"),
    ("structMBps", "echo 10,000 small objects (MB/s)", "higher"),
    ("peakMemoryMB", "peak memory, all processes (MB)", "lower"),
]


def run(path):
    out = subprocess.run([path], capture_output=True, text=True, timeout=600)
    for line in out.stdout.splitlines():
        if line.startswith("{"):
            return json.loads(line)
    raise RuntimeError(f"{path} printed no result:\n{out.stdout}\n{out.stderr}")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    programs = {"A": f"{build}/bench/bench_bridge_baseline", "B": f"{build}/bench/bench_bridge_shell"}
    samples = {"A": [], "B": []}
    for i in range(runs):
        for name in ("A", "B"):
            samples[name].append(run(programs[name]))
            print(f"run {i + 1}/{runs} {name} done", file=sys.stderr)
    print(f"| figure | A: WebKitGTK alone | B: Velmora | B/A |")
    print(f"|---|---|---|---|")
    for key, label, better in FIGURES:
        a = statistics.median(s[key] for s in samples["A"])
        b = statistics.median(s[key] for s in samples["B"])
        print(f"| {label} | {a:.3g} | {b:.3g} | {b / a:.2f} ({better} is better) |")
    print(f"\nmedians of {runs} alternating runs each")


if __name__ == "__main__":
    main()
