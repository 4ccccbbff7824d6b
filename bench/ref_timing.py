"""Timing helpers of the reference scripts (bench/<group>_ref.py), which import this file from their own folder."""
import time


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
