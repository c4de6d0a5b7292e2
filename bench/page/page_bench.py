"""The bridge seen from a page, against bare WebKitGTK, with the two programs alternating.

Usage: python3 bench/page/page_bench.py <varnek_page_bench> <raw_bridge_bench> [--runs N]
                                        [--origins scheme,https] [--steps]

For each page origin (the program's own scheme, and HTTPS from a local server with a self-signed
certificate) the raw program of bench/raw and ours load their benchmark page N times (default 3),
in alternating order. Each run gives ours/raw for the round trips over both transports (median
and p99 from native arrival times) and for the 10+10 MiB echo; the table shows the median of
those ratios with the single runs beside it, since one run swings by a quarter on these machines.
Ours also streams over channels (small JSON messages, 1 MiB raw messages, 1 GiB paced by the
reader); those figures and the memory they take are printed once per origin. Prints only;
asserts nothing.

With --steps the raw page also measures, after its own figures, what each step of the bridge's
page-side work costs per call (bench/raw/raw_page.html): alone in a loop, and in the round trip
against the same call without it.

With --stages <build>/bench/raw/libstage_stamps.so both programs run with that library
preloaded, and each round trip splits into its native part (request reaching the main process
to reply handed back to WebKit) and the rest (WebKit, the web process, the page).
"""

import argparse
import os
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import Display, Program, Server  # noqa: E402

REPORT_PORT = 47811  # plain HTTP: where the page reports from the program's own scheme
HTTPS_PORT = 47812   # the page's HTTPS origin; bench_context.json grants it the probe commands
OUR_PAGE = os.path.join(HERE, "bench_page.html")
RAW_PAGE = os.path.join(HERE, "..", "raw", "raw_page.html")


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


class BenchServer(Server):
    """Serves both benchmark pages (over HTTPS) and keeps the figures our page reports."""

    def __init__(self, port, tls):
        self.figures = {}
        with open(OUR_PAGE, "rb") as ours, open(RAW_PAGE, "rb") as raw:
            self.pages = {"/bench.html": ours.read(), "/raw.html": raw.read()}
        super().__init__(self._answer, port, tls)

    def _answer(self, path, query, headers):
        if path == "/report":
            query = dict(query)
            self.figures[query.pop("name", "?")] = query
            return 204, b"", ""
        if path in self.pages:
            return 200, self.pages[path], "text/html; charset=utf-8"
        return 404, b"not found", "text/plain"


class Origin:
    def __init__(self, name, tls, our_url, raw_url):
        self.name, self.tls, self.our_url, self.raw_url = name, tls, our_url, raw_url


ORIGINS = {
    # Both programs' default: their page from their own `ombrel` scheme.
    "scheme": Origin("scheme", False, None, None),
    "https": Origin("https", True, f"https://127.0.0.1:{HTTPS_PORT}/bench.html",
                    f"https://127.0.0.1:{HTTPS_PORT}/raw.html"),
}


