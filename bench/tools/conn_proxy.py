#!/usr/bin/env python3
"""conn_proxy: a TCP relay from --listen to --target on 127.0.0.1 that counts the
connections it accepts. The count is written to --count-file after every accept, so a
script can read it at any time. Runs until terminated.
"""
import argparse
import asyncio


async def pipe(reader, writer):
    try:
        while data := await reader.read(1 << 16):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--listen", type=int, required=True)
    p.add_argument("--target", type=int, required=True)
    p.add_argument("--count-file", required=True)
    a = p.parse_args()
    accepted = 0

    def record():
        with open(a.count_file, "w") as f:
            f.write(f"{accepted}\n")

    async def relay(client_reader, client_writer):
        nonlocal accepted
        accepted += 1
        record()
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", a.target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, up_writer), pipe(up_reader, client_writer))

    record()
    server = await asyncio.start_server(relay, "127.0.0.1", a.listen)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
