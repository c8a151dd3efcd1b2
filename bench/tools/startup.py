#!/usr/bin/env python3
"""startup: starts a program, asks it for one URL path until it answers, prints the time
from the start of the process to the first answered request in milliseconds, and stops it.

    startup.py --port 8080 --path /static/css/styles.css --cwd DIR [--cpus 0,1] -- PROGRAM [ARGS...]

--cpus runs the program on those cores only (this script may run on others).
"""
import argparse
import os
import socket
import subprocess
import sys
import time


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--path", default="/")
    p.add_argument("--cwd", default=".")
    p.add_argument("--timeout", type=float, default=10.0)
    p.add_argument("--cpus", default="")
    p.add_argument("command", nargs=argparse.REMAINDER)
    a = p.parse_args()
    command = a.command[1:] if a.command and a.command[0] == "--" else a.command
    request = f"GET {a.path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode()

    cpus = {int(c) for c in a.cpus.split(",")} if a.cpus else None
    pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    start = time.perf_counter()
    proc = subprocess.Popen(command, cwd=a.cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=pin)
    try:
        while time.perf_counter() - start < a.timeout:
            if proc.poll() is not None:
                sys.exit(f"startup: program ended with {proc.returncode} before answering")
            try:
                with socket.create_connection(("127.0.0.1", a.port), timeout=1.0) as s:
                    s.sendall(request)
                    if s.recv(12).startswith(b"HTTP/1."):
                        print(f"{(time.perf_counter() - start) * 1000:.2f}")
                        return
            except OSError:
                time.sleep(0.0002)
        sys.exit("startup: no answer in time")
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    main()