class Stages:
    """The records of bench/raw/stage_stamps.c for one program run."""

    SCHEME_ARRIVE, SCHEME_FINISH, MESSAGE_ARRIVE, SCRIPT_EVALUATE = 1, 2, 3, 4

    def __init__(self, library):
        self.library = library
        self.path = os.path.join(tempfile.mkdtemp(prefix="varnek-stages-"), "stamps")

    def env(self):
        return {"LD_PRELOAD": self.library, "STAGE_STAMPS_FILE": self.path}

    def split(self, calls=2000):
        """{transport: {"round_trip"|"native"|"away": [us]}} over the last `calls` sequential
        calls of each transport."""
        with open(self.path, "rb") as stamps:
            data = stamps.read()
        os.unlink(self.path)
        count = min(struct.unpack_from("<Q", data, 0)[0], (len(data) - 64) // 24)
        records = [struct.unpack_from("<qQII", data, 64 + 24 * i) for i in range(count)]
        scheme, pending = [], {}
        for time_us, key, kind, matched in records:
            if kind == self.SCHEME_ARRIVE and matched:
                pending[key] = time_us
            elif kind == self.SCHEME_FINISH and key in pending:
                scheme.append((pending.pop(key), time_us))
        handlers = {}
        for _, key, kind, _ in records:
            if kind == self.MESSAGE_ARRIVE:
                handlers[key] = handlers.get(key, 0) + 1
        busiest = max(handlers, key=handlers.get) if handlers else None
        message, arrival = [], None
        for time_us, key, kind, _ in records:
            if kind == self.MESSAGE_ARRIVE and key == busiest:
                arrival = time_us
            elif kind == self.SCRIPT_EVALUATE and arrival is not None:
                message.append((arrival, time_us))
                arrival = None
        return {"scheme": self._split(scheme[-calls:]), "message": self._split(message[-calls:])}

    @staticmethod
    def _split(pairs):
        parts = {"round_trip": [], "native": [], "away": []}
        for (arrive, reply), (next_arrive, _) in zip(pairs, pairs[1:]):
            parts["round_trip"].append(next_arrive - arrive)
            parts["native"].append(reply - arrive)
            parts["away"].append(next_arrive - reply)
        # On the monotonic clock, in us: where a profile of the loop starts and ends.
        parts["window"] = (pairs[0][0], pairs[-1][0]) if pairs else None
        return parts


class Profile:
    """A system-wide `perf record` around one program run; afterwards, the CPU that each process
    spent per round trip inside each loop's window, and its hottest symbols."""

    FREQUENCY = 4999

    def __init__(self, folder, name):
        self.data = os.path.join(folder, name + ".data")
        self.name = name
        self.folder = folder

    def __enter__(self):
        self.process = subprocess.Popen(
            ["perf", "record", "-k", "mono", "-a", "-g", "-F", str(self.FREQUENCY), "-o", self.data],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # perf is recording by then
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=120)

    def summarise(self, stages):
        """Writes <name>.<transport>.txt beside the data; returns {transport: {comm: us per call}}."""
        per_call = {}
        for transport, parts in stages.items():
            window = parts.get("window")
            if not window or not parts["round_trip"]:
                continue
            span = f"{window[0] / 1e6:.6f},{window[1] / 1e6:.6f}"
            calls = len(parts["round_trip"])
            script = subprocess.run(["perf", "script", "-i", self.data, "--time", span, "-G",
                                     "-F", "comm,pid"], capture_output=True, text=True).stdout
            counts = {}
            for line in script.splitlines():
                comm = " ".join(line.split()[:-1])  # the thread's name, then its process id
                if comm:
                    counts[comm] = counts.get(comm, 0) + 1
            per_call[transport] = {comm: n / self.FREQUENCY * 1e6 / calls
                                   for comm, n in counts.items()}
            report = subprocess.run(
                ["perf", "report", "-i", self.data, "--time", span, "--no-children", "--stdio",
                 "-g", "none", "--sort", "comm,dso,sym", "--percent-limit", "0.3"],
                capture_output=True, text=True).stdout
            with open(os.path.join(self.folder, f"{self.name}.{transport}.txt"), "w") as out:
                out.write(f"# perf report --time {span}\n")
                out.write(report)
        return per_call


def quantile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))] if values else float("nan")


