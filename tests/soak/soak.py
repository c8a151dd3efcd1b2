#!/usr/bin/env python3
"""Soak test of the console under platform faults.

Starts the substitute platform (latency up to 2 s, 5% errors, resets, cut bodies, broken
JSON) and the console on :8080, then runs simulated browsers that sign in, search
invoices, change invoice statuses, search jobs and sign out, all at once. It checks that
every answer is one the console gives for a platform fault, that neither process dies,
that every status change the platform took is on the platform afterwards, and that the
console's threads, open files and resident memory come back to their level before the
load. Prints a summary; exits 1 on any violation. Talks to 127.0.0.1 only.
"""

import argparse
import collections
import http.client
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import threading
import time

CONSOLE_PORT = 8080
EMAIL, PASSWORD = "office@orvanta.test", "orvanta-demo"
# office@ may see every invoice but INV-1011 and INV-1042 (ids 5011 and 5042).
INVOICE_IDS = [i for i in range(5001, 5061) if i not in (5011, 5042)]
STATUSES = ["draft", "ok", "failed", "pending_accounting", "processed", "void"]
JOB_QUERIES = ["status=open", "status=closed&name=fire", "status=all&refNumber=FA", "status=open&tags=urgent",
               "status=all&name=Summit"]
REQUEST_TIMEOUT = 60  # the platform may take 2 s on each of a few calls behind one answer

# Resource tolerance after the load: the console keeps idle platform connections and the
# allocator keeps some freed memory, but nothing may grow with the amount of work done.
THREAD_SLACK = 2
FD_SLACK = 16
RSS_SLACK_BYTES = 96 << 20


class Violations:
    def __init__(self):
        self.lock = threading.Lock()
        self.items = []

    def add(self, text):
        with self.lock:
            if len(self.items) < 1000:
                self.items.append(text)


violations = Violations()
counts = collections.Counter()
counts_lock = threading.Lock()


def count(key):
    with counts_lock:
        counts[key] += 1


def request(method, path, headers=None, body=None, port=CONSOLE_PORT):
    """One request on a new connection; gives (status, headers dict lower-cased, body text)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_TIMEOUT)
    try:
        hdrs = dict(headers or {})
        if body is not None:
            hdrs.setdefault("Content-Type", "application/x-www-form-urlencoded")
        conn.request(method, path, body=body, headers=hdrs)
        res = conn.getresponse()
        data = res.read().decode("utf-8", "replace")
        return res.status, {k.lower(): v for k, v in res.getheaders()}, data
    finally:
        conn.close()


# ---- direct platform reads, for the state before and after the load ----

def platform_call(port, method, path, cookie=None, body=None, attempts=60):
    """Calls the platform directly, retrying its injected faults; gives (status, headers, body)."""
    last = None
    for _ in range(attempts):
        try:
            headers = {"Content-Type": "application/json"}
            if cookie:
                headers["Cookie"] = cookie
            status, hdrs, text = request(method, "/api" + path, headers, body, port=port)
            if status == 500 and "injected" in text:
                last = text
                continue
            return status, hdrs, text
        except (OSError, http.client.HTTPException) as e:
            last = repr(e)
    raise RuntimeError(f"platform {method} {path} kept failing: {last}")


def platform_session(port):
    for _ in range(60):
        status, hdrs, _ = platform_call(port, "POST", "/auth", body=json.dumps({"username": EMAIL, "password": PASSWORD}))
        if status == 200 and "set-cookie" in hdrs:
            return hdrs["set-cookie"].split(";")[0]
    raise RuntimeError("cannot sign in to the platform")


def platform_statuses(port):
    cookie = platform_session(port)
    out = {}
    for invoice_id in INVOICE_IDS:
        for _ in range(60):
            status, _, text = platform_call(port, "GET", f"/invoice/{invoice_id}", cookie)
            try:
                if status == 200:
                    out[invoice_id] = json.loads(text)["data"]["status"]
                    break
            except (ValueError, KeyError, TypeError):
                pass  # broken or cut JSON: ask again
        else:
            raise RuntimeError(f"cannot read invoice {invoice_id}")
    return out


# ---- the browsers ----

class InvoiceLedger:
    """Keeps, per invoice, the changes sent in order. A lock per invoice keeps the changes of
    one invoice one after another, so the platform's final status is decidable."""

    def __init__(self, initial):
        self.locks = {i: threading.Lock() for i in INVOICE_IDS}
        self.history = {i: [] for i in INVOICE_IDS}  # (status, outcome) with outcome taken|maybe|refused
        self.initial = dict(initial)

    def allowed_final(self, invoice_id):
        allowed = {self.initial[invoice_id]}
        for status, outcome in self.history[invoice_id]:
            if outcome == "taken":
                allowed = {status}
            elif outcome == "maybe":
                allowed.add(status)
        return allowed


