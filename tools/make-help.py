#!/usr/bin/env python3
"""Writes every rendering of the help texts from their one source, help/*.txt.

    tools/make-help.py            # writes what differs, and names it
    tools/make-help.py --check    # changes nothing; fails, naming each file, where one differs

From help/<function>.txt it writes:
  help/<function>.m.in   the MATLAB and Octave help (the build fills in the
                         version: cmake/HelpTexts.cmake, build_mex.m);
  help/Contents.m.in     the folder's summary that `ver` and `help <folder>`
                         show, from each function's summary line;
  python/docstrings.h    the Python module's docstrings, numpydoc form;
  the stub (python/corbisk_skelvane/_corbisk_skelvane.pyi): each function's
                         docstring on its first definition, and each class's,
                         the same text;
  docs/*.md              each block between "<!-- help/<function>.txt: <section> -->"
                         and "<!-- end -->", from that section.

The source: lines "== <section>" or "== <section> matlab|python" start a
section (the second form for one host only); "#" at the start of a line
before the first section is a comment. A line "<< <file>.txt <section>
[host]" takes in that section of another source (help/common.txt holds what
both functions say), with "$function" in it the function's name. Within
the text, {MATLAB words|Python words} chooses each host's words, and
{MATLAB|Python|docs} the docs' too (where they have none, the MATLAB
words). A paragraph whose lines are indented is kept as it is; other
paragraphs are wrapped, and "- " starts a list item. Sections of entries
(parameters, returns, raises, warns) hold "term : type" lines, each
followed by its indented description.
"""

import argparse
import re
import sys
import textwrap
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
HELP = ROOT / "help"
DOCSTRINGS = ROOT / "python" / "docstrings.h"
STUB = ROOT / "python" / "corbisk_skelvane" / "_corbisk_skelvane.pyi"
PACKAGE = "corbisk-skelvane"
WIDTH = 75
ENTRY_SECTIONS = {"parameters", "returns", "raises", "warns"}
KNOWN = {"summary", "calls", "signature", "description", "diagram", "notes", "errors",
         "examples", "see also"} | ENTRY_SECTIONS
ALTERNATIVES = re.compile(r"\{([^{}|]*)\|([^{}|]*)(?:\|([^{}|]*))?\}")


def read_source(path):
    """The sections of one source, in order: (name, host or None, lines)."""
    sections = []
    for number, line in enumerate(path.read_text().split("\n"), 1):
        heading = re.fullmatch(r"== ([a-z ]+?)(?: (matlab|python))?", line)
        if heading:
            sections.append((heading[1], heading[2], []))
        elif sections:
            sections[-1][2].append(line)
        elif line and not line.startswith("#"):
            sys.exit(f"{path}:{number}: text before the first section")
    return [(name, host, trimmed(lines)) for name, host, lines in sections]


def with_inclusions(name, sections, raw):
    """The sections with each line "<< <file>.txt <section> [host]" replaced by
    that section of that source, indented as the line is and "$function" in
    it replaced by this function's name."""
    out = []
    for section, host, lines in sections:
        expanded = []
        for line in lines:
            include = re.fullmatch(r"( *)<< (\w+)\.txt ([a-z ]+?)(?: (matlab|python))?", line)
            if not include:
                expanded.append(line)
                continue
            indent, source, wanted = include[1], include[2], (include[3], include[4])
            found = [text for s, h, text in raw.get(source, []) if (s, h) == wanted]
            if not found:
                sys.exit(f"help/{name}.txt: no section {wanted[0]!r} in help/{source}.txt")
            expanded += [indent + text.replace("$function", name) if text else "" for text in found[0]]
        if section not in KNOWN and any(s in ("calls", "signature") for s, _, _ in sections):
            sys.exit(f"help/{name}.txt: unknown section {section!r}")
        out.append((section, host, expanded))
    return out


def trimmed(lines):
    while lines and not lines[-1].strip():
        lines = lines[:-1]
    while lines and not lines[0].strip():
        lines = lines[1:]
    return lines


def for_host(text, host):
    """The text in one host's words: {MATLAB|Python} or {MATLAB|Python|docs};
    docs take the MATLAB words where they have none of their own."""
    if host == "python":
        return ALTERNATIVES.sub(lambda m: m[2], text)
    if host == "docs":
        return ALTERNATIVES.sub(lambda m: m[1] if m[3] is None else m[3], text)
    return ALTERNATIVES.sub(lambda m: m[1], text)


def sections_for(sections, host):
    """The sections one host shows, in its words."""
    return [(name, for_host("\n".join(lines), host).split("\n")) for name, only, lines in sections
            if only in (None, host)]


def text_of(sections, name):
    return [line for section, lines in sections if section == name for line in lines + [""]][:-1]


