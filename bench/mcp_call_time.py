#!/usr/bin/env python3
"""Times screenshot calls through a running "pixgrab.exe -mcp" beside whole
runs of "pixgrab.exe -c -tf" of the same screen, taking turns, so that a
change in the machine's load falls on both alike. Run by
bench/capture_vs_scrot.sh (Wine, its display and prefix set up):

    mcp_call_time.py PIXGRAB_EXE RUNS WORK_DIR

A call is timed from the request's first byte written to its answer's last
byte read: what an agent's client waits for. The call asks for the whole
screen as PNG with no limits (max_size and max_bytes 0), which is what
"-c -tf" writes. The last call's picture is written to WORK_DIR/mcp_shot.png
for the caller to compare with the file of "-c -tf". Prints one line:
"PROCESS_MS CALL_MS WIDTH HEIGHT BYTES", the medians in milliseconds.
"""
import base64
import json
import statistics
import subprocess
import sys
import time


def main():
    exe, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(f"{work}/mcp.log", "wb") as log:
        # Read in large pieces, as a client does that expects pictures.
        server = subprocess.Popen(["wine", exe, "-mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log,
                                  cwd=work, bufsize=1 << 20)
    next_id = 0

    def request(method, params):
        nonlocal next_id
        next_id += 1
        server.stdin.write((json.dumps({"jsonrpc": "2.0", "id": next_id, "method": method, "params": params}) +
                            "\n").encode())
        server.stdin.flush()
        return server.stdout.readline()

    def answer(line):
        message = json.loads(line)
        if "error" in message:
            raise SystemExit(f"mcp_call_time: {message['error']}")
        return message["result"]

    answer(request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                  "clientInfo": {"name": "bench", "version": "1"}}))
    server.stdin.write(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
    arguments = {"max_size": 0, "max_bytes": 0, "format": "png"}
    process = ["wine", exe, "-c", "-tf", "-fn", "process_shot", "-silent"]

    def whole_process():
        start = time.perf_counter()
        subprocess.run(process, cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return (time.perf_counter() - start) * 1000

    def call():
        start = time.perf_counter()
        line = request("tools/call", {"name": "screenshot", "arguments": arguments})
        return (time.perf_counter() - start) * 1000, line

    # One of each to warm up, not counted.
    whole_process()
    call()
    process_times, call_times = [], []
    line = b""
    for _ in range(runs):
        process_times.append(whole_process())
        elapsed, line = call()
        call_times.append(elapsed)

    result = answer(line)
    if result.get("isError"):
        raise SystemExit(f"mcp_call_time: {result['content'][0]['text']}")
    record = result["structuredContent"]
    with open(f"{work}/mcp_shot.png", "wb") as picture:
        picture.write(base64.b64decode(result["content"][0]["data"]))
    server.stdin.close()
    if server.wait(timeout=30) != 0:
        raise SystemExit("mcp_call_time: the server did not end with 0 when its input closed")
    print(f"{statistics.median(process_times):.3f} {statistics.median(call_times):.3f} "
          f"{record['width']} {record['height']} {record['bytes']}")


if __name__ == "__main__":
    main()
