#!/usr/bin/env python3
"""Scripted INDIGO server for tests (Python 3 standard library only).

Speaks the 2.0 XML protocol on a loopback port and serves BLOB data over HTTP
on the same port (the first bytes of a connection tell XML from HTTP).

Usage:
    fake_indigo_server.py [--port N] [--script FILE] [--agents]

It prints one JSON object per line on standard output: first
{"event": "listening", "port": N}, then "client" (an XML client connected),
"closed", "received" (every element a client sent: tag, device, name, items,
xml, in arrival order) and "http" (path, status). Commands are JSON objects,
one per line, read from the script file and then from standard input:

    {"cmd": "define", "xml": "<defTextVector ...>...</defTextVector>"}
        remember the definition (for enumeration) and send it to every client
    {"cmd": "set", "xml": "<setNumberVector ...>"}      send to every client
    {"cmd": "delete", "device": D [, "name": P]}      forget and send delProperty
    {"cmd": "message", "device": D, "message": M}       send a message
    {"cmd": "raw", "text": T}        send T as is (hostile or truncated input)
    {"cmd": "blob", "path": "/blob/x.fits", "data": BASE64
        [, "mode": "ok" | "truncated" | "slow" | "huge", "delay": seconds]}
        serve data at path over HTTP
    {"cmd": "blob_update", "device": D, "name": P, "item": I, "path": "/blob/x.fits",
        "format": ".fits", "data": BASE64 [, "state": "Ok"]}
        serve the data and send setBLOBVector: a URL to clients in URL mode,
        base64 to clients in Also mode, nothing to the others
    {"cmd": "delay", "seconds": S}   wait before the next command
    {"cmd": "drop"}                  close every client connection
    {"cmd": "agents"}                load the simulated observatory (as --agents)
    {"cmd": "sync", "id": X}         answer {"event": "sync", "id": X}
    {"cmd": "quit"}

"--agents" loads the simulated observatory (tools/observatory): a "Server"
device and the agents of a typical observatory over one simulated sky. Its own
options (see tools/observatory/observatory.py) follow on the command line.
"""

import argparse
import base64
import json
import os
import socket
import sys
import threading
import time
import xml.etree.ElementTree as ET

lock = threading.RLock()
out_lock = threading.Lock()
clients = []          # XML connections
definitions = {}      # (device, name) -> def xml, in definition order
blobs = {}            # path -> (bytes, mode, delay)
port = 0


def emit(obj):
    with out_lock:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


def esc(text):
    return (str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace("'", "&apos;").replace('"', "&quot;"))


class Client:
    def __init__(self, sock):
        self.sock = sock
        self.blob_modes = {}   # (device, name or "") -> mode
        self.wlock = threading.Lock()
        self.alive = True

    def send(self, text):
        data = text.encode() if isinstance(text, str) else text
        with self.wlock:
            try:
                self.sock.sendall(data)
            except OSError:
                self.alive = False

    def blob_mode(self, device, name):
        return self.blob_modes.get((device, name), self.blob_modes.get((device, ""), "Never"))

    def close(self):
        self.alive = False
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def broadcast(text):
    with lock:
        targets = list(clients)
    for c in targets:
        c.send(text)


def define(xml):
    e = ET.fromstring(xml)
    with lock:
        definitions[(e.get("device"), e.get("name"))] = xml
    broadcast(xml + "\n")


def delete(device, name=None):
    with lock:
        for key in list(definitions):
            if key[0] == device and (name is None or key[1] == name):
                del definitions[key]
    attrs = "device='%s'" % esc(device)
    if name:
        attrs += " name='%s'" % esc(name)
    broadcast("<delProperty %s/>\n" % attrs)


def blob_update(cmd):
    publish_blob(cmd["device"], cmd["name"], cmd["item"], cmd["path"], cmd.get("format", ".fits"),
                 base64.b64decode(cmd.get("data", "")), cmd.get("state", "Ok"), cmd.get("mode", "ok"), cmd.get("delay", 0))