def paragraphs(lines):
    block = []
    for line in lines + [""]:
        if line.strip():
            block.append(line)
        elif block:
            yield block
            block = []


def unbreakable(text):
    """Spaces inside [] and inside () of short words held together: no line
    breaks within pose[:3, :3] or (K, 4, 4)."""
    hold = lambda match: match[0].replace(" ", "\u00a0")
    text = re.sub(r"\[[^\[\]]*\]", hold, text)
    return re.sub(r"\((?:[^()\s]{1,3}\s)*[^()\s]{0,3}\)", hold, text)


def wrap(text, width, **options):
    lines = textwrap.wrap(unbreakable(text), width, break_long_words=False, break_on_hyphens=False, **options)
    return [line.replace("\u00a0", " ") for line in lines]


def wrapped(lines, width, indent=""):
    """Lines wrapped to width, each with indent; indented paragraphs as they are."""
    out = []
    for block in paragraphs(lines):
        if out:
            out.append("")
        if block[0].startswith(" "):
            out += [indent + line for line in block]
            continue
        items = [[]]
        for line in block:
            if line.startswith("- ") and items[-1]:
                items.append([])
            items[-1].append(line.strip())
        for item in items:
            text = " ".join(item)
            hanging = "  " if text.startswith("- ") else ""
            out += wrap(text, width, initial_indent=indent, subsequent_indent=indent + hanging)
    return out


def entries(lines):
    """(term, type, description lines) of an entries section."""
    found = []
    for line in lines:
        if line and not line.startswith(" "):
            term, _, kind = line.partition(" : ")
            found.append((term.strip(), kind.strip(), []))
        elif found:
            found[-1][2].append(line[4:] if line.startswith("    ") else line.strip())
    return [(term, kind, trimmed(description)) for term, kind, description in found]


# MATLAB and Octave: the first comment block of the .m file, shown by `help`.
def matlab_help(name, sections):
    s = sections_for(sections, "matlab")
    summary = " ".join(text_of(s, "summary"))
    body = [f"{name.upper()}  {summary}", f"  {PACKAGE} version @PROJECT_VERSION@", ""]
    body += ["  " + line for line in text_of(s, "calls")] + [""]
    body += wrapped(text_of(s, "description"), WIDTH, "  ") + [""]
    diagram = text_of(s, "diagram")
    if diagram:
        body += ["  " + line for line in diagram] + [""]
    for section, heading in (("parameters", "Inputs"), ("returns", "Outputs")):
        found = entries(text_of(s, section))
        if not found:
            continue
        body.append(f"  {heading}:")
        # Names that share a description ("POSEA, POSEB") stand one above
        # the other.
        column = max(len(part) for term, _, _ in found for part in term.split(", ")) + 2
        for term, kind, description in found:
            text = (kind + ". " if kind else "") + " ".join(line.strip() for line in description)
            lines = wrap(text, WIDTH - 4 - column)
            names = term.split(", ")
            lines += [""] * (len(names) - len(lines))
            names += [""] * (len(lines) - len(names))
            body += [f"    {name.ljust(column)}{line}" for name, line in zip(names, lines)]
        body.append("")
    for section in ("notes", "errors"):
        if text_of(s, section):
            body += wrapped(text_of(s, section), WIDTH, "  ") + [""]
    examples = text_of(s, "examples")
    if examples:
        body += ["  Example:"] + ["    " + line if line else "" for line in examples] + [""]
    also = " ".join(text_of(s, "see also"))
    if also:
        body.append(f"  See also {also}.")
    lines = [line.rstrip() for line in trimmed(body)]
    return "".join(("% " + line if line else "%") + "\n" for line in lines)


def contents(summaries):
    column = max(len(name) for name in summaries) + 1
    lines = [f"% {PACKAGE}: poses compared by their effect on a set of 3D points",
             "% Version @PROJECT_VERSION@", "%", "% Functions"]
    lines += [f"%   {name.ljust(column)}- {summary}" for name, summary in summaries.items()]
    return "\n".join(lines) + "\n"


# Python: numpydoc sections.
def python_docstring(sections):
    s = sections_for(sections, "python")
    body = []
    signature = " ".join(text_of(s, "signature"))
    if signature:
        # CPython reads a docstring's first lines "name(...)\n--\n\n" as its
        # __text_signature__.
        body += [signature, "--", ""]
    body += [" ".join(text_of(s, "summary")), ""]
    description = text_of(s, "description")
    if description:
        body += wrapped(description, WIDTH) + [""]
    diagram = text_of(s, "diagram")
    if diagram:
        body += diagram + [""]
    for section in ("parameters", "returns", "raises", "warns"):
        found = entries(text_of(s, section))
        if not found:
            continue
        heading = section.capitalize()
        body += [heading, "-" * len(heading)]
        for term, kind, description in found:
            body.append(f"{term} : {kind}" if kind else term)
            body += wrapped(description, WIDTH - 4, "    ")
        body.append("")
    also = " ".join(text_of(s, "see also"))
    if also:
        body += ["See Also", "--------", also, ""]
    for section, heading in (("notes", "Notes"), ("examples", "Examples")):
        text = text_of(s, section)
        if text:
            body += [heading, "-" * len(heading)]
            body += (wrapped(text, WIDTH) if section == "notes" else text) + [""]
    return "\n".join(line.rstrip() for line in trimmed(body))


