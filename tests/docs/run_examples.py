"""Runs the examples of Markdown pages as they are written, against the built
plug-ins or module, and checks the values they state.

    run_examples.py octave <plugin folder> <page>... -- <octave command>...
    run_examples.py python <page>...

octave: each ```matlab block runs in one Octave process with the folder on
the path, line after line as written; a comment that states values,
"% m = 5, d = [5; 5]" (after the code on its line or on a line of its own,
prose after a colon allowed), is checked with isequal right after its line.
python: each ```python block is a doctest, run with its own imports only.
A page without such blocks fails: the examples the test is for are gone.
"""

import doctest
import re
import subprocess
import sys
import tempfile
from pathlib import Path


def blocks(page, language):
    text = Path(page).read_text()
    return [(text[:m.start()].count("\n") + 2, m[1])
            for m in re.finditer(rf"^```{language}\n(.*?)^```$", text, flags=re.S | re.M)]


def split_top(text, separator):
    """text split at separator where no bracket is open."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        depth += c in "([{"
        depth -= c in ")]}"
        if depth == 0 and text.startswith(separator, i):
            parts.append(text[start:i])
            start = i + len(separator)
    return parts + [text[start:]]


def claims(comment):
    """The (name, value) pairs a comment states, or none where it is prose."""
    stated = split_top(comment.strip(), ": ")[0]
    pairs = [re.fullmatch(r"([A-Za-z]\w*) = (.+)", part.strip()) for part in split_top(stated, ", ")]
    return [(m[1], m[2]) for m in pairs] if pairs and all(pairs) else []


def octave_program(page, line, code):
    out = []
    for offset, text in enumerate(code.rstrip("\n").split("\n")):
        out.append(text)
        comment = text.partition("%")[2] if "%" in text else ""
        for name, value in claims(comment):
            where = f"{page}:{line + offset}"
            out.append(f"if ~isequal({name}, {value}), error('{where}: {name} is %s, not {value}', "
                       f"mat2str({name})); end")
    return "\n".join(out)


def run_octave(folder, pages, command):
    found = 0
    for page in pages:
        for line, code in blocks(page, "matlab"):
            found += 1
            with tempfile.TemporaryDirectory() as scratch:
                script = Path(scratch) / "page_block.m"
                script.write_text(octave_program(page, line, code) + "\n")
                result = subprocess.run(command + ["--eval", f"addpath('{folder}'); run('{script}')"],
                                        cwd=scratch)
            if result.returncode:
                sys.exit(f"{page}:{line}: the example fails")
            print(f"{page}:{line}: ran, stated values hold")
    return found


def run_python(pages):
    found = 0
    for page in pages:
        for line, code in blocks(page, "python"):
            found += 1
            test = doctest.DocTestParser().get_doctest(code, {}, page, page, line)
            runner = doctest.DocTestRunner()
            runner.run(test)
            if runner.failures or not test.examples:
                sys.exit(f"{page}:{line}: the example fails")
            print(f"{page}:{line}: {len(test.examples)} lines ran as written")
    return found


def main():
    host, rest = sys.argv[1], sys.argv[2:]
    if host == "octave":
        cut = rest.index("--")
        found = run_octave(rest[0], rest[1:cut], rest[cut + 1:])
    else:
        found = run_python(rest)
    if not found:
        sys.exit(f"no {host} examples in {', '.join(rest)}")


if __name__ == "__main__":
    main()
