#!/usr/bin/env python3
"""Times verdaks-batch --check-links on a site folder against a find of a
text over the same pages (the same reading, without the parsing) and
against LinkChecker over the same folder, and prints a markdown table.

    bench/linkcheck.py VERDAKS_BATCH SITE [--rounds N] [--linkchecker-rounds N]

The check and the find alternate, the order rotating every round; each
ratio is the median over the rounds of the check's time divided by the
other's in the same round (wall clock, CPU time beside it). LinkChecker
takes minutes on a site of thousands of files, so it runs fewer rounds
(default 1), each between two checks, whose mean it is compared with.
Before timing, the check runs once under /usr/bin/time -v for its peak
memory. LinkChecker reads the site as "nobody" when run as root: the folder
must be open to all.
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def timed(argv):
    """Wall-clock and CPU seconds of one run (its output thrown away)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def peak_mib(argv):
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + argv,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        for line in report.read().splitlines():
            if "Maximum resident set size" in line:
                return int(line.split(":")[1]) / 1024
    return float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("verdaks")
    ap.add_argument("site")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--linkchecker-rounds", type=int, default=1)
    ap.add_argument("--word", default="Изображение", help="the text the find looks for")
    args = ap.parse_args()
    site = os.path.abspath(args.site)
    check = [args.verdaks, "--check-links", "-r", site]
    find = [args.verdaks, "--mode", "find", "-r", "--text2", args.word, site]
    config = tempfile.NamedTemporaryFile("w", suffix=".rc", delete=False)
    config.write("[AnchorCheck]\n")
    config.close()
    os.chmod(config.name, 0o644)
    linkchecker = ["linkchecker", "-f", config.name, "--no-status", "-o", "none", "file://" + site + "/"]

    memory = peak_mib(check)
    timed(check)  # a warm cache for all
    timed(find)
    ratios, cpu_ratios, check_times, find_times = [], [], [], []
    for r in range(args.rounds):
        order = [("check", check), ("find", find)]
        if r % 2:
            order.reverse()
        got = {name: timed(argv) for name, argv in order}
        ratios.append(got["check"][0] / got["find"][0])
        cpu_ratios.append(got["check"][1] / max(got["find"][1], 1e-6))
        check_times.append(got["check"][0])
        find_times.append(got["find"][0])
    lc_ratios, lc_times = [], []
    for _ in range(args.linkchecker_rounds):
        a = timed(check)[0]
        lc = timed(linkchecker)[0]
        b = timed(check)[0]
        lc_ratios.append((a + b) / 2 / lc)
        lc_times.append(lc)
    os.unlink(config.name)

    print(f"Site: {site}; {args.rounds} rounds against the find, "
          f"{args.linkchecker_rounds} against LinkChecker")
    print()
    print("| | time | ratio (wall) | ratio (CPU) |")
    print("|---|---:|---:|---:|")
    print(f"| check, verdaks-batch --check-links -r | {statistics.median(check_times):.3f} s | | |")
    print(f"| ÷ find of a text (--mode find -r) | {statistics.median(find_times):.3f} s "
          f"| {statistics.median(ratios):.2f} | {statistics.median(cpu_ratios):.2f} |")
    print(f"| ÷ LinkChecker (anchors checked) | {statistics.median(lc_times):.1f} s "
          f"| {statistics.median(lc_ratios):.4f} | |")
    print()
    print(f"Peak memory of the check: {memory:.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