def c_literal(name, text):
    lines = text.split("\n")
    quoted = [line.replace("\\", "\\\\").replace('"', '\\"') for line in lines]
    body = "".join(f'    "{line}\\n"\n' for line in quoted[:-1]) + f'    "{quoted[-1]}"'
    return f"inline constexpr const char* {name} =\n{body};\n"


def stub_with(docstrings):
    """The stub with each function's first definition, and each class,
    carrying its docstring."""
    import ast
    source = STUB.read_text().split("\n")
    first = {}
    for node in ast.parse("\n".join(source)).body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)) and node.name not in first:
            first[node.name] = node
    missing = set(docstrings) - set(first)
    if missing:
        sys.exit(f"{STUB}: no definition of {', '.join(sorted(missing))}")
    # From the end, so that the line numbers before each edit stay right.
    for name, node in sorted(first.items(), key=lambda item: -item[1].lineno):
        if name not in docstrings:
            continue
        doc = node.body[0]
        if not (isinstance(doc, ast.Expr) and isinstance(doc.value, ast.Constant)):
            sys.exit(f"{STUB}:{node.lineno}: {name} has no docstring to replace")
        text = docstrings[name].split("\n--\n\n", 1)[-1]
        indent = " " * doc.col_offset
        lines = text.split("\n")
        opening = 'r"""' if "\\" in text else '"""'
        literal = [indent + opening + lines[0]] + [indent + line if line else "" for line in lines[1:]]
        source[doc.lineno - 1:doc.end_lineno] = literal + [indent + '"""']
    return "\n".join(source)


def docs_with(page, sources):
    """The page with each marked block made again from its section."""
    text = page.read_text()

    def block(match):
        name, section = match[1], match[2]
        if name not in sources:
            sys.exit(f"{page}: no help/{name}.txt")
        lines = text_of(sections_for(sources[name], "docs"), section)
        if not lines:
            sys.exit(f"{page}: help/{name}.txt has no section {section!r}")
        rendered = "```\n" + "\n".join(lines) + "\n```" if section == "diagram" else "\n".join(wrapped(lines, WIDTH))
        return f"{match[0].split(chr(10))[0]}\n{rendered}\n<!-- end -->"

    return re.sub(r"<!-- help/(\w+)\.txt: ([a-z ]+) -->\n.*?<!-- end -->", block, text, flags=re.S)


def renderings():
    """Every file the sources make, and its text."""
    raw = {path.stem: read_source(path) for path in sorted(HELP.glob("*.txt"))}
    sources = {name: with_inclusions(name, sections, raw) for name, sections in raw.items()}
    files = {}
    summaries = {}
    docstrings = {}
    for name, sections in sources.items():
        if any(host in (None, "matlab") and section == "calls" for section, host, _ in sections):
            files[HELP / f"{name}.m.in"] = matlab_help(name, sections)
            summaries[name] = " ".join(text_of(sections_for(sections, "matlab"), "summary"))
        if any(host in (None, "python") and section in ("signature", "summary") for section, host, _ in sections):
            docstrings[name] = python_docstring(sections)
    files[HELP / "Contents.m.in"] = contents(summaries)
    header = ["// Written by tools/make-help.py from help/*.txt: edit those, then run it.", "#pragma once", ""]
    header += [c_literal("k" + "".join(part[:1].upper() + part[1:] for part in name.split("_")) + "Doc", text)
               for name, text in docstrings.items()]
    files[DOCSTRINGS] = "\n".join(header)
    files[STUB] = stub_with(docstrings)
    for page in sorted((ROOT / "docs").glob("*.md")):
        files[page] = docs_with(page, sources)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true", help="change nothing; fail where a file differs")
    check = parser.parse_args().check
    stale = []
    for path, text in renderings().items():
        if path.exists() and path.read_text() == text:
            continue
        stale.append(path.relative_to(ROOT))
        if not check:
            path.write_text(text)
    if check and stale:
        sys.exit("Not made from help/*.txt as it is now (run tools/make-help.py): "
                 + ", ".join(map(str, stale)))
    for path in stale:
        print(f"wrote {path}")


if __name__ == "__main__":
    main()
