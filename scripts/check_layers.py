#!/usr/bin/env python3
"""Fails when a file includes a header of a library that its own library does not depend on.

Usage: check_layers.py <project root>

The dependencies are the `DEPENDS` lines of `pallaskop_library` in `src/**/CMakeLists.txt` (and the `LIBS` of
`pallaskop_tests` for the test folders), taken transitively. A source or header under `src/<folder>/` belongs to
the library of that folder; a file under `tests/<folder>/` to the test programs of that folder. A quoted include
`"a/b/x.h"` that names a header under `src/` belongs to the library of the folder `src/a/b/`. A file may also
include a Qt header (`<Q...>`) or an OpenGL header (`<GL/...>`) only when Qt or OpenGL is among its
dependencies, so that a toolkit-free library stays toolkit-free. And a library depends only on libraries
of folders that come before its own in `PALLASKOP_FOLDERS` (`cmake/Pallaskop.cmake`), the layers from the
bottom up.
"""
import os
import re
import sys

LIBRARY = re.compile(r"pallaskop_library\s*\(\s*(\S+)([^)]*)\)", re.S)
TESTS = re.compile(r"pallaskop_tests\s*\(\s*(\S+)([^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
KEYWORDS = {"DEPENDS", "EXCLUDE", "LIBS", "QT"}
SOURCES = (".h", ".cpp")


def words_after(args, keyword):
    """The words of a CMake argument list that follow `keyword` up to the next keyword."""
    words, taking = [], False
    for word in re.sub(r"#[^\n]*", "", args).split():
        if word in KEYWORDS:
            taking = word == keyword
        elif taking:
            words.append(word)
    return words


def read_cmake(root):
    """(folder -> library, library -> direct dependencies, test folder -> libraries)."""
    folder_library, depends, test_libs = {}, {}, {}
    for base, kind in (("src", "lib"), ("tests", "test")):
        for directory, _, files in os.walk(os.path.join(root, base)):
            if "CMakeLists.txt" not in files:
                continue
            with open(os.path.join(directory, "CMakeLists.txt"), encoding="utf-8") as f:
                text = f.read()
            folder = os.path.relpath(directory, os.path.join(root, base)).replace(os.sep, "/")
            if kind == "lib":
                for name, args in LIBRARY.findall(text):
                    folder_library[folder] = name
                    depends[name] = words_after(args, "DEPENDS")
            else:
                for _, args in TESTS.findall(text):
                    libs = words_after(args, "LIBS")
                    if re.search(r"\bQT\b", args):
                        libs.append("Qt6::Widgets")  # the Qt test main
                    test_libs.setdefault(folder, []).extend(libs)
    return folder_library, depends, test_libs


def folder_order(root):
    """PALLASKOP_FOLDERS of cmake/Pallaskop.cmake with its variables expanded."""
    with open(os.path.join(root, "cmake", "Pallaskop.cmake"), encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    variables = {}
    for name, value in re.findall(r"set\(\s*(\w+)\s+([^)]*)\)", text):
        words = []
        for word in value.split():
            reference = re.fullmatch(r"\$\{(\w+)\}", word)
            words.extend(variables.get(reference.group(1), []) if reference else [word])
        variables[name] = words
    return variables.get("PALLASKOP_FOLDERS", [])


def order_faults(folder_library, depends, order):
    position = {folder_library[f]: i for i, f in enumerate(order) if f in folder_library}
    for library, deps in sorted(depends.items()):
        if library not in position:
            continue
        for dep in deps:
            if dep in position and position[dep] >= position[library]:
                yield f"{library} depends on {dep}, which is not below it in PALLASKOP_FOLDERS"


def closure(targets, depends):
    seen, stack = set(), list(targets)
    while stack:
        target = stack.pop()
        if target not in seen:
            seen.add(target)
            stack.extend(depends.get(target, []))
    return seen


def header_library(header, folder_library):
    """The library of the src/ folder that holds `header`, or None for a header outside src/."""
    folder = os.path.dirname(header)
    return folder_library.get(folder)


def toolkit_faults(text, reachable):
    qt = any(t.startswith("Qt6::") for t in reachable)
    gl = any(t.startswith("OpenGL::") for t in reachable)
    for bracket, name in INCLUDE.findall(text):
        if bracket != "<":
            continue
        if re.match(r"Q[A-Za-z]", name) and not qt:
            yield f"<{name}> without Qt among its dependencies"
        elif name.startswith("GL/") and not gl:
            yield f"<{name}> without OpenGL among its dependencies"


def check_file(path, own, reachable, folder_library, root):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    faults = []
    for bracket, header in INCLUDE.findall(text):
        if bracket != '"' or not os.path.exists(os.path.join(root, "src", header)):
            continue
        library = header_library(header, folder_library)
        if library and library != own and library not in reachable:
            faults.append(f'"{header}" of {library}, which {own or "it"} does not depend on')
    faults.extend(toolkit_faults(text, reachable))
    return faults


def files_of(directory):
    for name in sorted(os.listdir(directory)):
        if name.endswith(SOURCES) and os.path.isfile(os.path.join(directory, name)):
            yield os.path.join(directory, name)


def main():
    root = sys.argv[1]
    folder_library, depends, test_libs = read_cmake(root)
    faults = list(order_faults(folder_library, depends, folder_order(root)))
    for folder, library in sorted(folder_library.items()):
        reachable = closure([library], depends)
        for path in files_of(os.path.join(root, "src", folder)):
            faults += [f"{os.path.relpath(path, root)}: {fault}"
                       for fault in check_file(path, library, reachable, folder_library, root)]
    for folder, libraries in sorted(test_libs.items()):
        reachable = closure(libraries, depends)
        for path in files_of(os.path.join(root, "tests", folder)):
            faults += [f"{os.path.relpath(path, root)}: {fault}"
                       for fault in check_file(path, None, reachable, folder_library, root)]
    for fault in faults:
        print(fault)
    if not faults:
        print(f"every include follows the libraries' dependencies ({len(folder_library)} libraries)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
