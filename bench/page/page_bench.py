"""The bridge seen from a page, side by side with bare WebKitGTK in the same run.

Usage: python3 bench/page/page_bench.py <varnek_page_bench> <raw_webkit_bench>

Runs the raw WebKitGTK measuring stick, then the program with its benchmark page (round trips
over both transports, a 10 MiB raw echo, channel streams, 1 GiB streamed in 1 MiB messages),
and prints each figure beside the matching raw one. Prints only; asserts nothing.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Display, Program, Server  # noqa: E402

REPORT_PORT = 47811


def parse_figures(text):
    """`name key=value ...` lines into {name: {key: float}}."""
    figures = {}
    for line in text.splitlines():
        parts = line.split()
        if not parts or line.startswith("#"):
            continue
        fields = {}
        for part in parts[1:]:
            key, _, value = part.partition("=")
            try:
                fields[key] = float(value)
            except ValueError:
                pass
        figures[parts[0]] = fields
    return figures


def tree_rss_kb(pid):
    """Resident memory of a process and all its descendants, by process name."""
    sizes = {}
    pending = [pid]
    while pending:
        current = pending.pop()
        try:
            with open(f"/proc/{current}/status") as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
            name = "main" if current == pid else fields["Name"].strip()
            sizes[name] = sizes.get(name, 0) + int(fields["VmRSS"].split()[0])
            with open(f"/proc/{current}/task/{current}/children") as children:
                pending.extend(int(child) for child in children.read().split())
        except (FileNotFoundError, ProcessLookupError, KeyError):
            pass
    return sizes


class Reports(Server):
    """The figures the page sends, by name."""

    def __init__(self):
        self.figures = {}
        super().__init__(self._answer, REPORT_PORT)

    def _answer(self, path, query, headers):
        query = dict(query)
        self.figures[query.pop("name", "?")] = query
        return 204, b"", ""


def main():
    program_path, raw_path = sys.argv[1], sys.argv[2]
    with Display() as display:
        raw = display.run(raw_path, check=False)
        raw_figures = parse_figures(raw.stdout)
        with Reports() as reports:
            program = Program(display, program_path)
            baseline_rss, peak_rss = {}, {}
            try:
                deadline = time.monotonic() + 600
                while "done" not in reports.figures and "error" not in reports.figures:
                    if time.monotonic() > deadline or program.process.poll() is not None:
                        break
                    rss = tree_rss_kb(program.process.pid)
                    if "stream_1GiB_start" in reports.figures and "stream_1GiB" not in reports.figures:
                        for name, size in rss.items():
                            peak_rss[name] = max(peak_rss.get(name, 0), size)
                    elif "stream_1GiB_start" not in reports.figures:
                        baseline_rss = rss
                    time.sleep(0.05)
            finally:
                program.kill()
    ours = reports.figures
    if "error" in ours or "done" not in ours:
        print("page benchmark did not finish:", ours, program.stderr[-2000:])
        sys.exit(1)

    def row(label, our, raw_value, unit, higher_is_better):
        ratio = (our / raw_value if higher_is_better else raw_value / our) if our and raw_value else 0
        print(f"{label:<44} {our:>10.0f} {raw_value:>10.0f} {unit:<8} {ratio:5.2f}x of raw")

    print(f"{'figure':<44} {'varnek':>10} {'raw':>10} unit")
    scheme, message = ours["roundtrip_scheme"], ours["roundtrip_message"]
    raw_scheme = raw_figures.get("scheme_roundtrip_us", {})
    raw_msg = raw_figures.get("msg_roundtrip_us", {})
    row("round trip, scheme, median", float(scheme["median_us"]), raw_scheme.get("median", 0), "us", False)
    row("round trip, scheme, p99", float(scheme["p99_us"]), raw_scheme.get("p99", 0), "us", False)
    row("round trip, message handler, median", float(message["median_us"]), raw_msg.get("median", 0), "us", False)
    row("round trip, message handler, p99", float(message["p99_us"]), raw_msg.get("p99", 0), "us", False)
    row("raw echo 10+10 MiB", float(ours["raw_echo_10MiB"]["MiBps_both_ways"]),
        raw_figures.get("bulk_echo_10MiB", {}).get("MiBps", 0), "MiB/s", True)
    raw_msg_rate = 1e6 / raw_msg["median"] if raw_msg.get("median") else 0
    row("channel, 100-byte JSON messages", float(ours["channel_small_json"]["messages_per_s"]),
        raw_msg_rate, "msg/s", True)
    row("channel, 1 MiB raw messages (parked)", float(ours["channel_raw_1MiB"]["MiBps"]),
        raw_figures.get("bulk_down_10MiB", {}).get("MiBps", 0), "MiB/s", True)
    print(f"1 GiB in 1 MiB messages: {ours['stream_1GiB']['s']} s; resident memory (MB) before -> "
          f"peak during:")
    for name in sorted(set(baseline_rss) | set(peak_rss)):
        print(f"  {name:<16} {baseline_rss.get(name, 0) / 1024:6.0f} -> {peak_rss.get(name, 0) / 1024:6.0f}")
    print(f"  (raw run's peak total {raw_figures.get('peak_rss_kb', {}).get('total', 0) / 1024:.0f} MB)")


if __name__ == "__main__":
    main()
