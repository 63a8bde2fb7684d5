"""The headline of docs/performance.md from one run of ./run-benchmarks.sh:

    python3 bench/headline.py bench/results/<cpu>.txt

reads the run's own figures from its raw file and writes, for that CPU, the
headline table into docs/performance.md (between "<!-- headline <cpu> -->"
and "<!-- end headline <cpu> -->", added before "<!-- end headlines -->" the
first time) and the plot of time per point against N beside the raw file
(<cpu>.png, by gnuplot). run-benchmarks.sh runs it at its end.
"""

import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PAGE = ROOT / "docs" / "performance.md"
KERNELS = ("corbisk", "skelvane")


def number(pattern, text, what):
    found = re.search(pattern, text, flags=re.M)
    if not found:
        sys.exit(f"the run has no {what} (/{pattern}/)")
    return float(found[1])


def section(text, start, end=None):
    """The run's text from the line that starts with start to the one that
    starts with end."""
    at = text.find(start)
    if at < 0:
        sys.exit(f"the run has no part {start!r}")
    stop = text.find(end, at + len(start)) if end else -1
    return text[at:stop if stop >= 0 else len(text)]


def figures(run):
    octave = section(run, "In Octave (median of", "In Octave, each call on fresh memory")
    python = section(run, "In Python (")
    row = lambda label, text: number(rf"^\| {re.escape(label)} \| ([0-9.]+) \|", text, label)
    out = {}
    for k in KERNELS:
        stack_row = re.search(r"^\| 100000 \| 64 \|(.*)$", run, flags=re.M)
        cells = [c.strip() for c in stack_row[1].split("|")] if stack_row else []
        if len(cells) < 12:
            sys.exit("the run has no stack table row for N = 100000, K = 64")
        python_kernel = section(python, f"{k}, N = ")
        python_stack = section(section(python, "A stack of K = "), f"  {k}:")
        out[k] = {
            "octave": row(f"{k}: vectorised Octave / .oct", octave),
            "numpy": number(r"^  module, C order +[0-9.]+ +([0-9.]+)", python_kernel, f"{k}'s NumPy ratio"),
            "floor": number(rf"^Goals for {k}, default threads: N = 1e6 ([0-9.]+) times", run, f"{k}'s floor ratio"),
            "octave_stack": row(f"{k}: loop of vectorised Octave / one stacked .oct call", octave),
            "numpy_stack": number(r"^    NumPy over the stack +[0-9.]+ +([0-9.]+)", python_stack, f"{k}'s NumPy stack"),
            "loop_stack": row(f"{k}: loop of K .oct calls / one stacked .oct call", octave),
            "stack_floor": float(cells[3 if k == "corbisk" else 9]),
            "stack_floor_back_to_back": float(cells[5 if k == "corbisk" else 11]),
            "one_point_oct": row(f"{k} 1 point: .oct / empty .oct", octave),
            "one_point_python": number(rf"^  {k}: [0-9]+ ns a call, ([0-9.]+) x the empty", python, f"{k}'s one point"),
        }
    return out


def sweep(run):
    """{(form, kernel): [(N, ns per point)]}, and the sum floor's points."""
    series = {}
    for form, kernel, n, ns in re.findall(r"^sweep (\S+) (\S+) (\d+) (\S+)$", run, flags=re.M):
        series.setdefault((form, kernel), []).append((int(n), float(ns)))
    heading = re.search(r"^corbisk, \S+ path, with distances, median of the repetitions.*$", run, flags=re.M)
    if not heading:
        sys.exit("the run has no thread table of medians")
    table = run[heading.end():].split("\n\n", 2)[1]
    floor = [(int(n), float(ns)) for n, ns in re.findall(r"^\| (\d+) \| ([0-9.]+) \|", table, flags=re.M)]
    return series, floor