def run_raw(display, raw_path, url, extra_env=None):
    args = [raw_path] + ([url] if url else [])
    try:
        done = subprocess.run(args, env=dict(display.env(), **(extra_env or {})),
                              capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired as timeout:
        raise RuntimeError(f"raw program timed out: {timeout.stdout}") from None
    figures = parse_figures(done.stdout)
    if "scheme_roundtrip_us" not in figures or "error" in figures:
        raise RuntimeError(f"raw program did not finish:\n{done.stdout}\n{done.stderr[-2000:]}")
    return figures


def run_ours(display, program_path, url, server, extra_env=None):
    server.figures = {}
    env = dict(extra_env or {})
    if url:
        env["VARNEK_PAGE_BENCH_URL"] = url
    program = Program(display, program_path, env)
    baseline_rss, peak_rss = {}, {}
    try:
        deadline = time.monotonic() + 600
        while "done" not in server.figures and "error" not in server.figures:
            if time.monotonic() > deadline or program.process.poll() is not None:
                break
            rss = tree_rss_kb(program.process.pid)
            if "stream_1GiB_start" in server.figures and "stream_1GiB" not in server.figures:
                for name, size in rss.items():
                    peak_rss[name] = max(peak_rss.get(name, 0), size)
            elif "stream_1GiB_start" not in server.figures:
                baseline_rss = rss
            time.sleep(0.05)
    finally:
        program.kill()
    figures = dict(server.figures)
    if "error" in figures or "done" not in figures:
        raise RuntimeError(f"page benchmark did not finish: {figures}\n{program.stderr[-2000:]}")
    figures["rss"] = (baseline_rss, peak_rss)
    return figures


# (label, ours -> value, raw -> value, what a ratio above 1 means)
ROUND_TRIPS = [
    ("scheme round trip, median",
     lambda o: float(o["roundtrip_scheme"]["median_us"]), lambda r: r["scheme_roundtrip_us"]["median"]),
    ("scheme round trip, p99",
     lambda o: float(o["roundtrip_scheme"]["p99_us"]), lambda r: r["scheme_roundtrip_us"]["p99"]),
    ("message-handler round trip, median",
     lambda o: float(o["roundtrip_message"]["median_us"]), lambda r: r["msg_roundtrip_us"]["median"]),
    ("message-handler round trip, p99",
     lambda o: float(o["roundtrip_message"]["p99_us"]), lambda r: r["msg_roundtrip_us"]["p99"]),
]
ECHO = ("10+10 MiB echo throughput",
        lambda o: float(o["raw_echo_10MiB"]["MiBps_both_ways"]), lambda r: r["bulk_echo_10MiB"]["MiBps"])


def report_origin(origin, runs):
    """`runs` holds (ours, raw) figure pairs of one origin."""
    print(f"\n== page from {origin.name} ({len(runs)} runs, programs alternating) ==")
    print(f"{'figure':<36} {'ours':>8} {'raw':>8} {'unit':<6} {'ours/raw':>8}   single runs")

    def row(label, ours_of, raw_of, unit, note):
        ours = [ours_of(o) for o, _ in runs]
        raw = [raw_of(r) for _, r in runs]
        ratios = [o / r if r else float("nan") for o, r in zip(ours, raw)]
        singles = " ".join(f"{x:.2f}" for x in ratios)
        print(f"{label:<36} {statistics.median(ours):>8.0f} {statistics.median(raw):>8.0f} "
              f"{unit:<6} {statistics.median(ratios):>7.2f}x   {singles}{note}")

    for label, ours_of, raw_of in ROUND_TRIPS:
        row(label, ours_of, raw_of, "us", "")
    row(ECHO[0], ECHO[1], ECHO[2], "MiB/s", "  (throughput: below 1 is slower)")

    # Where a raw round trip goes: native handling, and the rest (WebKit, web process, page).
    for name in ("scheme_roundtrip_us", "msg_roundtrip_us"):
        native = statistics.median(r[name + "_native"]["median"] for _, r in runs
                                   if name + "_native" in r) if runs else 0
        away = statistics.median(r[name + "_away"]["median"] for _, r in runs
                                 if name + "_away" in r) if runs else 0
        print(f"  raw {name}: native {native:.0f} us, away from native {away:.0f} us (medians)")

    if all("stages" in o and "stages" in r for o, r in runs):
        print("stages (us, median/p99, pooled over the runs): native = request in the main process"
              " to reply handed to WebKit; away = the rest of the round trip")
        for transport in ("scheme", "message"):
            for name, index in (("ours", 0), ("raw", 1)):
                cells = []
                for part in ("round_trip", "native", "away"):
                    pooled = [v for run in runs for v in run[index]["stages"][transport][part]]
                    cells.append(f"{part} {quantile(pooled, 0.5):5.0f}/{quantile(pooled, 0.99):5.0f}")
                print(f"  {transport:<8} {name:<5} " + "  ".join(cells))

    if all("cpu" in o and "cpu" in r for o, r in runs):
        print("CPU per round trip (us), by process name, median over the runs:")
        for transport in ("scheme", "message"):
            for name, index in (("ours", 0), ("raw", 1)):
                tables = [run[index]["cpu"].get(transport, {}) for run in runs]
                comms = sorted({c for t in tables for c in t},
                               key=lambda c: -statistics.median(t.get(c, 0) for t in tables))
                cells = [f"{c}={statistics.median(t.get(c, 0) for t in tables):.0f}"
                         for c in comms[:6]]
                print(f"  {transport:<8} {name:<5} total="
                      f"{statistics.median(sum(t.values()) for t in tables):.0f} " + " ".join(cells))

    if all("step_rt_js_us" in r for _, r in runs):
        print("the bridge's page-side steps, us per call, median over the runs (single runs):")
        print(f"  {'step':<14} {'alone':>7}   {'in the round trip':>17}")
        names = sorted({name[len("step_"):-len("_us")] for _, r in runs for name in r
                        if name.startswith("step_") and not name.startswith("step_rt_")},
                       key=lambda name: list(runs[0][1]).index(f"step_{name}_us"))
        for name in names + ["js"]:
            alone = [r[f"step_{name}_us"]["cost"] for _, r in runs if f"step_{name}_us" in r]
            trip = [r[f"step_rt_{name}_us"]["cost"] for _, r in runs if f"step_rt_{name}_us" in r]
            alone_text = f"{statistics.median(alone):7.2f}" if alone else f"{'':7}"
            trip_text = (f"{statistics.median(trip):7.1f}   " + " ".join(f"{x:.0f}" for x in trip)
                         if trip else "")
            print(f"  {name if name != 'js' else 'all (js)':<14} {alone_text}   {trip_text}")

    ours = [o for o, _ in runs]
    raw = [r for _, r in runs]
    raw_msg = statistics.median(r["msg_roundtrip_us"]["median"] for r in raw)
    raw_down = statistics.median(r["bulk_down_10MiB"]["MiBps"] for r in raw)
    small = statistics.median(float(o["channel_small_json"]["messages_per_s"]) for o in ours)
    big = statistics.median(float(o["channel_raw_1MiB"]["MiBps"]) for o in ours)
    print(f"{'channel, 100-byte JSON messages':<36} {small:>8.0f} {1e6 / raw_msg:>8.0f} msg/s  "
          f"{small * raw_msg / 1e6:>7.2f}x   (raw: one message-handler round trip each)")
    print(f"{'channel, 1 MiB raw messages':<36} {big:>8.0f} {raw_down:>8.0f} MiB/s  "
          f"{big / raw_down:>7.2f}x   (raw: 10 MiB scheme download)")
    gib = statistics.median(float(o["stream_1GiB"]["s"]) for o in ours)
    baseline_rss, peak_rss = ours[0]["rss"]
    print(f"1 GiB in 1 MiB messages: {gib:.1f} s; resident memory (MB) before -> peak during, "
          f"first run:")
    for name in sorted(set(baseline_rss) | set(peak_rss)):
        print(f"  {name:<16} {baseline_rss.get(name, 0) / 1024:6.0f} -> "
              f"{peak_rss.get(name, 0) / 1024:6.0f}")
    raw_peak = statistics.median(r.get("peak_rss_kb", {}).get("total", 0) for r in raw)
    print(f"  (raw run's peak total {raw_peak / 1024:.0f} MB)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("ours")
    parser.add_argument("raw")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--origins", default="scheme,https")
    parser.add_argument("--raw-flags", metavar="FLAGS",
                        help="give the raw program pieces of the bridge, comma-separated: any of "
                             "headers, js, isolated, reply, context, big (bench/raw/raw_page.html); "
                             "the default is the bare stick")
    parser.add_argument("--steps", action="store_true",
                        help="the raw page also times each step of the bridge's page-side work")
    parser.add_argument("--stages", metavar="LIBRARY",
                        help="bench/raw's libstage_stamps.so: split each round trip into stages")
    parser.add_argument("--perf", metavar="FOLDER",
                        help="with --stages: profile each run system-wide with perf, and print the "
                             "CPU per round trip of each process; reports go to FOLDER")
    args = parser.parse_args()
    if args.perf and not args.stages:
        parser.error("--perf needs --stages: the loops' windows come from the stamps")
    if args.perf:
        os.makedirs(args.perf, exist_ok=True)
    if args.raw_flags:
        print(f"# the raw page runs with {args.raw_flags}: not the bare stick", flush=True)
    origins = [ORIGINS[name] for name in args.origins.split(",")]

    results = {}
    with Display() as display:
        for origin in origins:
            port = HTTPS_PORT if origin.tls else REPORT_PORT
            runs = []
            with BenchServer(port, origin.tls) as server:
                for index in range(args.runs):
                    our_stages = Stages(args.stages) if args.stages else None
                    raw_stages = Stages(args.stages) if args.stages else None

                    def profiled(name, run):
                        if not args.perf:
                            return run()
                        with Profile(args.perf, f"{origin.name}-{name}-{index + 1}") as profile:
                            figures = run()
                        figures["profile"] = profile
                        return figures

                    raw_url = origin.raw_url
                    raw_flags = ",".join(filter(None, [args.raw_flags, "steps" if args.steps else ""]))
                    if raw_flags:
                        raw_url = (raw_url or "ombrel://localhost/bench.html") + "#" + raw_flags

                    def raw_run():
                        return profiled("raw", lambda: run_raw(
                            display, args.raw, raw_url, raw_stages.env() if raw_stages else None))

                    def our_run():
                        return profiled("ours", lambda: run_ours(
                            display, args.ours, origin.our_url, server,
                            our_stages.env() if our_stages else None))

                    # Alternate who goes first, so a drift of the machine hits both alike.
                    if index % 2 == 0:
                        raw, ours = raw_run(), our_run()
                    else:
                        ours, raw = our_run(), raw_run()
                    if args.stages:
                        ours["stages"], raw["stages"] = our_stages.split(), raw_stages.split()
                    if args.perf:
                        for figures in (ours, raw):
                            figures["cpu"] = figures.pop("profile").summarise(figures["stages"])
                    runs.append((ours, raw))
                    print(f"# {origin.name} run {index + 1}: scheme "
                          f"{ROUND_TRIPS[0][1](ours):.0f}/{ROUND_TRIPS[0][2](raw):.0f} us, "
                          f"message {ROUND_TRIPS[2][1](ours):.0f}/{ROUND_TRIPS[2][2](raw):.0f} us "
                          f"(ours/raw medians)", flush=True)
            results[origin.name] = runs
    for origin in origins:
        report_origin(origin, results[origin.name])


if __name__ == "__main__":
    main()
