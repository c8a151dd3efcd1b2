#!/usr/bin/env python3
"""Soak test of the console under platform faults.

Starts the substitute platform (latency up to 2 s, 5% errors, resets, cut bodies, broken
JSON) and the console on :8080, then runs simulated browsers that sign in, search
invoices, change invoice statuses, search jobs and sign out, all at once. It checks that
every answer is one the console gives for a platform fault, that neither process dies,
that every status change the platform took is on the platform afterwards, that the
console's threads, open files and resident memory come back to their level before the
load, and that the platform's resident memory stays bounded however long it runs.
Prints a summary; exits 1 on any violation. Talks to 127.0.0.1 only.
"""

import argparse
import collections
import concurrent.futures
import http.client
import json
import os
import random
import re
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

# Resource tolerance after the load: the console hands freed memory back once its extra
# threads have ended, but keeps signed-in browsers and some allocator slack; nothing may
# grow with the amount of work done.
THREAD_SLACK = 2
FD_SLACK = 8
RSS_SLACK_BYTES = 32 << 20
# The console's platform client keeps up to POOL_MAX_IDLE transfer handles between requests,
# each with one kept-alive connection and libcurl's wake-up socket pair, and closes those
# unused for POOL_IDLE_SECONDS. Right after the load they may all still be there; once they
# have aged, a request brings the console back to its baseline.
POOL_MAX_IDLE = 64
FDS_PER_IDLE_HANDLE = 3
POOL_IDLE_SECONDS = 30
# The platform holds its data set, its allocator's slack and, once a request of its has
# failed, the program's debug information for the stack trace it logs (read once, shared
# by all threads). Its resident memory must stay below this however long the soak runs.
PLATFORM_RSS_LIMIT_BYTES = 1 << 30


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


def platform_status(port, cookie, invoice_id):
    for _ in range(60):
        status, _, text = platform_call(port, "GET", f"/invoice/{invoice_id}", cookie)
        try:
            if status == 200:
                return json.loads(text)["data"]["status"]
        except (ValueError, KeyError, TypeError):
            pass  # broken or cut JSON: ask again
    raise RuntimeError(f"cannot read invoice {invoice_id}")


def platform_statuses(port):
    """Reads every invoice's status straight from the platform, many at once: each read may
    wait up to 2 s."""
    cookie = platform_session(port)
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(INVOICE_IDS)) as pool:
        found = pool.map(lambda invoice_id: platform_status(port, cookie, invoice_id), INVOICE_IDS)
        return dict(zip(INVOICE_IDS, found))


# ---- the browsers ----

class InvoiceLedger:
    """Keeps, per invoice, the changes sent in order. A lock per invoice keeps the changes of
    one invoice one after another, so the platform's final status is decidable."""

    def __init__(self, initial):
        self.locks = {i: threading.Lock() for i in INVOICE_IDS}
        # (status sent, outcome, status shown) with outcome shown|maybe|refused
        self.history = {i: [] for i in INVOICE_IDS}
        self.initial = dict(initial)

    def allowed_final(self, invoice_id):
        allowed = {self.initial[invoice_id]}
        for sent, outcome, shown in self.history[invoice_id]:
            if outcome == "shown":
                # The console fetched the invoice right after the change, with no other
                # change of it under way: that is the platform's status from then on.
                allowed = {shown}
            elif outcome == "maybe":
                allowed.add(sent)
        return allowed


STATUS_SHOWN = re.compile(r"<p><strong>Status:</strong> ([a-z_]+)</p>")


