#!/usr/bin/env python3
"""Soak run of the INDIGO client layer against the fake server's hostile modes.

    soak.py BINARY [SECONDS]

Starts tests/fake_indigo/fake_indigo_server.py on a loopback port, runs
BINARY (zel_indigo_soak, best built with ASan) against it for SECONDS (600 by
default), and keeps the server busy all the while: the "mix" generator (every
unusable element, alternating long texts, define/delete churn, long URLs)
without pause, a BLOB in a rotating HTTP mode (honest, lying lengths,
truncated, dripping, oversized, wrong announced size) every second, BLOB
definition floods, and a stream that cannot be read (which drops the
connection) every 60 s. Prints the client's lines and the first and last RSS;
exits non-zero when the client fails or its RSS grew by more than a quarter
from the first minute to the end.
"""

import base64
import json
import os
import subprocess
import sys
import threading
import time

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
binary = sys.argv[1]
seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 600

server = subprocess.Popen(["/usr/bin/python3", "-u", os.path.join(top, "tests/fake_indigo/fake_indigo_server.py")],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
port = json.loads(server.stdout.readline())["port"]
# The server's event lines are read and dropped, so its pipe never fills.
threading.Thread(target=lambda: [None for _ in server.stdout], daemon=True).start()


def command(**cmd):
    server.stdin.write(json.dumps(cmd) + "\n")
    server.stdin.flush()


# The client's log (one line per skipped element) goes to a file beside the binary.
log_path = binary + ".log"
log = open(log_path, "w")
client = subprocess.Popen([binary, "127.0.0.1", str(port), str(seconds)], stdout=subprocess.PIPE, stderr=log, text=True)
lines = []


def read_client():
    for line in client.stdout:
        print(line, end="", flush=True)
        lines.append(line)


reader = threading.Thread(target=read_client)
reader.start()

modes = ["half_length", "two_lengths", "length_and_chunked", "bad_length", "truncated", "drip", "huge", "ok_wrong_size", "slow"]
modes = [m for hostile in modes for m in ("ok", hostile)]
streams = ["mismatched_end", "bad_markup", "nesting", "bad_entity"]
data = base64.b64encode(bytes(range(256)) * 400).decode()
start = time.time()
command(cmd="hostile", case="mix", count=10 ** 9, interval=0.002, size=65536)
tick = 0
while time.time() - start < seconds - 2 and client.poll() is None:
    mode = modes[tick % len(modes)]
    blob = {"cmd": "blob_update", "device": "CCD", "name": "CCD_IMAGE", "item": "IMAGE", "path": "/blob/soak%d.fits" % (tick % 50),
            "format": ".fits", "data": data, "mode": mode.replace("_wrong_size", ""), "delay": 0.5}
    if mode == "ok_wrong_size":
        blob["size"] = 12345
    command(**blob)
    if tick % 10 == 5:
        command(cmd="hostile", case="blob_definitions", count=50, interval=0, size=16)
    if tick % 60 == 30:
        command(cmd="hostile", case=streams[(tick // 60) % len(streams)])
    tick += 1
    time.sleep(1)

reader.join()
code = client.wait()
command(cmd="quit")
server.wait(timeout=10)
log.close()
errors = [l for l in open(log_path, errors="replace") if "ERROR: AddressSanitizer" in l or "runtime error" in l or "LeakSanitizer" in l]
print("soak: client log in %s; %d sanitizer reports" % (log_path, len(errors)))
rss = [int(l.split("rss_kb=")[1].split()[0]) for l in lines if "rss_kb=" in l]
if len(rss) < 8:
    print("soak: the client stopped early (exit %d)" % code)
    sys.exit(1)
print("soak: RSS %d kB at start, %d kB after a minute, %d kB at the end; client exit %d" % (rss[0], rss[6], rss[-1], code))
sys.exit(0 if code == 0 and not errors and rss[-1] <= rss[6] * 1.25 else 1)
