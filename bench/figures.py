"""Publishes one run of the benchmark: copies what `sh tools/bench.sh` left in
build/bench-results/<arch>/ into bench/results/<arch>/ (in place of what was
there) and writes bench/results/README.md, the run's figures with its date,
load and command, from those files alone.

Usage: python3 bench/figures.py [RESULTS-FOLDER]   (default: build/bench-results)
"""

import csv
import os
import shutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PUBLISHED = os.path.join(ROOT, "bench", "results")
ARCHITECTURES = ("i686", "x86_64")
FILES = ("VLBench.csv", "VLBench.txt", "run.txt", "enumeration.png")


def read_run(folder):
    with open(os.path.join(folder, "run.txt")) as facts:
        run = dict(line.rstrip("\n").split("=", 1) for line in facts if "=" in line)
    with open(os.path.join(folder, "VLBench.csv"), newline="") as table:
        run["rows"] = list(csv.DictReader(table))
    with open(os.path.join(folder, "VLBench.txt")) as printed:
        lines = printed.read().splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith("Targets:")), len(lines))
    end = next((i for i in range(start, len(lines)) if " not met." in lines[i]), len(lines) - 1)
    run["verdicts"] = lines[start:end + 1]
    return run


def figure(value):
    number = float(value)
    if number >= 1000:
        return "{:,.0f}".format(number)
    return "{:.1f}".format(number)


def table(runs, unit, heading, sides=("ours", "platform")):
    keys = []
    for run in runs.values():
        for row in run["rows"]:
            key = (row["benchmark"], row["n"])
            if row["unit"] == unit and key not in keys:
                keys.append(key)
    if not keys:
        return []
    several = {name for name, n in keys if sum(1 for other, _ in keys if other == name) > 1}
    header = "| %s | n |" % heading + "".join(
        " %s %s | %s | ratio |" % ((arch,) + sides) for arch in runs)
    lines = [header, "|---|---:|" + "---:|---:|---:|" * len(runs)]
    for name, n in keys:
        cells = ""
        for run in runs.values():
            row = next((r for r in run["rows"] if (r["benchmark"], r["n"]) == (name, n)), None)
            cells += (" %s | %s | %s |" % (figure(row["ours"]), figure(row["platform"]),
                                           "{:.2f}".format(float(row["ratio"])))
                      if row else " | | |")
        shown_n = "{:,}".format(int(n)) if name in several or n != "1" else ""
        lines.append("| %s | %s |%s" % (name, shown_n, cells))
    return lines


def memory(runs):
    lines = ["| Calls | n |" + "".join(" %s KB before | after |" % arch for arch in runs),
             "|---|---:|" + "---:|---:|" * len(runs)]
    names = []
    for run in runs.values():
        names += [(r["benchmark"], r["n"]) for r in run["rows"]
                  if r["unit"] == "KB after / KB before" and (r["benchmark"], r["n"]) not in names]
    for name, n in names:
        cells = ""
        for run in runs.values():
            row = next((r for r in run["rows"] if (r["benchmark"], r["n"]) == (name, n)), None)
            cells += (" %s | %s |" % (figure(row["platform"]), figure(row["ours"]))
                      if row else " | |")
        lines.append("| %s | %s |%s" % (name[len("memory: "):], "{:,}".format(int(n)), cells))
    return lines if names else []


def minutes(seconds):
    seconds = int(seconds)
    return "%d min %02d s" % (seconds // 60, seconds % 60)


def readme(runs):
    first = next(iter(runs.values()))
    out = ["# Benchmark figures", "",
           "Written by `python3 bench/figures.py` from the run below, whose files lie beside it "
           "(`<arch>/VLBench.txt` is what the benchmark printed, `<arch>/VLBench.csv` its rows, "
           "`<arch>/enumeration.png` the plot). Do not edit it by hand: run the benchmark, then "
           "that script. What the benchmark compares and why some bounds lie above the target: "
           "[docs/benchmark.md](../../docs/benchmark.md).", "",
           "## The run", "",
           "| | " + " | ".join(runs) + " |", "|---|" + "---|" * len(runs)]
    for label, key in (("command", "command"), ("started", "started"), ("ended", "ended"),
                       ("load average before (1, 5, 15 min)", "load_before"),
                       ("load average after", "load_after")):
        out.append("| %s | %s |" % (label, " | ".join(
            "`%s`" % run[key] if key == "command" else run[key] for run in runs.values())))
    out.append("| took | %s |" % " | ".join(minutes(run["seconds"]) for run in runs.values()))
    out += ["", "Machine: %s, %s CPUs, %s, %s. It is shared with other builds and test runs, so "
            "the absolute figures vary between rows and between the architectures; only the "
            "ratios, each taken from interleaved rounds of the same minutes, compare." % (
                first["cpu"], first["cpus"], first["kernel"], first["wine"]), ""]
    out += ["## Calls against the platform's sequence", "",
            "Medians in microseconds per call; the ratio is ours divided by the platform's. The "
            "sequence each row is compared with is named in the verdicts below.", ""]
    out += table(runs, "us per call", "Function")
    floors = table(runs, "us per call (floor row)", "Calls", ("first", "second"))
    if floors:
        out += ["", "## Floors", "",
                "The platform's own calls against each other, with no target: each shows the "
                "least ratio that the platform allows a target above, as its verdict line below "
                "works out.", ""] + floors
    enumeration = table(runs, "us per component", "Enumeration with friendly names, per component")
    if enumeration:
        out += ["", "## Enumeration against Media Foundation's", "",
                "Microseconds per component: `VLEnumComponents` twice and "
                "`VLGetComponentFriendlyName` for each, against `MFTEnum` and `MFTGetInfo` over "
                "as many registered audio encoders.", ""] + enumeration
    committed = memory(runs)
    if committed:
        out += ["", "## Memory", "", "The process's committed kilobytes (`PagefileUsage`) before "
                "and after n calls.", ""] + committed
    out += ["", "## Verdicts", ""]
    for arch, run in runs.items():
        out += ["%s:" % arch, "", "```"] + run["verdicts"] + ["```", ""]
    return "\n".join(out).rstrip("\n") + "\n"


def main():
    arguments = sys.argv[1:]
    if arguments[:1] in (["--help"], ["-h"]):
        print(__doc__.strip())
        return 0
    if len(arguments) > 1 or (arguments and arguments[0].startswith("-")):
        print("figures.py: unknown argument %s (see python3 bench/figures.py --help)"
              % arguments[-1], file=sys.stderr)
        return 2
    source = arguments[0] if arguments else os.path.join(ROOT, "build", "bench-results")
    runs = {}
    for arch in ARCHITECTURES:
        folder = os.path.join(source, arch)
        if os.path.isfile(os.path.join(folder, "run.txt")):
            runs[arch] = read_run(folder)
    if not runs:
        print("figures.py: no run in %s (run sh tools/bench.sh first)" % source, file=sys.stderr)
        return 1
    for arch in runs:
        target = os.path.join(PUBLISHED, arch)
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        for name in FILES:
            if os.path.isfile(os.path.join(source, arch, name)):
                shutil.copy(os.path.join(source, arch, name), target)
    with open(os.path.join(PUBLISHED, "README.md"), "w") as out:
        out.write(readme(runs))
    print("Published %s into %s" % (", ".join(runs), PUBLISHED))
    return 0


if __name__ == "__main__":
    sys.exit(main())