def change_outcome(status, body):
    """What a status change's answer says of the platform: (outcome, status shown)."""
    shown = STATUS_SHOWN.search(body) if status == 200 and "Invoice Details" in body else None
    if shown:
        # The platform answered the change with 200 and the invoice fetched after it has this
        # status. That is not always the new one: a 200 with a broken body may come from a
        # platform that did nothing, and the console does not read that body.
        return "shown", shown.group(1)
    if status == 500 and body.startswith("Failed to update invoice status: injected"):
        return "refused", None  # the platform answered with its injected error
    return "maybe", None  # cut off, reset or broken on the way: unknown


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
                    if not any(text in body for text in ("Invoice Details", "No invoice found", "rror",
                                                         "The platform could not")):
                        violations.add(f"invoice search: unexpected page {body[:200]!r}")
                if time.monotonic() >= deadline:
                    break

                new_status = rng.choice(STATUSES)
                # Changes of one invoice wait for each other, but not past the end of the run.
                lock = ledger.locks[invoice_id]
                if not lock.acquire(timeout=max(0.0, deadline - time.monotonic())):
                    break
                try:
                    outcome, shown = "maybe", None
                    possible = ledger.allowed_final(invoice_id) | {new_status}
                    try:
                        status, _, body = request("PUT", f"/{new_status}-invoice/{invoice_id}", auth)
                        if check("status change", status, {200, 500}, body):
                            outcome, shown = change_outcome(status, body)
                            if outcome == "shown" and shown not in possible:
                                violations.add(f"status change of {invoice_id} to {new_status} shows {shown}, "
                                               f"expected one of {sorted(possible)}")
                    finally:
                        # Even without an answer the change may have reached the platform.
                        ledger.history[invoice_id].append((new_status, outcome, shown))
                    if outcome == "shown":
                        count("status change shown as made" if shown == new_status else
                              "status change answered 200, platform kept its status")
                    else:
                        count(f"status change {outcome}")
                finally:
                    lock.release()
                if time.monotonic() >= deadline:
                    break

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


def settle(pid, good, seconds):
    """Measures the process until good(measure) holds or seconds pass; gives the last measure."""
    end = time.monotonic() + seconds
    while True:
        r = proc_resources(pid)
        if good(r) or time.monotonic() > end:
            return r
        time.sleep(1)


def tcp_sockets():
    """Gives {inode: (local port, remote port, state)} of the machine's TCP sockets."""
    found = {}
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    local, remote = (int(a.rsplit(":", 1)[1], 16) for a in fields[1:3])
                    found[fields[9]] = (local, remote, fields[3])
        except OSError:
            pass
    return found


def fd_kinds(pid, platform_port):
    """Counts the open files of a process by kind, to tell what was left open."""
    tcp = tcp_sockets()
    kinds = collections.Counter()
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return kinds
    for fd in fds:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            local, remote, state = tcp.get(target[8:-1], (0, 0, ""))
            if state == "0A":
                kinds["listening socket"] += 1
            elif remote == platform_port:
                kinds["platform connection" + ("" if state == "01" else " (closing)")] += 1
            elif local == CONSOLE_PORT:
                kinds["browser connection"] += 1
            else:
                kinds["other socket (socket pair)" if not state else "other TCP socket"] += 1
        elif target.startswith("anon_inode:"):
            kinds[target] += 1
        else:
            kinds["file"] += 1
    return kinds


def sign_in_and_out():
    """One browser's sign-in and sign-out, whatever the platform answers: it takes a handle
    from the console's pool."""
    status, hdrs, _ = request("POST", "/login", body=f"email={EMAIL.replace('@', '%40')}&password={PASSWORD}")
    cookie = hdrs.get("set-cookie", "").split(";")[0]
    if status == 303 and cookie:
        request("POST", "/logout", {"Cookie": cookie, "HX-Request": "true"})


