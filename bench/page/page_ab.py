"""Two variants of the bridge's page benchmark against each other, alternating, over HTTPS: what
one piece costs, measured above this machine's noise.

Usage: python3 bench/page/page_ab.py A B [--runs N] [--measure loops|echo]

A and B are each `ours:<varnek_page_bench>` or `raw:<raw_bridge_bench>[#flags]` (the raw page's
flags, bench/raw/raw_page.html). `loops` compares the round trips (median and p99 of both
transports), `echo` the 10+10 MiB echo; our page then runs only that part, in a fresh document.
Prints each pair and the median of the B/A ratios (above 1: B takes longer, or for the echo, B is
faster). One run swings by a third here, so take 6 pairs or more.
"""

import argparse
import statistics

from page_bench import ECHO, HTTPS_PORT, ROUND_TRIPS, BenchServer, run_ours, run_raw
from harness import Display

PAGES = f"https://127.0.0.1:{HTTPS_PORT}"


def variant(text, measure):
    """(run, pick): how to run one program, and which of a figure's two readers fits its output."""
    kind, _, path = text.partition(":")
    if kind == "ours":
        url = f"{PAGES}/bench.html#{measure}"
        return (lambda display, server: run_ours(display, path, url, server)), 0
    if kind == "raw":
        path, _, flags = path.partition("#")
        url = f"{PAGES}/raw.html" + (f"#{flags}" if flags else "")
        return (lambda display, server: run_raw(display, path, url)), 1
    raise SystemExit(f"not a variant: {text} (ours:<path> or raw:<path>[#flags])")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--runs", type=int, default=6)
    parser.add_argument("--measure", choices=("loops", "echo"), default="loops")
    args = parser.parse_args()
    figures = ROUND_TRIPS if args.measure == "loops" else [ECHO]
    variants = [variant(args.a, args.measure), variant(args.b, args.measure)]

    def value(side, results, figure):
        return figure[1 + variants[side][1]](results[side])

    pairs = []
    with Display() as display, BenchServer(HTTPS_PORT, True) as server:
        for index in range(args.runs):
            results = [None, None]
            # Alternate who goes first, so a drift of the machine hits both alike.
            for side in ((0, 1) if index % 2 == 0 else (1, 0)):
                results[side] = variants[side][0](display, server)
            pairs.append(results)
            print(f"# pair {index + 1} (A/B): " + ", ".join(
                f"{figure[0]} {value(0, results, figure):.0f}/{value(1, results, figure):.0f}"
                for figure in figures), flush=True)
    print(f"B/A, median of {len(pairs)} pairs (single pairs)")
    for figure in figures:
        ratios = [value(1, results, figure) / value(0, results, figure) for results in pairs]
        print(f"{figure[0]:<36} {statistics.median(ratios):6.2f}x   "
              + " ".join(f"{ratio:.2f}" for ratio in ratios))


if __name__ == "__main__":
    main()