def publish_blob(device, name, item_name, path, fmt, data, state="Ok", mode="ok", delay=0):
    """Serves data at path and sends setBLOBVector: a URL to clients in URL mode,
    base64 to clients in Also mode, nothing to the others."""
    with lock:
        blobs[path] = (data, mode, delay)
        targets = list(clients)
    head = "<setBLOBVector device='%s' name='%s' state='%s'>" % (esc(device), esc(name), state)
    for c in targets:
        mode = c.blob_mode(device, name)
        if mode == "URL":
            item = "<oneBLOB name='%s' format='%s' size='%d' url='http://127.0.0.1:%d%s'/>" % (
                esc(item_name), esc(fmt), len(data), port, esc(path))
        elif mode in ("Also", "Only"):
            enc = base64.b64encode(data).decode()
            lines = "\n".join(enc[i:i + 74] for i in range(0, len(enc), 74))
            item = "<oneBLOB name='%s' format='%s' size='%d' len='%d'>\n%s\n</oneBLOB>" % (
                esc(item_name), esc(fmt), len(data), len(data), lines)
        else:
            continue
        c.send(head + item + "</setBLOBVector>\n")


# ---- the simulated observatory -------------------------------------------------

observatory = None


def load_observatory(argv):
    global observatory
    if observatory is None:
        here = os.path.dirname(os.path.abspath(__file__))
        sys.path.insert(0, os.path.join(here, "..", "..", "tools", "observatory"))
        import observatory as simulated
        observatory = simulated.Observatory(sys.modules[__name__], argv)


def wants_blob(device, name):
    with lock:
        targets = list(clients)
    return any(c.blob_mode(device, name) != "Never" for c in targets)


# ---- connections ---------------------------------------------------------------

