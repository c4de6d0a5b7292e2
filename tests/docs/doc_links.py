"""The README and docs/ point at what exists: every relative link reaches a file (and its heading,
when it names one), every repository path and source file they quote in backticks is there, so is
every folder of the README's map of the tree, and the test command that .ci/run runs is the
README's."""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# A quoted path that starts in one of the repository's top-level folders must be there; a quoted
# source file may also be named from inside its folder (`gtk_print.cpp`, `manager/window.cpp`).
# A path with a placeholder (`<arch>`, `*`, `{id}`) names no one file.
TOP = {p.name for p in ROOT.iterdir() if p.is_dir() and not p.name.startswith(("build", ".git"))}
SOURCE = (".c", ".cpp", ".h", ".py", ".js", ".ts", ".cmake")
PLACEHOLDER = re.compile(r"[<>*{}|]")
FILES = [p.relative_to(ROOT).as_posix() for top in TOP for p in (ROOT / top).rglob("*")]


def anchor(heading):
    """The anchor a Markdown renderer gives a heading."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def headings(doc):
    return {anchor(m.group(1)) for m in re.finditer(r"^#+ (.*)$", doc.read_text(), re.M)}


def problems(doc):
    text = doc.read_text()
    prose = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    for target in re.findall(r"\]\(([^)\s]+)\)", prose):
        if re.match(r"[a-z][a-z0-9+.-]*:", target):
            continue
        path, _, fragment = target.partition("#")
        dest = (doc.parent / path).resolve() if path else doc
        if not dest.exists():
            yield f"link {target}: no such file"
        elif fragment and dest.suffix == ".md" and fragment not in headings(dest):
            yield f"link {target}: no such heading"
    for quoted in re.findall(r"`([^`\s]+)`", prose):
        path = quoted.rstrip(".,;:")
        if PLACEHOLDER.search(path) or path.startswith(("/", "~", "$", "./", "../")):
            continue
        if path.split("/")[0] in TOP and "/" in path:
            if not (ROOT / path).exists():
                yield f"`{quoted}`: no such path"
        elif path.endswith(SOURCE) and not any(f == path or f.endswith("/" + path) for f in FILES):
            yield f"`{quoted}`: no such source file"


def map_problems(readme):
    """The folders of the map: a line that starts with a path, or is indented under one."""
    block = re.search(r"^## Architecture$.*?^```\n(.*?)^```", readme.read_text(), re.S | re.M)
    if not block:
        yield "no map of the tree under Architecture"
        return
    parent = ""
    for line in block.group(1).splitlines():
        m = re.match(r"( {2})?(\S+/)(?: |$)", line)
        if not m:
            continue
        indent, folder = m.groups()
        path = parent + folder if indent else folder
        if not indent:
            parent = folder
        if not (ROOT / path).is_dir():
            yield f"map of the tree: {path}: no such folder"


def main():
    docs = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
    found = [f"{doc.relative_to(ROOT)}: {p}" for doc in docs for p in problems(doc)]
    found += [f"README.md: {p}" for p in map_problems(ROOT / "README.md")]
    ci = (ROOT / ".ci" / "run").read_text().strip().splitlines()[-1]
    if not re.search(rf"^{re.escape(ci)}\b", (ROOT / "README.md").read_text(), re.M):
        found.append(f"README.md: does not give .ci/run's test command `{ci}`")
    print("\n".join(found) or f"{len(docs)} documents: every link and quoted path resolves")
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
