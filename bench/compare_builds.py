#!/usr/bin/env python3
"""Times two builds' kernel benchmarks against each other, in turns:

    bench/compare_builds.py OLD NEW [--cpus 1] [--rounds 6] [--filter REGEX] [--real-time]

OLD and NEW are kernel_bench binaries (<build>/bench/kernel_bench) of two
commits. Each round runs both, one after the other (which first alternates
from round to round), pinned to `--cpus` (a taskset list), on the cells
`--filter` selects; then it prints, for each cell, the median over the
rounds of NEW's time over OLD's, and the median, largest and smallest of
those ratios. CPU time by default; `--real-time` for the threaded cells
(`threads/`, pinned to every core they may use). A ratio above 1 is NEW
slower. A cell that moves by a few percent between runs is noise: run it
again with more rounds before reading anything into it.
"""

import argparse
import collections
import json
import os
import statistics
import subprocess
import sys
import tempfile


def run(binary, cpus, cell_filter, out):
    subprocess.run(["taskset", "-c", cpus, binary, f"--benchmark_filter={cell_filter}",
                    "--benchmark_repetitions=3", "--benchmark_min_time=0.05", f"--benchmark_out={out}",
                    "--benchmark_out_format=json"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(out) as f:
        return json.load(f)["benchmarks"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--cpus", default="1", help="taskset list to pin both to (default: 1)")
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--filter", default=".", help="the cells, as --benchmark_filter takes them")
    parser.add_argument("--real-time", action="store_true", help="wall time instead of CPU time")
    options = parser.parse_args()
    measure = "real_time" if options.real_time else "cpu_time"
    times = {"old": collections.defaultdict(list), "new": collections.defaultdict(list)}
    with tempfile.TemporaryDirectory() as folder:
        for r in range(options.rounds):
            order = (("old", options.old), ("new", options.new))
            for tag, binary in order if r % 2 == 0 else order[::-1]:
                for cell in run(binary, options.cpus, options.filter, os.path.join(folder, tag + ".json")):
                    if cell.get("run_type") == "iteration" and not cell.get("error_occurred"):
                        times[tag][cell.get("run_name", cell["name"])].append(cell[measure])
    ratios = []
    for name, old in times["old"].items():
        if times["new"].get(name):
            o, n = statistics.median(old), statistics.median(times["new"][name])
            ratios.append(n / o)
            print(f"{n / o:7.3f}  {name:60s} old {o:12.1f}  new {n:12.1f}")
    if not ratios:
        sys.exit("no cell ran in both builds")
    print(f"median ratio {statistics.median(ratios):.3f}, largest {max(ratios):.3f}, "
          f"smallest {min(ratios):.3f}, {len(ratios)} cells, {options.rounds} rounds, {measure}")


if __name__ == "__main__":
    main()