def check(name, status, allowed, body="", headers=None):
    count(f"{name} {status}")
    if status not in allowed:
        violations.add(f"{name}: answer {status} not allowed {sorted(allowed)}: {body[:200]!r}")
        return False
    return True


def browser(number, deadline, ledger):
    rng = random.Random(number)
    while time.monotonic() < deadline:
        try:
            # Sign in as a plain form post: 303 with the cookie, or 401 when the platform failed.
            status, hdrs, body = request("POST", "/login", body=f"email={EMAIL.replace('@', '%40')}&password={PASSWORD}")
            if not check("sign-in", status, {303, 401}, body):
                continue
            if status == 401:
                if body != "Login failed\n":
                    violations.add(f"sign-in: 401 body {body!r}")
                continue
            cookie = hdrs.get("set-cookie", "").split(";")[0]
            if not cookie.startswith("PHPSESSID="):
                violations.add(f"sign-in: 303 without the session cookie: {hdrs}")
                continue
            auth = {"Cookie": cookie, "HX-Request": "true"}

            for _ in range(rng.randint(3, 6)):
                if time.monotonic() >= deadline:
                    break
                invoice_id = rng.choice(INVOICE_IDS)
                term = str(invoice_id) if rng.random() < 0.5 else f"INV-{invoice_id - 4000}"
                status, _, body = request("GET", f"/invoices?search={term}", auth)
                if check("invoice search", status, {200, 500}, body) and status == 200:
                    if "Invoice Details" not in body and "No invoice found" not in body and "rror" not in body:
                        violations.add(f"invoice search: unexpected page {body[:200]!r}")

                new_status = rng.choice(STATUSES)
                with ledger.locks[invoice_id]:
                    status, _, body = request("PUT", f"/{new_status}-invoice/{invoice_id}", auth)
                    if check("status change", status, {200, 500}, body):
                        if status == 200 and "Invoice Details" in body and \
                                f'/{new_status}-invoice/{invoice_id}"' not in body:
                            outcome = "taken"  # the page shows the new status as the current one
                        elif status == 500 and body.startswith("Failed to update invoice status: injected"):
                            outcome = "refused"  # the platform answered with its injected error
                        else:
                            outcome = "maybe"  # cut off, reset or broken on the way: unknown
                    else:
                        outcome = "maybe"
                    ledger.history[invoice_id].append((new_status, outcome))
                    count(f"status change {outcome}")

                status, _, body = request("GET", "/jobs?" + rng.choice(JOB_QUERIES), auth)
                check("job search", status, {200, 500}, body)

            status, hdrs, body = request("POST", "/logout", auth)
            if check("sign-out", status, {200, 500}, body) and status == 200:
                if hdrs.get("hx-redirect") != "/login":
                    violations.add(f"sign-out: 200 without HX-Redirect to /login: {hdrs}")
        except (OSError, http.client.HTTPException) as e:
            count("console unreachable")
            violations.add(f"browser {number}: no answer from the console: {e!r}")
            time.sleep(0.5)


# ---- the processes ----

def proc_resources(pid):
    threads = rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                threads = int(line.split()[1])
            elif line.startswith("VmRSS:"):
                rss = int(line.split()[1]) * 1024
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    return {"threads": threads, "fds": fds, "rss": rss}


