#!/usr/bin/env python3
"""Fails when a page or a header's comment names a project path or a source file that is not in the tree.

Usage: check_doc_paths.py <project root> <page>...

Pages: a backticked name that starts with one of the project's top-level entries is a project path and must
exist as named. Every other file name with a source ending (`.h`, `.cpp`, `.py`, `.sh`), backticked or not, in
a page, and every such name in the comments of the headers under `src/`, must exist somewhere in the tree: a bare
`foo.h` as a file of that name in any folder, a partial path `model/foo.h` as the end of a path.
Brace lists (`a.{h,cpp}`) are expanded; names with placeholders or wildcards (`<folder>`, `*_test.cpp`) are
skipped, and so are names that stand for files of no folder of ours (system headers in angle brackets).
"""
import itertools
import os
import re
import sys

TOP_LEVEL = ("src/", "tests/", "bench/", "scripts/", "docs/", "cmake/", "tools/", "fuzz/", ".ci/",
             "README.md", "CMakeLists.txt")
TREE = ("src", "tests", "bench", "scripts", "docs", "cmake", "tools", "fuzz", ".ci")
SOURCE_NAME = re.compile(r"(?<![\w./<*-])((?:[\w.-]+/)*[\w-]+(?:\.\{[\w,]+\}|\.(?:h|cpp|py|sh)))(?![\w/])")
WILDCARDS = "<>*?$"


def expand_braces(name):
    parts = re.split(r"\{([^{}]*)\}", name)
    choices = [[p] if i % 2 == 0 else p.split(",") for i, p in enumerate(parts)]
    return ["".join(c) for c in itertools.product(*choices)]


def named_paths(text):
    """Backticked names that start with a top-level entry: paths from the project root."""
    for token in re.findall(r"`([^`\n]+)`", text):
        token = token.strip()
        if " " in token or not token.startswith(TOP_LEVEL):
            continue
        if any(c in token for c in WILDCARDS):
            continue
        yield from expand_braces(token)


def named_files(text):
    """File names with a source ending anywhere in the text, except system headers `<...>`."""
    text = re.sub(r"<[\w./]+\.h>", "", text)
    for match in SOURCE_NAME.finditer(text):
        name = match.group(1)
        if name.startswith(TOP_LEVEL) or any(c in name for c in WILDCARDS):
            continue
        for expanded in expand_braces(name):
            if re.search(r"\.(h|cpp|py|sh)$", expanded):
                yield expanded


def tree_files(root):
    """Every file of the tree as a path relative to the root, with '/'."""
    files = []
    for top in TREE:
        for directory, _, names in os.walk(os.path.join(root, top)):
            rel = os.path.relpath(directory, root).replace(os.sep, "/")
            files.extend(f"{rel}/{name}" for name in names)
    # Generated headers are named by the template they come from.
    return files + [f[:-3] for f in files if f.endswith(".h.in")]


def exists_somewhere(name, files):
    return any(f == name or f.endswith("/" + name) for f in files)


def comments(text):
    return "\n".join(re.findall(r"//[^\n]*|/\*.*?\*/", text, re.S))


def main():
    root, pages = sys.argv[1], sys.argv[2:]
    files = tree_files(root)
    missing = []
    for page in pages:
        with open(os.path.join(root, page), encoding="utf-8") as f:
            text = f.read()
        for path in sorted(set(named_paths(text))):
            if not os.path.exists(os.path.join(root, path)):
                missing.append(f"{page}: `{path}` does not exist")
        for name in sorted(set(named_files(text))):
            if not exists_somewhere(name, files):
                missing.append(f"{page}: {name} is no file of the tree")
    headers = [f for f in files if f.startswith("src/") and f.endswith(".h")]
    for header in sorted(h for h in headers if os.path.isfile(os.path.join(root, h))):
        with open(os.path.join(root, header), encoding="utf-8") as f:
            text = comments(f.read())
        for name in sorted(set(named_paths(text)) | set(named_files(text))):
            if not exists_somewhere(name, files):
                missing.append(f"{header}: its comments name {name}, which is no file of the tree")
    for line in missing:
        print(line)
    if not missing:
        print("every project path and source file named exists")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
