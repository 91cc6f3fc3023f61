#!/usr/bin/env python3
"""zel_observatory: the simulated observatory for a person. It serves INDIGO on
127.0.0.1 (default port 7624) with the agents of a typical observatory loaded,
logs what clients ask on standard error, and stops on Ctrl+C (SIGINT).

Usage: zel_observatory [--port PORT] [observatory options, see --help]"""

import json
import os
import signal
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "fake_indigo"))
sys.path.insert(0, here)

import fake_indigo_server as wire   # noqa: E402
import observatory                  # noqa: E402


class Forever:
    """Standard input of the wire's command loop: nothing, until interrupted."""

    def __iter__(self):
        while True:
            time.sleep(3600)


def log(obj):
    kind = obj.get("event")
    if kind == "listening":
        text = "zel_observatory: listening on 127.0.0.1:%d (Ctrl+C stops)" % obj["port"]
    elif kind == "received" and obj.get("tag", "").startswith("new"):
        text = "%s.%s %s" % (obj.get("device"), obj.get("name"), " ".join("%s=%s" % (i[0], i[1][:40]) for i in obj.get("items", [])))
    elif kind in ("client", "closed", "error", "bad_xml"):
        text = json.dumps(obj)
    else:
        return
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def main():
    if "--help" in sys.argv[1:] or "-h" in sys.argv[1:]:
        print(__doc__)
        observatory.options_parser().print_help()
        return 0
    args = sys.argv[1:]
    if "--port" not in args and not any(a.startswith("--port=") for a in args):
        args = ["--port", "7624"] + args
    sys.argv = [sys.argv[0], "--agents"] + args
    wire.emit = log

    def interrupted(signum, frame):
        raise KeyboardInterrupt()
    # Installed outright: a shell may start background jobs with SIGINT ignored.
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)
    sys.stdin = Forever()
    try:
        wire.main()
    except KeyboardInterrupt:
        sys.stderr.write("zel_observatory: stopped\n")
    finally:
        if wire.observatory is not None:
            wire.observatory.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
