#!/usr/bin/env python3
"""search_memory: the console's resident memory during a burst of parallel job searches.

    search_memory.py --port 8080 --pid PID --cookie PHPSESSID=... --parallel 1,10,50

For each burst size N: N clients send GET /jobs?status=all (htmx) at once and read the
whole answer, while the console's VmRSS is sampled every 10 ms; then the sampling goes on
for 5 s of quiet. Prints one JSON object per burst: RSS before, the peak, the growth per
search in flight, the RSS 1 to 5 s after the last answer, and whether it came back within
20 % of the level before the burst within those 5 s. Bounded: N requests per burst, each
with a 120 s time-out.
"""

import argparse
import http.client
import json
import threading
import time


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def search(port, cookie, results, i):
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        conn.request("GET", "/jobs?status=all", headers={"Cookie": cookie, "HX-Request": "true"})
        resp = conn.getresponse()
        body = resp.read()
        results[i] = (resp.status, len(body))
        conn.close()
    except Exception as e:  # reported in the figures, not raised
        results[i] = (0, str(e))


def burst(port, pid, cookie, n):
    before = rss_kib(pid)
    results = [None] * n
    threads = [threading.Thread(target=search, args=(port, cookie, results, i)) for i in range(n)]
    peak = before
    start = time.monotonic()
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        peak = max(peak, rss_kib(pid))
        time.sleep(0.01)
    for t in threads:
        t.join()
    took = time.monotonic() - start
    after = []
    recovered_at = None
    quiet_start = time.monotonic()
    for second in range(1, 6):
        while time.monotonic() - quiet_start < second:
            rss = rss_kib(pid)
            if recovered_at is None and rss <= before * 1.2:
                recovered_at = time.monotonic() - quiet_start
            time.sleep(0.05)
        after.append(rss_kib(pid))
    sizes = sorted({r[1] for r in results if r and r[0] == 200})
    return {
        "parallel": n,
        "ok": sum(1 for r in results if r and r[0] == 200),
        "page_bytes": sizes,
        "seconds": round(took, 2),
        "rss_before_kib": before,
        "rss_peak_kib": peak,
        "per_search_mib": round((peak - before) / 1024 / n, 1),
        "rss_after_kib": after,
        "recovered_s": None if recovered_at is None else round(recovered_at, 2),
    }


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=8080)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--cookie", required=True)
    p.add_argument("--parallel", default="1,10,50")
    a = p.parse_args()
    for n in [int(x) for x in a.parallel.split(",")]:
        print(json.dumps(burst(a.port, a.pid, a.cookie, n)), flush=True)


if __name__ == "__main__":
    main()
