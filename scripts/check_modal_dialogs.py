#!/usr/bin/env python3
"""Fails when a source under `src/` shows a modal dialog by a bare `exec()`.

Usage: check_modal_dialogs.py <project root>

Every modal dialog of the program runs through `platform::ExecDialog` (`src/platform/qt/modal_dialog.h`),
which asks the prompt service first: a run that nobody watches (a batch run that closes itself) must not
wait on a dialog for ever. A call `x.exec()` or `x->exec()` without arguments anywhere else is reported
with its file and line. The prompt service's own boxes and choosers (which pass its gate before they are
shown) and `ExecDialog` itself are the only places allowed to call it; a dialog's own `exec()` override
may call `QDialog::exec()`, since callers reach it through `ExecDialog`. Calls with arguments (a context
menu's `exec(point)`) are no dialogs. Before the tree is read, the rule is tried on a table of lines, so
that a rule that no longer finds anything fails here too.
"""
import os
import re
import sys

ALLOWED = {"src/platform/qt/modal_dialog.cpp", "src/platform/qt/prompt_service.cpp"}
BARE_EXEC = re.compile(r"(?:\.|->)\s*exec\s*\(\s*\)")
COMMENT_OR_TEXT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)

# (line, whether the rule must report it)
RULE_CASES = [
    ("  dialog.exec();", True),
    ("  if (dialog.exec() != QDialog::Accepted) return;", True),
    ("  const int answer = exec ? exec(dialog) : dialog.exec();", True),
    ("  if (window->exec() != QDialog::Accepted) return;", True),
    ("  box . exec ( );", True),
    ("  return QDialog::exec();", False),
    ("  menu.exec(QCursor::pos());", False),
    ("  platform::ExecDialog(dialog);", False),
    ("  // dialog.exec() would wait for nobody", False),
    ('  const char* text = "dialog.exec()";', False),
    ("  int exec() override;", False),
]


def blanked(text):
    """The text with comments and string literals replaced by blanks (newlines kept, so lines still count)."""
    return COMMENT_OR_TEXT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def bare_exec_lines(text):
    """1-based numbers of the lines of `text` that call exec() on a dialog directly."""
    code = blanked(text)
    return sorted({code.count("\n", 0, m.start()) + 1 for m in BARE_EXEC.finditer(code)})


def rule_failures():
    failures = []
    for line, reported in RULE_CASES:
        if bool(bare_exec_lines(line)) != reported:
            failures.append("the rule %s %r" % ("misses" if reported else "reports", line))
    return failures


def main(root):
    failures = rule_failures()
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative in ALLOWED:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for number in bare_exec_lines(text):
                failures.append("%s:%d: a dialog shown by a bare exec(); show it with platform::ExecDialog "
                                "(platform/qt/modal_dialog.h)" % (relative, number))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
