"""Prints the compared figures of one benchmark group.

Inputs: the group name, Google Benchmark's JSON output, the reference file written by the group's
Python script (lines "<name> <seconds per run>", optionally "<name> <seconds> <bytes per run>"), and the
group's .ratios file, whose lines are

    ratio  <ratio name>  <our figure>  <reference figure>
    figure <figure name> <figure> <unit>

A figure is a benchmark name of the group's program (the aggregate "_mean" is preferred when repeated),
"<benchmark name>@<aggregate>" for another aggregate of its repetitions (such as "min", which the
program computes; taken as a time, so that a ratio of two of them compares times),
"<benchmark name>:<counter>" for a user counter that benchmark reports, or "ref:<name>" for a line of
the reference file. A ratio is the reference's time per run divided by ours (or our throughput divided
by the reference's when both report bytes), so above 1 means faster.
Units of figures: GB/s (bytes per second / 1e9), s, ms, us; any other unit prints the value as it is
(counters, and reference lines that carry a measurement other than time).
"""
import json
import sys


# Fields of a benchmark's JSON record that are not user counters.
STANDARD_FIELDS = {"family_index", "per_family_instance_index", "repetitions", "repetition_index", "threads",
                   "iterations", "real_time", "cpu_time", "bytes_per_second", "items_per_second"}


def load_benchmarks(path):
    figures = {}
    with open(path) as f:
        data = json.load(f)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in data.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        seconds = b["real_time"] * scale[b.get("time_unit", "ns")]
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "mean":
            figures[name + "@" + b.get("aggregate_name", "")] = {"seconds": seconds, "bps": None}
            continue
        figures[name] = {"seconds": seconds, "bps": b.get("bytes_per_second")}
        for key, value in b.items():
            if key not in STANDARD_FIELDS and isinstance(value, (int, float)):
                figures[name + ":" + key] = {"seconds": float(value), "bps": None}
    return figures


def load_references(path):
    figures = {}
    try:
        lines = open(path).read().splitlines()
    except FileNotFoundError:
        return figures
    for line in lines:
        parts = line.split()
        if len(parts) < 2 or line.startswith("#"):
            continue
        try:
            seconds = float(parts[1])
        except ValueError:
            continue
        bps = float(parts[2]) / seconds if len(parts) > 2 and seconds > 0 else None
        figures["ref:" + parts[0]] = {"seconds": seconds, "bps": bps}
    return figures


def main():
    group, bench_json, ref_file, ratios_file = sys.argv[1:5]
    figures = load_benchmarks(bench_json)
    figures.update(load_references(ref_file))
    try:
        lines = [l.split() for l in open(ratios_file).read().splitlines() if l.strip() and not l.startswith("#")]
    except FileNotFoundError:
        lines = []
    failed = False
    for line in lines:
        kind, name = line[0], line[1]
        if kind == "ratio":
            ours, ref = figures.get(line[2]), figures.get(line[3])
            if not ours or not ref:
                print(f"ratio {group}/{name} = missing ({line[2] if not ours else line[3]} not measured)")
                failed = True
                continue
            if ours["bps"] and ref["bps"]:
                value = ours["bps"] / ref["bps"]
            else:
                value = ref["seconds"] / ours["seconds"]
            print(f"ratio {group}/{name} = {value:.3f}")
        elif kind == "figure":
            fig, unit = figures.get(line[2]), line[3]
            if not fig:
                print(f"figure {group}/{name} = missing")
                failed = True
                continue
            if unit == "GB/s":
                value = fig["bps"] / 1e9 if fig["bps"] else float("nan")
            elif unit in ("s", "ms", "us"):
                value = fig["seconds"] / {"s": 1.0, "ms": 1e-3, "us": 1e-6}[unit]
            else:
                value = fig["seconds"]
            print(f"figure {group}/{name} = {value:.3f} {unit}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
