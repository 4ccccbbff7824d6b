#!/usr/bin/env python3
"""Fails when a page names a project path in backticks that does not exist in the tree.

Usage: check_doc_paths.py <project root> <page>...
A backticked name counts as a project path when it starts with one of the project's top-level entries.
Brace lists (`a.{h,cpp}`) are expanded; names with placeholders or wildcards (`<folder>`, `*_test.cpp`) are skipped.
"""
import itertools
import os
import re
import sys

TOP_LEVEL = ("src/", "tests/", "bench/", "scripts/", "docs/", "cmake/", "tools/", "fuzz/", ".ci/",
             "README.md", "CMakeLists.txt")


def expand_braces(name):
    parts = re.split(r"\{([^{}]*)\}", name)
    choices = [[p] if i % 2 == 0 else p.split(",") for i, p in enumerate(parts)]
    return ["".join(c) for c in itertools.product(*choices)]


def named_paths(text):
    for token in re.findall(r"`([^`\n]+)`", text):
        token = token.strip()
        if " " in token or not token.startswith(TOP_LEVEL):
            continue
        if any(c in token for c in "<>*?$"):
            continue
        yield from expand_braces(token)


def main():
    root, pages = sys.argv[1], sys.argv[2:]
    missing = []
    for page in pages:
        with open(os.path.join(root, page), encoding="utf-8") as f:
            text = f.read()
        for path in sorted(set(named_paths(text))):
            if not os.path.exists(os.path.join(root, path)):
                missing.append(f"{page}: `{path}` does not exist")
    for line in missing:
        print(line)
    if not missing:
        print("every project path named exists")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
