"""Reference for the INI group: Python's configparser reading the same 100 keys of the same log (one
parse, then 100 look-ups), as a reader built on it would."""
import configparser
import os
import tempfile

from ref_timing import best_mean


def make_log():
    text = ""
    for s in range(10):
        text += "[Section%d]\r\n" % s
        for k in range(30):
            text += "Key %d (unit)=%d.125 some text\r\n" % (k, s * 1000 + k)
        text += "\r\n"
    return text


def main():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "scan.log")
        with open(path, "w", newline="") as f:
            f.write(make_log())
        keys = [("Section%d" % (i % 10), "Key %d (unit)" % (i * 3 % 30)) for i in range(100)]

        def run():
            p = configparser.RawConfigParser(strict=False, interpolation=None)
            p.read(path)
            return [p.get(s, k) for s, k in keys]

        best = best_mean(run, seconds=0.2)
        print("configparser_100_keys %.9f" % best)


main()
