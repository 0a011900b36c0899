#!/usr/bin/env python3
"""Median throughput ratios of interleaved benchmark runs.

Runs each given kx_bench binary ROUNDS times in turn (A B A B ...), each run
once over the filter, and prints for every benchmark pair NAME/kx* beside
NAME/openssl the median over rounds of ours / OpenSSL (above 1: we are
faster), per binary. With two binaries (before and after) it also prints
the median after / before of each row.

    bench/ratios.py --filter 'Hash/SHA512/16384' --rounds 7 old/kx_bench build/bench/kx_bench
"""
import argparse
import json
import statistics
import subprocess
import sys
from collections import defaultdict


def run(binary, flt, min_time):
    out = subprocess.run(
        [binary, f"--benchmark_filter={flt}", "--benchmark_format=json",
         f"--benchmark_min_time={min_time}"],
        check=True, capture_output=True, text=True).stdout
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        # Throughput where the benchmark reports one, else 1 / time.
        rows[b["name"]] = b.get("bytes_per_second") or 1e9 / b["real_time"]
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--filter", default=".")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--min-time", default="0.2")
    ap.add_argument("binaries", nargs="+")
    a = ap.parse_args()
    speed = [defaultdict(list) for _ in a.binaries]
    for _ in range(a.rounds):
        for i, b in enumerate(a.binaries):
            for name, v in run(b, a.filter, a.min_time).items():
                speed[i][name].append(v)
    names = sorted({n for s in speed for n in s})
    print(f"{'benchmark':48} " + " ".join(f"{'MB/s':>9} {'/openssl':>8}" for _ in a.binaries) +
          ("   after/before" if len(a.binaries) == 2 else ""))
    for n in names:
        base = n.rsplit("/", 1)
        if len(base) != 2 or base[1] == "openssl":
            continue
        ref = base[0] + "/openssl"
        cols = []
        meds = []
        for s in speed:
            if n not in s:
                cols.append(f"{'-':>9} {'-':>8}")
                meds.append(None)
                continue
            med = statistics.median(s[n])
            meds.append(s[n])
            if ref in s:
                r = statistics.median(x / y for x, y in zip(s[n], s[ref]))
                cols.append(f"{med / 1e6:9.0f} {r:8.2f}")
            else:
                cols.append(f"{med / 1e6:9.0f} {'-':>8}")
        extra = ""
        if len(meds) == 2 and meds[0] and meds[1]:
            extra = f"   {statistics.median(y / x for x, y in zip(meds[0], meds[1])):.2f}"
        print(f"{n:48} " + " ".join(cols) + extra)


if __name__ == "__main__":
    sys.exit(main())
