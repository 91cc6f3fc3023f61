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
    {"cmd": "hostile", "case": C [, "count": N, "interval": S, "size": B]}
        send the hostile input C: "device" (the definitions the cases refer
        to), one of HOSTILE_ELEMENTS (well-formed XML that
        a client should skip), HOSTILE_STREAMS (a stream that cannot be read
        further), or a generator of HOSTILE_GENERATORS, which runs in the
        background (count times, interval seconds apart) until it ends or
        {"cmd": "hostile_stop"}; it reports {"event": "hostile_done", "case": C}
    {"cmd": "blob", "path": "/blob/x.fits", "data": BASE64
        [, "mode": M, "delay": seconds]}
        serve data at path over HTTP; M is "ok", "truncated" (half the body),
        "slow" (half, a pause of delay, the rest), "held" (half, then the rest
        once {"cmd": "release", "path": P} comes, or after delay seconds,
        120 when none is given), "huge" (4 GB announced),
        "drip" (2 bytes every delay seconds), "half_length" (a Content-Length
        of half the body, then all of it), "two_lengths" (two Content-Length
        headers), "length_and_chunked" (Content-Length beside chunked
        Transfer-Encoding) or "bad_length" (a Content-Length that is no number)
    {"cmd": "blob_update", "device": D, "name": P, "item": I, "path": "/blob/x.fits",
        "format": ".fits", "data": BASE64 [, "state": "Ok", "size": N]}
        serve the data and send setBLOBVector: a URL to clients in URL mode,
        base64 to clients in Also mode, nothing to the others; size, when
        given, is announced in place of the true size
    {"cmd": "release", "path": P}    let a "held" BLOB at path finish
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
released = {}         # path -> threading.Event of a "held" BLOB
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

    def send_taken(self, take):
        """Sends the texts take() returns, taken while no other send to this
        client can come between: an answer reflects what was sent before it."""
        with self.wlock:
            try:
                for text in take():
                    self.sock.sendall(text.encode())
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


def remember(device, name, xml):
    """A defined property's values changed: getProperties answers with them,
    as a server does, not with the first definition."""
    key = (device, name)
    with lock:
        if key in definitions:
            definitions[key] = xml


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
                 base64.b64decode(cmd.get("data", "")), cmd.get("state", "Ok"), cmd.get("mode", "ok"), cmd.get("delay", 0),
                 cmd.get("size"))


