"""Timing helpers of the reference scripts (bench/<group>_ref.py), which import this file from their own folder:
the best of timed runs, and the flush of a file system that ends a timed save."""
import ctypes
import os
import time

_libc = ctypes.CDLL(None, use_errno=True)


def flush_file_system_of(path):
    """syncfs of the file system that holds `path`: that one file system, not every one as os.sync() does.

    A reference that writes a series ends its timed run with it, as a save's commit flushes its new files."""
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        if _libc.syncfs(fd) != 0:
            error = ctypes.get_errno()
            raise OSError(error, os.strerror(error), path)
    finally:
        os.close(fd)


def best_of(runs, work, setup=None):
    """The shortest of `runs` timed calls of work(), in seconds; setup(), when given, runs untimed before each."""
    best = None
    for _ in range(runs):
        if setup is not None:
            setup()
        start = time.perf_counter()
        work()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def best_mean(work, rounds=5, seconds=0.2):
    """Seconds per call of a short work(): the best of `rounds` means over calls repeated for `seconds`."""
    best = float("inf")
    for _ in range(rounds):
        runs = 0
        start = time.perf_counter()
        while time.perf_counter() - start < seconds:
            work()
            runs += 1
        best = min(best, (time.perf_counter() - start) / runs)
    return best