def plot(run, image, title):
    series, floor = sweep(run)
    forms = [("oct", "the .oct call"), ("vectorised-octave", "vectorised Octave"),
             ("module", "the Python module"), ("numpy", "NumPy formulas")]
    script = [f"set terminal pngcairo size 1000,420 font 'sans,10'", f"set output '{image}'",
              "set logscale xy", "set format x '10^{%T}'", "set format y '10^{%T}'", "set grid",
              "set xlabel 'points N'", "set ylabel 'ns per point'", "set key top right",
              "set multiplot layout 1,2 title '" + title.replace("'", "") + "'"]
    for kernel in KERNELS:
        blocks, plots = [], []
        for i, (form, label) in enumerate(forms + [("floor", "in-order floor")]):
            points = floor if form == "floor" else series.get((form, kernel), [])
            if not points:
                sys.exit(f"the run has no sweep of {form} {kernel}")
            name = f"$d{kernel}{i}"
            blocks += [f"{name} << EOD"] + [f"{n} {ns}" for n, ns in points] + ["EOD"]
            style = "lines dashtype 2 lc 'black'" if form == "floor" else "linespoints pt 7 ps 0.6"
            plots.append(f"{name} using 1:2 with {style} title '{label}'")
        script += blocks + [f"set title '{kernel}, both outputs'", "plot " + ", ".join(plots)]
    script.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True, check=True)


def table(figures_of, heading, machine, raw, image):
    f = lambda key, digits=0: " | ".join(f"{figures_of[k][key]:.{digits}f}" for k in KERNELS)
    lines = [
        f"{heading}. Made by `./run-benchmarks.sh` from its raw run,"
        f" [bench/results/{raw.name}](../bench/results/{raw.name}):",
        "",
        "| | corbisk | skelvane |",
        "|---|---|---|",
        f"| **one pose, 10^6 points**: vectorised Octave / the `.oct` call | {f('octave')} |",
        f"| NumPy formulas / the module | {f('numpy')} |",
        f"| the kernel's call, default threads / the in-order floor | {f('floor', 2)} |",
        f"| **a stack of 64 poses, 10^5 points**, mean only: loop of vectorised Octave / one stacked `.oct` call | {f('octave_stack')} |",
        f"| NumPy over the stack / one stacked module call | {f('numpy_stack')} |",
        f"| loop of 64 `.oct` calls / one stacked `.oct` call | {f('loop_stack', 1)} |",
        f"| the stacked call / its floor (back to back) | "
        + " | ".join(f"{figures_of[k]['stack_floor']:.2f} ({figures_of[k]['stack_floor_back_to_back']:.2f})" for k in KERNELS) + " |",
        f"| **one point**: the `.oct` call / an empty `.oct` call | {f('one_point_oct', 2)} |",
        f"| the module / an empty function of the same binding | {f('one_point_python', 2)} |",
        "",
        f"![Time per point against N of each call, corbisk and skelvane, on {machine}](../bench/results/{image.name})",
    ]
    return "\n".join(lines)


def machine_of(run):
    """"AMD EPYC, family 26 model 2, 15 cores" and the run's own line after
    "Run:" (its date and the cores of its threaded parts; the commit and the
    load stay in the raw file), from the raw file's first lines."""
    machine = re.search(r"^Machine: (.*?) \(\S+ (family \S+ model \S+)[^)]*\), (\d+ cores?);", run, flags=re.M) \
        or re.search(r"^Machine: (.*?) \((.*?)\), (\d+ cores?);", run, flags=re.M)
    when = re.search(r"^Run: ([^,]*),.*?(threaded parts on [^,]*)", run, flags=re.M)
    if not machine or not when:
        sys.exit("the run has no Machine: or Run: line")
    note = re.search(r"^Note: (.*)$", run, flags=re.M)
    return f"{machine[1]}, {machine[2]}, {machine[3]}", f"{when[1]}, {when[2]}", note[1] if note else None


def main():
    raw = Path(sys.argv[1]).resolve()
    run = raw.read_text()
    slug = raw.stem
    machine, when, note = machine_of(run)
    image = raw.with_suffix(".png")
    plot(run, image, machine)
    heading = f"**{machine}** (`lscpu`), {when}" + (f". {note[0].upper()}{note[1:]}" if note else "")
    block = table(figures(run), heading, machine, raw, image)
    page = PAGE.read_text()
    start, end = f"<!-- headline {slug} -->", f"<!-- end headline {slug} -->"
    marked = f"{start}\n{block}\n{end}"
    if start in page:
        page = re.sub(re.escape(start) + ".*?" + re.escape(end), lambda m: marked, page, flags=re.S)
    elif "<!-- end headlines -->" in page:
        page = page.replace("<!-- end headlines -->", marked + "\n\n<!-- end headlines -->")
    else:
        sys.exit(f"{PAGE} has no <!-- end headlines --> to put the table before")
    PAGE.write_text(page)
    print(f"{PAGE.relative_to(ROOT)}: the headline of {slug}; {image.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
