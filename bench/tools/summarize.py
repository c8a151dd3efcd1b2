#!/usr/bin/env python3
"""summarize: reads the raw lines of one benchmark run (one JSON object per load), takes
the median of the rounds on each side, compares the sides, checks every figure against
its goal, prints one table and writes the figures as JSON.

    summarize.py RAW.jsonl OUT.json --cores N --mode TEXT --quick 0|1 --duration S --job-log-bytes B
"""
import argparse
import datetime
import json
import statistics
import sys


def load(path):
    rows = []
    for n, line in enumerate(open(path), 1):
        try:
            rows.append(json.loads(line))
        except json.JSONDecodeError:
            print(f"summarize: line {n} is broken (a load failed?): {line.strip()}", file=sys.stderr)
    return rows


def median(rows, figure, side, key, conns=None):
    values = [r[key] for r in rows if r["figure"] == figure and r["side"] == side and key in r
              and (conns is None or r.get("conns") == conns)]
    return statistics.median(values) if values else None


def rps(r):
    return r["requests"] / (r["duration_us"] / 1e6) if r.get("duration_us") else 0.0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("raw")
    p.add_argument("out")
    p.add_argument("--cores", type=int, default=0)
    p.add_argument("--mode", default="")
    p.add_argument("--quick", type=int, default=0)
    p.add_argument("--duration", type=float, default=0)
    p.add_argument("--job-log-bytes", type=int, default=0)
    a = p.parse_args()
    rows = load(a.raw)
    for r in rows:
        if "requests" in r:
            r["rps"] = rps(r)

    figures = []  # (name, console, reference, ratio/amount text, goal text, met)

    def add(name, value, reference, comparison, goal, met, data):
        data = {k: v for k, v in data.items() if k not in ("figure", "side", "round")}
        figures.append({"figure": name, "console": value, "reference": reference, "comparison": comparison,
                        "goal": goal, "met": met, **data})

    def fmt(v, unit="", digits=0):
        return "-" if v is None else f"{v:,.{digits}f}{unit}"

    for conns in (1, 16, 64, 256):
        c_rps = median(rows, "dashboard", "console", "rps", conns)
        n_rps = median(rows, "dashboard", "nginx", "rps", conns)
        c_p99 = median(rows, "dashboard", "console", "p99_us", conns)
        n_p99 = median(rows, "dashboard", "nginx", "p99_us", conns)
        if None in (c_rps, n_rps, c_p99, n_p99):
            continue
        rps_ratio = c_rps / n_rps if n_rps else 0
        p99_ratio = c_p99 / n_p99 if n_p99 else 0
        goal = "rps >= 0.8x, p99 <= 2x (at 64)" if conns == 64 else "(reported)"
        met = (rps_ratio >= 0.8 and p99_ratio <= 2) if conns == 64 else None
        add(f"dashboard GET / c={conns}", f"{fmt(c_rps)} req/s, p99 {fmt(c_p99 / 1000, ' ms', 2)}",
            f"nginx {fmt(n_rps)} req/s, p99 {fmt(n_p99 / 1000, ' ms', 2)}",
            f"{rps_ratio:.2f}x rps, {p99_ratio:.2f}x p99", goal, met,
            {"conns": conns, "console_rps": c_rps, "nginx_rps": n_rps, "console_p99_us": c_p99,
             "nginx_p99_us": n_p99, "rps_ratio": rps_ratio, "p99_ratio": p99_ratio})

    c_rps = median(rows, "stylesheet", "console", "rps")
    n_rps = median(rows, "stylesheet", "nginx", "rps")
    if c_rps and n_rps:
        add("stylesheet /static/ c=64", f"{fmt(c_rps)} req/s", f"nginx {fmt(n_rps)} req/s", f"{c_rps / n_rps:.2f}x",
            ">= 0.9x", c_rps / n_rps >= 0.9, {"console_rps": c_rps, "nginx_rps": n_rps, "ratio": c_rps / n_rps})

    c50 = median(rows, "invoice_search", "console", "p50_us")
    p50 = median(rows, "invoice_search", "platform", "p50_us")
    if c50 and p50:
        added = c50 - p50
        add("invoice search c=1 (median)", f"{fmt(c50, ' us')}", f"platform {fmt(p50, ' us')}",
            f"+{added:.0f} us", "(reported)", None,
            {"console_p50_us": c50, "platform_p50_us": p50, "added_us": added})

    c50 = median(rows, "job_search", "console", "p50_us")
    p50 = median(rows, "job_search", "platform", "p50_us")
    if c50 and p50:
        add("job search, 10,000 jobs (median)", f"{fmt(c50 / 1000, ' ms', 1)}", f"platform {fmt(p50 / 1000, ' ms', 1)}",
            f"{c50 / p50:.2f}x", "(reported)", None,
            {"console_p50_us": c50, "platform_p50_us": p50, "ratio": c50 / p50,
             "log_bytes_all_rounds": a.job_log_bytes})

    idle = median(rows, "memory_idle", "console", "rss_kib")
    anon = median(rows, "memory_idle", "console", "rss_anon_kib")
    if idle is not None and anon is not None:
        # Shared libraries' pages count in the RSS too; the anonymous part is the console's own,
        # and the goal is set on that.
        add("memory idle (RSS)", f"{idle / 1024:.1f} MB ({anon / 1024:.1f} MB own, rest mapped libraries)",
            "-", "-", "<= 2 MB own", anon <= 2 * 1024, {"rss_kib": idle, "rss_anon_kib": anon})

    for r in rows:
        if r["figure"] == "memory_sessions" and r.get("requests"):
            per = (r["rss_after_kib"] - r["rss_before_kib"]) * 1024 / r["requests"]
            add(f"memory per stored session ({r['requests']:,} sign-ins)", f"{per:,.0f} B", "-", "-", "<= 1 KB",
                per <= 1024, {"sign_ins": r["requests"], "bytes_per_session": per,
                              "rss_before_kib": r["rss_before_kib"], "rss_after_kib": r["rss_after_kib"]})
        if r["figure"] == "memory_idle_connections":
            per = r.get("kib_per_connection")
            ok = per is not None and per <= 32 and r["new_client_median_ms"] <= 10 and r["failures"] == 0
            add(f"memory per idle connection ({r['held']:,} held)",
                f"{fmt(per, ' KB', 1)}, new client {r['new_client_median_ms']:.2f} ms (max {r['new_client_max_ms']:.2f})",
                "-", f"{r['failures']} failed", "<= 32 KB, new client <= 10 ms", ok, dict(r))
        if r["figure"] == "job_search_memory":
            back = r["recovered_s"]
            ok = r["ok"] == r["parallel"] and back is not None and back <= 5
            add(f"memory, {r['parallel']} job searches at once",
                f"peak +{(r['rss_peak_kib'] - r['rss_before_kib']) / 1024:,.0f} MB, {r['per_search_mib']} MB a search",
                f"before {r['rss_before_kib'] / 1024:,.0f} MB",
                f"{r['ok']} served, " + (f"back within 20 % after {back} s" if back is not None else "NOT back within 20 % in 5 s"),
                "all served, back within 20 % in 5 s", ok, dict(r))
        if r["figure"] == "platform_connections":
            add(f"platform connections, {r['requests']:,} searches", f"{r['platform_connections']}", "-",
                f"{r['opened_during_searches']} opened during the searches", "1",
                r["platform_connections"] == 1, dict(r))

    start = median(rows, "startup", "console", "startup_ms")
    if start is not None:
        add("start-up to first answer", f"{start:.1f} ms", "-", "-", "<= 20 ms", start <= 20, {"startup_ms": start})

    widths = [max(len(str(f[k])) for f in figures + [{"figure": "Figure", "console": "Console",
              "reference": "Reference", "comparison": "Comparison", "goal": "Goal"}])
              for k in ("figure", "console", "reference", "comparison", "goal")]
    header = ("Figure", "Console", "Reference", "Comparison", "Goal", "Met")
    line = lambda cells: "  ".join(str(c).ljust(w) for c, w in zip(cells, widths + [4]))
    if a.mode:
        print(f"{a.cores} cores, {a.mode}\n")
    print(line(header))
    print(line(["-" * w for w in widths] + ["----"]))
    for f in figures:
        met = "-" if f["met"] is None else ("yes" if f["met"] else "NO")
        print(line([f["figure"], f["console"], f["reference"], f["comparison"], f["goal"], met]))

    summary = {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "cores": a.cores, "mode": a.mode, "quick": bool(a.quick), "seconds_per_load": a.duration, "rounds": 3,
        "figures": figures, "raw": rows,
    }
    with open(a.out, "w") as f:
        json.dump(summary, f, indent=1)
    print(f"\nfigures written to {a.out}")


if __name__ == "__main__":
    main()