def port_taken(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def listens_on(pid, port):
    """Whether process pid owns the listening socket of the port (so no other program answers)."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[1].rsplit(":", 1)[1] == f"{port:04X}" and fields[3] == "0A":
                        inodes.add(fields[9])
        except OSError:
            pass
    try:
        links = {os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")}
    except OSError:
        return False
    return any(f"socket:[{inode}]" in links for inode in inodes)


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.1)
    raise RuntimeError(f"timed out waiting for {what}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--seconds", type=float, default=120)
    ap.add_argument("--browsers", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--wait-port", type=float, default=60, help="seconds to wait for :8080 to become free")
    args = ap.parse_args()

    root = os.getcwd()
    logdir = os.path.join(args.build, "soak")
    shutil.rmtree(logdir, ignore_errors=True)
    workdir = os.path.join(logdir, "workdir")
    os.makedirs(os.path.join(workdir, "templates", "partials"))
    # The console reads a few section pages from its working directory.
    shutil.copy("templates/layout.html", os.path.join(workdir, "templates"))
    for name in os.listdir("apps/web/workdir/templates/partials"):
        shutil.copy(os.path.join("apps/web/workdir/templates/partials", name),
                    os.path.join(workdir, "templates", "partials"))

    # The console always listens on :8080; another program there would be tested instead.
    port_free_by = time.monotonic() + args.wait_port
    while port_taken(CONSOLE_PORT):
        if time.monotonic() > port_free_by:
            print(f"soak: port {CONSOLE_PORT} is taken by another program; stop it first", file=sys.stderr)
            return 2
        time.sleep(1)

    platform_log = open(os.path.join(logdir, "platform.log"), "w")
    console_log = open(os.path.join(logdir, "console.log"), "w")
    platform = subprocess.Popen(
        [os.path.join(root, args.build, "bin", "orvanta-sandbox"), "--port", "0", "--latency-ms", "2000",
         "--error-rate", "0.05", "--reset-rate", "0.02", "--truncate-rate", "0.02", "--malformed-rate", "0.02",
         "--seed", str(args.seed)],
        stdout=subprocess.PIPE, stderr=platform_log, text=True)
    console = None
    try:
        line = platform.stdout.readline().strip()
        while line and not line.isdigit():
            line = platform.stdout.readline().strip()
        if not line:
            raise RuntimeError("the platform did not say its port")
        platform_port = int(line)
        # Keep draining its standard output so its log writes never block.
        threading.Thread(target=lambda: [platform_log.write(l) for l in platform.stdout], daemon=True).start()

        initial = platform_statuses(platform_port)
        env = dict(os.environ, ORVANTA_API_BASE_URL=f"http://127.0.0.1:{platform_port}/api")
        console = subprocess.Popen([os.path.join(root, args.build, "bin", "orvanta-web")], cwd=workdir, env=env,
                                   stdout=console_log, stderr=subprocess.STDOUT)
        wait_for(lambda: console.poll() is not None or listens_on(console.pid, CONSOLE_PORT), 60,
                 "the console to listen")
        if console.poll() is not None:
            raise RuntimeError(f"the console ended at start with {console.returncode}; see {logdir}/console.log")

        # Warm up with a few browsers so that the baseline holds what a served console keeps.
        ledger = InvoiceLedger(initial)
        warm = [threading.Thread(target=browser, args=(10000 + i, time.monotonic() + 5, ledger)) for i in range(4)]
        for t in warm:
            t.start()
        for t in warm:
            t.join()
        time.sleep(2)
        baseline = proc_resources(console.pid)

        started = time.monotonic()
        deadline = started + args.seconds
        browsers = [threading.Thread(target=browser, args=(i, deadline, ledger), daemon=True)
                    for i in range(args.browsers)]
        for t in browsers:
            t.start()
        peak = dict(baseline)
        while any(t.is_alive() for t in browsers):
            if console.poll() is not None or platform.poll() is not None:
                break
            r = proc_resources(console.pid)
            peak = {k: max(peak[k], r[k]) for k in peak}
            time.sleep(1)
            if time.monotonic() > deadline + 3 * REQUEST_TIMEOUT:
                violations.add("browsers still waiting long after the end")
                break
        elapsed = time.monotonic() - started

        for name, proc in (("console", console), ("platform", platform)):
            if proc.poll() is not None:
                violations.add(f"the {name} ended during the run with {proc.returncode}")

        after = None
        if console.poll() is None:
            # Give closed connections a moment to end their threads.
            settle_end = time.monotonic() + 30
            while True:
                after = proc_resources(console.pid)
                if (after["threads"] <= baseline["threads"] + THREAD_SLACK and
                        after["fds"] <= baseline["fds"] + FD_SLACK) or time.monotonic() > settle_end:
                    break
                time.sleep(1)
            if after["threads"] > baseline["threads"] + THREAD_SLACK:
                violations.add(f"threads {after['threads']} after the run, {baseline['threads']} before")
            if after["fds"] > baseline["fds"] + FD_SLACK:
                violations.add(f"open files {after['fds']} after the run, {baseline['fds']} before")
            if after["rss"] > baseline["rss"] + RSS_SLACK_BYTES:
                violations.add(f"resident memory {after['rss'] >> 20} MiB after the run, {baseline['rss'] >> 20} before")

        if platform.poll() is None:
            final = platform_statuses(platform_port)
            lost = 0
            for invoice_id in INVOICE_IDS:
                allowed = ledger.allowed_final(invoice_id)
                if final[invoice_id] not in allowed:
                    lost += 1
                    violations.add(f"invoice {invoice_id} is {final[invoice_id]} on the platform, expected one of "
                                   f"{sorted(allowed)} after {ledger.history[invoice_id][-5:]}")
            count(f"invoices checked {len(INVOICE_IDS)}")

        print(f"soak: {args.browsers} browsers for {elapsed:.0f} s against platform faults")
        for key in sorted(counts):
            print(f"soak:   {key}: {counts[key]}")
        print(f"soak: console before {fmt(baseline)}, peak {fmt(peak)}, after {fmt(after) if after else '-'}")
    except Exception as e:  # a failure of the harness itself is a failed run too
        violations.add(f"soak harness: {e!r}")
    finally:
        for proc in (console, platform):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()

    if violations.items:
        print(f"soak: FAILED, {len(violations.items)} violations (logs in {logdir}):")
        for v in violations.items[:50]:
            print("soak:   " + v)
        return 1
    print("soak: clean")
    return 0


def fmt(r):
    return f"{r['threads']} threads, {r['fds']} files, {r['rss'] >> 20} MiB"


if __name__ == "__main__":
    sys.exit(main())
