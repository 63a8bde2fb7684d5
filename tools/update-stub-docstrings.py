#!/usr/bin/env python3
"""Copies the compiled module's docstrings into its stubs.

    PYTHONPATH=build/python /usr/bin/python3 tools/update-stub-docstrings.py

rewrites, in python/corbisk_skelvane/_corbisk_skelvane.pyi, the docstring
of each function's first definition, and of each class, with the docstring
of the module that Python imports (without pybind11's signature line), so
that editors show the module's own text. The Python package tests fail while the two differ; run
this after a docstring in python/module.cpp changes and the module is built.
"""

import ast
import sys
from pathlib import Path

import corbisk_skelvane

STUB = Path(__file__).resolve().parent.parent / "python" / "corbisk_skelvane" / "_corbisk_skelvane.pyi"


def literal(text, indent):
    """The docstring as the stub writes it: indented, raw where it holds a
    backslash."""
    lines = text.strip("\n").split("\n")
    if '"""' in text or (text.endswith("\\")):
        sys.exit(f"{text[:40]!r}...: a docstring the stub cannot hold as written")
    opening = 'r"""' if "\\" in text else '"""'
    body = [indent + opening + lines[0]] + [indent + line if line else "" for line in lines[1:]]
    return body + [indent + '"""']


def main():
    source = STUB.read_text().split("\n")
    first = {}
    for node in ast.parse("\n".join(source)).body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)) and node.name not in first:
            first[node.name] = node
    # From the end, so that the line numbers before each edit stay right.
    for name, node in sorted(first.items(), key=lambda item: -item[1].lineno):
        doc = node.body[0]
        if not (isinstance(doc, ast.Expr) and isinstance(doc.value, ast.Constant)):
            sys.exit(f"{STUB}:{node.lineno}: {name} has no docstring to replace")
        thing = getattr(corbisk_skelvane, name)
        # pybind11 writes a signature line at the head of a docstring where
        # the function carries no text signature of its own.
        if isinstance(node, ast.ClassDef) or thing.__text_signature__:
            text = thing.__doc__
        else:
            text = thing.__doc__.split("\n", 2)[2]
        indent = " " * doc.col_offset
        source[doc.lineno - 1:doc.end_lineno] = literal(text, indent)
    STUB.write_text("\n".join(source))
    print(f"{STUB}: docstrings of {', '.join(sorted(first))} from {corbisk_skelvane.__file__}")


if __name__ == "__main__":
    main()