def serve_http(sock, first):
    data = first
    while b"\r\n\r\n" not in data and len(data) < 65536:
        chunk = sock.recv(4096)
        if not chunk:
            return
        data += chunk
    request = data.split(b"\r\n", 1)[0].decode(errors="replace").split()
    path = request[1] if len(request) > 1 else ""
    with lock:
        entry = blobs.get(path)
    if request[0] != "GET" or entry is None:
        sock.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        emit({"event": "http", "path": path, "status": 404})
        return
    body, mode, delay = entry
    emit({"event": "http", "path": path, "status": 200, "mode": mode})
    if mode == "huge":
        sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\nConnection: close\r\n\r\n")
        try:
            for _ in range(2000):
                sock.sendall(b"\0" * 65536)
        except OSError:
            pass
        return
    sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body))
    if mode == "truncated":
        sock.sendall(body[:len(body) // 2])
        return
    if mode == "slow":
        sock.sendall(body[:len(body) // 2])
        time.sleep(delay)
        sock.sendall(body[len(body) // 2:])
        return
    sock.sendall(body)


def received(client, e, xml):
    device, name = e.get("device"), e.get("name")
    items = [[i.get("name"), (i.text or "").strip()] for i in e]
    # The state changes first, so a test that saw the event can rely on it.
    if e.tag == "enableBLOB":
        client.blob_modes[(device, name or "")] = (e.text or "").strip()
    emit({"event": "received", "tag": e.tag, "device": device, "name": name, "items": items,
          "token": e.get("token"), "xml": xml})
    if e.tag == "getProperties":
        if e.get("switch") == "2.0":
            client.send("<switchProtocol version='2.0'/>\n")
        with lock:
            defs = [x for (d, n), x in definitions.items() if (not device or d == device) and (not name or n == name)]
        for x in defs:
            client.send(x + "\n")
    elif e.tag.startswith("new") and observatory is not None:
        try:
            observatory.received(e)
        except Exception as error:  # an agent's fault must not end the connection
            emit({"event": "error", "error": "observatory: %r" % error})


def serve_xml(client, first):
    # Top-level elements are cut out of the stream by tracking the depth.
    buffer = first.decode(errors="replace")
    while client.alive:
        while True:
            element, buffer = split_element(buffer)
            if element is None:
                break
            try:
                received(client, ET.fromstring(element), element)
            except ET.ParseError as error:
                emit({"event": "bad_xml", "error": str(error), "xml": element[:200]})
        try:
            chunk = client.sock.recv(65536)
        except OSError:
            break
        if not chunk:
            break
        buffer += chunk.decode(errors="replace")


def split_element(buffer):
    start = buffer.find("<")
    if start < 0:
        return None, ""
    depth, i = 0, start
    while True:
        lt = buffer.find("<", i)
        if lt < 0:
            return None, buffer[start:]
        gt = buffer.find(">", lt)
        if gt < 0:
            return None, buffer[start:]
        tag = buffer[lt:gt + 1]
        if tag.startswith("</"):
            depth -= 1
        elif tag.startswith("<?") or tag.startswith("<!"):
            pass
        elif not tag.endswith("/>"):
            depth += 1
        i = gt + 1
        if depth == 0:
            return buffer[start:i], buffer[i:]


def handle(sock):
    try:
        first = sock.recv(65536)
    except OSError:
        first = b""
    if not first:
        sock.close()
        return
    if first[:4] in (b"GET ", b"HEAD", b"PUT ", b"POST"):
        try:
            serve_http(sock, first)
        except OSError:
            pass
        sock.close()
        return
    client = Client(sock)
    with lock:
        clients.append(client)
    emit({"event": "client"})
    serve_xml(client, first)
    with lock:
        if client in clients:
            clients.remove(client)
    client.close()
    emit({"event": "closed"})


def accept_loop(server):
    while True:
        try:
            sock, _ = server.accept()
        except OSError:
            return
        threading.Thread(target=handle, args=(sock,), daemon=True).start()


def run_command(cmd):
    kind = cmd.get("cmd")
    if kind == "define":
        define(cmd["xml"])
    elif kind == "set":
        broadcast(cmd["xml"] + "\n")
    elif kind == "delete":
        delete(cmd["device"], cmd.get("name"))
    elif kind == "message":
        broadcast("<message device='%s' message='%s'/>\n" % (esc(cmd["device"]), esc(cmd["message"])))
    elif kind == "raw":
        broadcast(cmd["text"])
    elif kind == "blob":
        with lock:
            blobs[cmd["path"]] = (base64.b64decode(cmd.get("data", "")), cmd.get("mode", "ok"), cmd.get("delay", 0))
    elif kind == "blob_update":
        blob_update(cmd)
    elif kind == "delay":
        time.sleep(cmd.get("seconds", 0))
    elif kind == "drop":
        with lock:
            targets = list(clients)
            clients.clear()
        for c in targets:
            c.close()
    elif kind == "agents":
        load_observatory([])
    elif kind == "sync":
        emit({"event": "sync", "id": cmd.get("id")})
    elif kind == "quit":
        return False
    return True


def main():
    global port
    parser = argparse.ArgumentParser(description="Scripted INDIGO server for tests")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--script")
    parser.add_argument("--agents", action="store_true")
    args, rest = parser.parse_known_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(16)
    port = server.getsockname()[1]
    threading.Thread(target=accept_loop, args=(server,), daemon=True).start()
    if args.agents:
        load_observatory(rest)
    emit({"event": "listening", "port": port})
    lines = open(args.script).read().splitlines() if args.script else []
    try:
        for source in (lines, sys.stdin):
            for line in source:
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                try:
                    if not run_command(json.loads(line)):
                        return
                except (ValueError, KeyError, ET.ParseError) as error:
                    emit({"event": "error", "error": str(error)})
    finally:
        if observatory is not None:
            observatory.close()


if __name__ == "__main__":
    main()