def publish_blob(device, name, item_name, path, fmt, data, state="Ok", mode="ok", delay=0, size=None):
    """Serves data at path and sends setBLOBVector: a URL to clients in URL mode,
    base64 to clients in Also mode, nothing to the others; size, when given, is
    announced in place of the true size."""
    with lock:
        blobs[path] = (data, mode, delay)
        targets = list(clients)
    head = "<setBLOBVector device='%s' name='%s' state='%s'>" % (esc(device), esc(name), state)
    for c in targets:
        mode = c.blob_mode(device, name)
        if mode == "URL":
            item = "<oneBLOB name='%s' format='%s' size='%d' url='http://127.0.0.1:%d%s'/>" % (
                esc(item_name), esc(fmt), len(data) if size is None else size, port, esc(path))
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
    lying = {
        "half_length": b"Content-Length: %d\r\n" % (len(body) // 2),
        "two_lengths": b"Content-Length: %d\r\nContent-Length: %d\r\n" % (len(body), len(body) // 2),
        "length_and_chunked": b"Content-Length: %d\r\nTransfer-Encoding: chunked\r\n" % len(body),
        "bad_length": b"Content-Length: %dabc\r\n" % len(body),
    }
    if mode in lying:
        sock.sendall(b"HTTP/1.1 200 OK\r\n" + lying[mode] + b"Connection: close\r\n\r\n")
        if mode == "length_and_chunked":
            sock.sendall(b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body))
        else:
            sock.sendall(body)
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
    if mode == "held":
        sock.sendall(body[:len(body) // 2])
        with lock:
            gate = released.setdefault(path, threading.Event())
        gate.wait(delay or 120)
        sock.sendall(body[len(body) // 2:])
        return
    if mode == "drip":
        for i in range(0, len(body), 2):
            sock.sendall(body[i:i + 2])
            time.sleep(delay or 1)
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
        def take():
            with lock:
                return [x + "\n" for (d, n), x in definitions.items() if (not device or d == device) and (not name or n == name)]
        client.send_taken(take)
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


# ---- hostile input --------------------------------------------------------------

# Well-formed XML with content a client cannot use; they refer to the CCD
# device of HOSTILE_DEVICE. A client should skip each and keep the connection.
HOSTILE_ELEMENTS = {
    "nan_len": "<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' size='3' len='nan'>QUJD</oneBLOB></setBLOBVector>",
    "inf_len": "<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' len='inf'>QUJD</oneBLOB></setBLOBVector>",
    "negative_len": "<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' len='-1'>QUJD</oneBLOB></setBLOBVector>",
    "fraction_len": "<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' len='1.5'>QUJD</oneBLOB></setBLOBVector>",
    "len_beyond_data": "<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' size='3' len='99'>QUJD</oneBLOB></setBLOBVector>",
    "nan_size": "<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' size='nan' url='http://h/blob/x.fits'/></setBLOBVector>",
    "huge_size": "<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' size='99999999999999999999' url='http://h/blob/x.fits'/></setBLOBVector>",
    "bad_base64": "<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' size='3'>@@@@</oneBLOB></setBLOBVector>",
    "bad_number": "<setNumberVector device='CCD' name='EXPOSURE'><oneNumber name='TIME'>12abc</oneNumber></setNumberVector>",
    "bad_target": "<setNumberVector device='CCD' name='EXPOSURE'><oneNumber name='TIME' target='x'>3</oneNumber></setNumberVector>",
    "bad_limits": "<defNumberVector device='CCD' name='EXPOSURE'><defNumber name='TIME' min='low'>3</defNumber></defNumberVector>",
    "bad_switch": "<setSwitchVector device='CCD' name='CONNECTION'><oneSwitch name='CONNECTED'>Maybe</oneSwitch></setSwitchVector>",
    "bad_light": "<setLightVector device='CCD' name='STATUS'><oneLight name='COOLER'>Dim</oneLight></setLightVector>",
    "bad_state": "<setNumberVector device='CCD' name='EXPOSURE' state='Weird'><oneNumber name='TIME'>4</oneNumber></setNumberVector>",
    "item_without_name": "<setNumberVector device='CCD' name='EXPOSURE'><oneNumber>4</oneNumber></setNumberVector>",
    "no_device": "<defTextVector name='P'><defText name='A'>v</defText></defTextVector>",
    "long_device": "<defTextVector device='%s' name='P'><defText name='A'>v</defText></defTextVector>" % ("D" * 140),
    "long_item_name": "<defTextVector device='CCD' name='P'><defText name='%s'>v</defText></defTextVector>" % ("I" * 140),
    "delete_without_device": "<delProperty name='EXPOSURE'/>",
    "message_bad_device": "<message device='%s' message='m'/>" % ("D" * 140),
    # Over a client's element size limit when its BLOB limit is 4 KB.
    "oversized": "<setNumberVector device='CCD' name='EXPOSURE'><oneNumber name='TIME'>%s5</oneNumber></setNumberVector>" % (" " * 100000),
    "oversized_blob": "<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits'>%s</oneBLOB></setBLOBVector>" % ("A" * 200000),
}

# Input after which the stream cannot be read further: a client drops it.
HOSTILE_STREAMS = {
    "mismatched_end": "<defTextVector device='X' name='P'><defText name='A'>v</defNumber></defTextVector>",
    "bad_markup": "<<<>>>",
    "nesting": "<a><b><c><d><e>x</e></d></c></b></a>",
    "bad_entity": "<message device='CCD' message='&bogus;'/>",
}

# The definitions the hostile elements refer to.
HOSTILE_DEVICE = [
    "<defNumberVector device='CCD' name='EXPOSURE' state='Idle' perm='rw'><defNumber name='TIME' format='%g' min='0' max='3600' step='0.1'>1.5</defNumber></defNumberVector>",
    "<defSwitchVector device='CCD' name='CONNECTION' state='Idle' perm='rw' rule='OneOfMany'><defSwitch name='CONNECTED'>Off</defSwitch><defSwitch name='DISCONNECTED'>On</defSwitch></defSwitchVector>",
    "<defLightVector device='CCD' name='STATUS' state='Idle'><defLight name='COOLER'>Busy</defLight></defLightVector>",
    "<defBLOBVector device='CCD' name='CCD_IMAGE' state='Idle' perm='ro'><defBLOB name='IMAGE'/></defBLOBVector>",
]

hostile_stop = threading.Event()


def gen_text_alternation(i, size):
    """A text that alternates between long and one byte."""
    if i == 0:
        define("<defTextVector device='Churn' name='ALTERNATING'><defText name='TEXT'>x</defText></defTextVector>")
    text = "x" * (size or 65536) if i % 2 == 0 else "y"
    broadcast("<setTextVector device='Churn' name='ALTERNATING'><oneText name='TEXT'>%s</oneText></setTextVector>\n" % text)


def gen_define_delete(i, size):
    """A property defined and deleted again, a new name each time."""
    name = "P%d" % i
    broadcast("<defNumberVector device='Churn' name='%s'><defNumber name='V'>%d</defNumber></defNumberVector>\n"
              "<delProperty device='Churn' name='%s'/>\n" % (name, i, name))


def gen_blob_definitions(i, size):
    """BLOB vectors of many items, a new one each time, never deleted."""
    items = "".join("<defBLOB name='I%d'/>" % k for k in range(size or 16))
    broadcast("<defBLOBVector device='Flood' name='B%d' perm='ro'>%s</defBLOBVector>\n" % (i, items))


def gen_long_url(i, size):
    """A BLOB URL whose path alone is longer than 511 bytes."""
    path = "/blob/" + "u" * (size or 600) + ".fits"
    broadcast("<setBLOBVector device='CCD' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' size='10' url='http://127.0.0.1:%d%s'/></setBLOBVector>\n" % (port, path))


def gen_mix(i, size):
    """Every element case in turn, with valid updates between them."""
    names = sorted(HOSTILE_ELEMENTS)
    if i == 0:
        for xml in HOSTILE_DEVICE:
            define(xml)
    broadcast(HOSTILE_ELEMENTS[names[i % len(names)]] + "\n")
    broadcast("<setNumberVector device='CCD' name='EXPOSURE' state='Ok'><oneNumber name='TIME'>%d</oneNumber></setNumberVector>\n" % i)
    (gen_text_alternation, gen_define_delete, gen_long_url)[i % 3](i // 3, size)


HOSTILE_GENERATORS = {
    "text_alternation": gen_text_alternation,
    "define_delete": gen_define_delete,
    "blob_definitions": gen_blob_definitions,
    "long_url": gen_long_url,
    "mix": gen_mix,
}


def run_generator(name, count, interval, size):
    gen = HOSTILE_GENERATORS[name]
    for i in range(count):
        if hostile_stop.is_set():
            break
        gen(i, size)
        if interval:
            time.sleep(interval)
    emit({"event": "hostile_done", "case": name})


def hostile(cmd):
    case = cmd["case"]
    if case == "device":
        for xml in HOSTILE_DEVICE:
            define(xml)
    elif case in HOSTILE_ELEMENTS:
        broadcast(HOSTILE_ELEMENTS[case] + "\n")
    elif case in HOSTILE_STREAMS:
        broadcast(HOSTILE_STREAMS[case] + "\n")
    elif case in HOSTILE_GENERATORS:
        hostile_stop.clear()
        threading.Thread(target=run_generator, args=(case, cmd.get("count", 1), cmd.get("interval", 0), cmd.get("size", 0)),
                         daemon=True).start()
    else:
        raise KeyError(case)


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
    elif kind == "hostile":
        hostile(cmd)
    elif kind == "hostile_stop":
        hostile_stop.set()
    elif kind == "blob":
        with lock:
            blobs[cmd["path"]] = (base64.b64decode(cmd.get("data", "")), cmd.get("mode", "ok"), cmd.get("delay", 0))
    elif kind == "blob_update":
        blob_update(cmd)
    elif kind == "release":
        with lock:
            gate = released.setdefault(cmd["path"], threading.Event())
        gate.set()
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
