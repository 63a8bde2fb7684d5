"""CITATION.cff cites the newest release that CHANGELOG.md records, and has
what the Citation File Format 1.2.0 requires of it.

    check_citation.py <source folder>
"""

import re
import sys
from pathlib import Path


def main():
    root = Path(sys.argv[1])
    citation = (root / "CITATION.cff").read_text()
    fields = dict(re.findall(r'^([a-z-]+): "?([^"\n]*)"?$', citation, flags=re.M))
    problems = [f"no {key}" for key in ("cff-version", "message", "title", "version", "date-released", "license")
                if not fields.get(key)]
    if not re.search(r"^authors:\n  - name: \S", citation, flags=re.M):
        problems.append("no authors")
    if fields.get("cff-version") != "1.2.0":
        problems.append(f"cff-version {fields.get('cff-version')}, not 1.2.0")
    released = re.search(r"^## \[(\d+\.\d+\.\d+)\] - (\d{4}-\d\d-\d\d)$", (root / "CHANGELOG.md").read_text(),
                         flags=re.M)
    if not released:
        problems.append("CHANGELOG.md names no release")
    elif (fields.get("version"), fields.get("date-released")) != released.groups():
        problems.append(f"cites {fields.get('version')} of {fields.get('date-released')}, but the newest release "
                        f"in CHANGELOG.md is {released[1]} of {released[2]}")
    if problems:
        sys.exit("CITATION.cff: " + "; ".join(problems))


if __name__ == "__main__":
    main()
