#!/usr/bin/python3
"""Index server for the download tests: serves the files of a folder on 127.0.0.1
in the ways a real server can behave. Prints its port on the first line of
standard output and exits after its lifetime (default 60 s) or on SIGTERM.

The first segment of a request path picks the behaviour, the rest names the file
under the folder:
  /ok/F          200 with Content-Length
  /missing/F     404
  /redirect/F    302 to /ok/F
  /truncated/F   200, Content-Length of the whole file, half the bytes, then close
  /unannounced/F 200 without Content-Length, half the bytes, then close
  /slow/F        200, the file in 16 KiB pieces 5 ms apart
  /stall/F       200, 100 KiB, then nothing until the client goes or 30 s pass
  /silent/F      200 with Content-Length, then nothing, as /stall/F
"""
import http.server
import os
import socketserver
import sys
import threading
import time

ROOT = sys.argv[1]
LIFETIME = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self, name):
        path = os.path.join(ROOT, name)
        if ".." in name or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def start(self, length=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()

    def do_GET(self):
        parts = self.path.lstrip("/").split("/", 1)
        mode, name = parts[0], parts[1] if len(parts) > 1 else ""
        data = self.body(name)
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", "/ok/" + name)
            self.send_header("Content-Length", "9")
            self.end_headers()
            self.wfile.write(b"redirect\n")
            return
        if mode == "missing" or data is None:
            self.send_response(404)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"not found\n")
            return
        try:
            self.serve(mode, data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def serve(self, mode, data):
        if mode == "ok":
            self.start(len(data))
            self.wfile.write(data)
        elif mode == "truncated":
            self.start(len(data))
            self.wfile.write(data[: len(data) // 2])
        elif mode == "unannounced":
            self.start()
            self.wfile.write(data[: len(data) // 2])
        elif mode == "slow":
            self.start(len(data))
            for i in range(0, len(data), 16384):
                self.wfile.write(data[i : i + 16384])
                self.wfile.flush()
                time.sleep(0.005)
        elif mode in ("stall", "silent"):
            self.start(len(data))
            if mode == "stall":
                self.wfile.write(data[:102400])
            self.wfile.flush()
            end = time.time() + 600   # until the client hangs up
            while time.time() < end:
                time.sleep(0.05)
                try:
                    if self.connection.recv(1, 0x40) == b"":   # MSG_DONTWAIT: peer closed
                        return
                except BlockingIOError:
                    pass
        else:
            self.send_error(400)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Timer(LIFETIME, lambda: os._exit(0)).start()
server.serve_forever()
