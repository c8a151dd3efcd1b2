#!/usr/bin/env python3
"""idle_conns: opens N kept-alive connections to 127.0.0.1:PORT, sends one request on
each and reads its answer, then holds them all open and idle. While they are held it
measures how long a new client waits for an answer, and reads the server's resident set
size from /proc. Prints one JSON line, then closes every connection.
"""
import argparse
import asyncio
import json
import statistics
import time


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


async def read_answer(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    if length:
        await reader.readexactly(length)
    return head


async def open_one(port, request):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(request)
    await writer.drain()
    await read_answer(reader)
    return reader, writer


async def new_client_ms(port, request):
    start = time.perf_counter()
    reader, writer = await open_one(port, request)
    elapsed = (time.perf_counter() - start) * 1000
    writer.close()
    return elapsed


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--count", type=int, default=5000)
    p.add_argument("--path", default="/static/css/styles.css")
    p.add_argument("--batch", type=int, default=200)
    p.add_argument("--settle", type=float, default=1.0)
    a = p.parse_args()
    request = f"GET {a.path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode()

    await asyncio.sleep(a.settle)
    before = rss_kib(a.pid)
    held = []
    failures = 0
    for start in range(0, a.count, a.batch):
        n = min(a.batch, a.count - start)
        results = await asyncio.gather(*(asyncio.wait_for(open_one(a.port, request), 10) for _ in range(n)),
                                       return_exceptions=True)
        for r in results:
            if isinstance(r, BaseException):
                failures += 1
            else:
                held.append(r)
    await asyncio.sleep(a.settle)
    after = rss_kib(a.pid)
    samples = [await asyncio.wait_for(new_client_ms(a.port, request), 10) for _ in range(21)]
    opened = len(held)
    for _, writer in held:
        writer.close()
    print(json.dumps({
        "held": opened, "failures": failures, "rss_before_kib": before, "rss_after_kib": after,
        "kib_per_connection": (after - before) / opened if opened else None,
        "new_client_median_ms": statistics.median(samples), "new_client_max_ms": max(samples),
    }))


if __name__ == "__main__":
    asyncio.run(main())