def port_taken(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def listens_on(pid, port):
    """Whether process pid owns the listening socket of the port (so no other program answers)."""
    inodes = {inode for inode, (local, _, state) in tcp_sockets().items() if local == port and state == "0A"}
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
        baseline_kinds = fd_kinds(console.pid, platform_port)

        started = time.monotonic()
        deadline = started + args.seconds
        browsers = [threading.Thread(target=browser, args=(i, deadline, ledger), daemon=True)
                    for i in range(args.browsers)]
        for t in browsers:
            t.start()
        peak = dict(baseline)
        platform_peak = proc_resources(platform.pid)
        while any(t.is_alive() for t in browsers):
            if console.poll() is not None or platform.poll() is not None:
                break
            r = proc_resources(console.pid)
            peak = {k: max(peak[k], r[k]) for k in peak}
            r = proc_resources(platform.pid)
            platform_peak = {k: max(platform_peak[k], r[k]) for k in platform_peak}
            if platform_peak["rss"] > PLATFORM_RSS_LIMIT_BYTES:
                violations.add(f"the platform's resident memory reached {platform_peak['rss'] >> 20} MiB, "
                               f"at most {PLATFORM_RSS_LIMIT_BYTES >> 20} MiB allowed")
                break
            time.sleep(1)
            if time.monotonic() > deadline + 3 * REQUEST_TIMEOUT:
                violations.add("browsers still waiting long after the end")
                break
        elapsed = time.monotonic() - started

        for name, proc in (("console", console), ("platform", platform)):
            if proc.poll() is not None:
                violations.add(f"the {name} ended during the run with {proc.returncode}")

        load_ended = time.monotonic()
        after = aged = None
        if console.poll() is None:
            # Right after the load: the browsers' connections and threads are gone, and at most
            # the pool's idle handles remain on top of the baseline.
            pool_bound = baseline["fds"] + FD_SLACK + POOL_MAX_IDLE * FDS_PER_IDLE_HANDLE
            after = settle(console.pid, lambda r: r["threads"] <= baseline["threads"] + THREAD_SLACK and
                           r["fds"] <= pool_bound, 30)
            after_kinds = fd_kinds(console.pid, platform_port)
            if after["threads"] > baseline["threads"] + THREAD_SLACK:
                violations.add(f"threads {after['threads']} after the run, {baseline['threads']} before")
            if after["fds"] > pool_bound:
                violations.add(f"open files {after['fds']} after the run, {baseline['fds']} before, at most "
                               f"{POOL_MAX_IDLE} idle platform handles allowed: {dict(after_kinds)}")

        if platform.poll() is None:
            final = platform_statuses(platform_port)
            for invoice_id in INVOICE_IDS:
                allowed = ledger.allowed_final(invoice_id)
                if final[invoice_id] not in allowed:
                    violations.add(f"invoice {invoice_id} is {final[invoice_id]} on the platform, expected one of "
                                   f"{sorted(allowed)} after {ledger.history[invoice_id][-5:]}")
            count(f"invoices checked {len(INVOICE_IDS)}")

        if console.poll() is None and platform.poll() is None:
            # Once the idle handles have aged, the next request closes them: then the console
            # must hold what it held before the load, so nothing grew with the work done.
            time.sleep(max(0.0, load_ended + POOL_IDLE_SECONDS + 1 - time.monotonic()))
            sign_in_and_out()
            aged = settle(console.pid, lambda r: r["fds"] <= baseline["fds"] + FD_SLACK, 10)
            aged_kinds = fd_kinds(console.pid, platform_port)
            if aged["threads"] > baseline["threads"] + THREAD_SLACK:
                violations.add(f"threads {aged['threads']} after the idle time-out, {baseline['threads']} before")
            if aged["fds"] > baseline["fds"] + FD_SLACK:
                violations.add(f"open files {aged['fds']} after the idle time-out, {baseline['fds']} before: "
                               f"{dict(aged_kinds)} (before: {dict(baseline_kinds)})")
            if aged["rss"] > baseline["rss"] + RSS_SLACK_BYTES:
                violations.add(f"resident memory {aged['rss'] >> 20} MiB after the run, {baseline['rss'] >> 20} "
                               f"before")

        print(f"soak: {args.browsers} browsers for {elapsed:.0f} s against platform faults")
        for key in sorted(counts):
            print(f"soak:   {key}: {counts[key]}")
        print(f"soak: console before {fmt(baseline)}; peak {fmt(peak)}; right after {fmt(after)}; "
              f"after the idle time-out {fmt(aged)}")
        print(f"soak: platform peak {fmt(platform_peak)}")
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
    if not r:
        return "-"
    return f"{r['threads']} threads, {r['fds']} files, {r['rss'] >> 20} MiB"


if __name__ == "__main__":
    sys.exit(main())
