#!/usr/bin/env python3
"""validation_flood: what a flood of unknown session ids costs the console. Starts a slow
platform on 127.0.0.1:PLATFORM_PORT (every request waits DELAY seconds, then
/api/auth/validate answers 401), starts the console binary pointed at it (it listens on
:8080, so run this inside a private network namespace), opens N connections at once, each
sending GET /invoices with a random PHPSESSID, and samples the console's threads and open
descriptors and the platform connections open meanwhile. Prints one JSON line with the
peaks, the answers by status, how long the refused ones took, and the figures once the
platform has answered everything. Stops the console when it ends.
"""
import argparse
import asyncio
import json
import os
import secrets
import subprocess
import time


def count_entries(path):
    try:
        return len(os.listdir(path))
    except FileNotFoundError:
        return 0


class SlowPlatform:
    def __init__(self, delay):
        self.delay = delay
        self.open = 0
        self.peak_open = 0
        self.requests = 0
        self.writers = set()

    async def serve(self, reader, writer):
        self.writers.add(writer)
        self.open += 1
        self.peak_open = max(self.peak_open, self.open)
        try:
            while True:
                head = await reader.readuntil(b"\r\n\r\n")
                self.requests += 1
                await asyncio.sleep(self.delay)
                status = b"401 Unauthorized" if b"/auth/validate" in head.split(b"\r\n", 1)[0] else b"404 Not Found"
                writer.write(b"HTTP/1.1 " + status + b"\r\nContent-Length: 0\r\n\r\n")
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            self.open -= 1
            self.writers.discard(writer)
            writer.close()


async def one_request(started):
    reader, writer = await asyncio.open_connection("127.0.0.1", 8080)
    cookie = secrets.token_hex(16)
    writer.write(
        f"GET /invoices?search=1 HTTP/1.1\r\nHost: console\r\nConnection: close\r\n"
        f"Cookie: PHPSESSID={cookie}\r\nHX-Request: true\r\n\r\n".encode()
    )
    await writer.drain()
    try:
        line = await reader.readline()
        status = int(line.split()[1]) if line else 0
    except (ConnectionError, IndexError, ValueError):
        status = 0
    writer.close()
    return status, time.monotonic() - started


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--console", required=True, help="the console binary")
    ap.add_argument("--requests", type=int, default=3000)
    ap.add_argument("--delay", type=float, default=10.0)
    ap.add_argument("--platform-port", type=int, default=18190)
    ap.add_argument("--settle", type=float, default=5.0, help="seconds to wait after the last answer")
    args = ap.parse_args()

    platform = SlowPlatform(args.delay)
    server = await asyncio.start_server(platform.serve, "127.0.0.1", args.platform_port, backlog=8192)
    env = dict(os.environ, ORVANTA_API_BASE_URL=f"http://127.0.0.1:{args.platform_port}/api")
    console = subprocess.Popen([args.console], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        for _ in range(200):
            try:
                _, w = await asyncio.open_connection("127.0.0.1", 8080)
                w.close()
                break
            except OSError:
                await asyncio.sleep(0.05)
        await asyncio.sleep(0.5)
        pid = console.pid
        base = {"threads": count_entries(f"/proc/{pid}/task"), "fds": count_entries(f"/proc/{pid}/fd")}
        peak = dict(base, platform_conns=0)

        async def sample(stop):
            while not stop.is_set():
                peak["threads"] = max(peak["threads"], count_entries(f"/proc/{pid}/task"))
                peak["fds"] = max(peak["fds"], count_entries(f"/proc/{pid}/fd"))
                await asyncio.sleep(0.05)

        stop = asyncio.Event()
        sampler = asyncio.create_task(sample(stop))
        started = time.monotonic()
        results = await asyncio.gather(*(one_request(started) for _ in range(args.requests)), return_exceptions=True)
        await asyncio.sleep(args.settle)
        stop.set()
        await sampler
        peak["platform_conns"] = platform.peak_open
        statuses = {}
        fast = []
        for r in results:
            if isinstance(r, BaseException):
                statuses["error"] = statuses.get("error", 0) + 1
                continue
            statuses[str(r[0])] = statuses.get(str(r[0]), 0) + 1
            if r[1] < args.delay:
                fast.append(r[1])
        after = {
            "threads": count_entries(f"/proc/{pid}/task"),
            "fds": count_entries(f"/proc/{pid}/fd"),
            "platform_conns": platform.open,
        }
        fast.sort()
        print(
            json.dumps(
                {
                    "requests": args.requests,
                    "delay_s": args.delay,
                    "before": base,
                    "peak": peak,
                    "after": after,
                    "platform_requests": platform.requests,
                    "statuses": statuses,
                    "answered_before_delay": len(fast),
                    "slowest_before_delay_s": round(fast[-1], 3) if fast else None,
                    "console_alive": console.poll() is None,
                }
            )
        )
    finally:
        console.terminate()
        _, err = console.communicate(timeout=10)
        lines = [l for l in err.decode(errors="replace").splitlines() if "validations refused" in l]
        print(json.dumps({"refusal_log_lines": len(lines), "first": lines[:1]}))
        server.close()
        for w in list(platform.writers):
            w.close()
        await asyncio.sleep(0.2)


asyncio.run(main())
