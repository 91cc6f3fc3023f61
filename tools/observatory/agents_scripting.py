"""The Scripting Agent that runs scripts: texts sent through
AGENT_SCRIPTING_RUN_SCRIPT and the scripts it keeps (added, listed as on-load
scripts, started through AGENT_SCRIPTING_EXECUTE_SCRIPT) run in one Duktape
engine (script_host.cpp, loaded with ctypes; the host globals are
script_host.js) against the observatory's own agents, on the observatory's
clock. So the project's sequencer library and the sequences it records run
here as on a server.

One worker thread runs every entry of the engine in order: scripts, property
updates of the other agents (on_update), client requests to the properties
the scripts define (on_change_property) and timer firings. After each entry
the agent takes what the script asked: messages, its own property
definitions and updates, and change requests to other devices, which reach
those agents as a client's request would (and are recorded as
"script_request" events)."""

import ctypes
import json
import os
import queue
import sys
import threading
import xml.etree.ElementTree as ET

from agents import Agent
from properties import Item, Property, esc, text

HERE = os.path.dirname(os.path.abspath(__file__))
RULES = {"ONE_OF_MANY": "OneOfMany", "AT_MOST_ONE": "AtMostOne", "ANY_OF_MANY": "AnyOfMany", "AnyOfMany": "AnyOfMany",
         "OneOfMany": "OneOfMany", "AtMostOne": "AtMostOne"}
PERMS = {"RO": "ro", "RW": "rw", "WO": "wo"}
TAGS = {"text": "Text", "number": "Number", "switch": "Switch"}
MAX_SCRIPTS = 32


class Engine:
    """One Duktape heap with the host globals; None-safe when the library is missing."""

    def __init__(self, tools):
        lib = ctypes.CDLL(tools.path("libzel_observatory_script.so"))
        lib.zel_script_host_new.restype = ctypes.c_void_p
        lib.zel_script_host_free.argtypes = [ctypes.c_void_p]
        for f in (lib.zel_script_host_run, lib.zel_script_host_call):
            f.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
            f.restype = ctypes.c_char_p
        self.lib = lib
        self.handle = lib.zel_script_host_new()
        if not self.handle:
            raise OSError("script engine: no heap")
        with open(os.path.join(HERE, "script_host.js"), encoding="utf-8") as f:
            error = self.run(f.read(), "script_host.js")
        if error:
            raise OSError("script engine: " + error)

    def run(self, text_value, name):
        return (self.lib.zel_script_host_run(self.handle, text_value.encode(), name.encode()) or b"").decode(errors="replace")

    def call(self, function, argument=""):
        return (self.lib.zel_script_host_call(self.handle, function.encode(), argument.encode()) or b"").decode(errors="replace")

    def close(self):
        if self.handle:
            self.lib.zel_script_host_free(self.handle)
            self.handle = None


def script_value(prop, item):
    if prop.kind == "switch":
        return bool(item.value)
    if prop.kind == "number":
        return float(item.value or 0)
    if prop.kind == "blob":
        return item.url or ""
    return "" if item.value is None else str(item.value)


def script_property(prop):
    """A property as the scripts read it (see the host's Data model)."""
    defs = {}
    for i in prop.items:
        d = {"label": i.label}
        if prop.kind == "number":
            d.update({"format": i.fmt, "min": i.lo, "max": i.hi, "step": i.step})
        defs[i.name] = d
    return {"device": prop.device, "name": prop.name, "label": prop.label, "group": prop.group, "state": prop.state,
            "items": {i.name: script_value(prop, i) for i in prop.items}, "item_defs": defs}


def requested_value(kind, value):
    if kind == "switch":
        return value == "On"
    if kind == "number":
        try:
            return float(value)
        except ValueError:
            return 0.0
    return value


class ScriptingAgent(Agent):
    def __init__(self, obs, device, properties):
        Agent.__init__(self, obs, device, properties)
        self.scripts = []          # (name, text)
        self.defined = set()       # properties the scripts defined
        self.jobs = queue.Queue()
        self.timers = {}           # handle -> threading.Timer
        self.engine = None
        self.thread = None

    # ---- life ------------------------------------------------------------------------

    def start(self):
        try:
            self.engine = Engine(self.obs.tools)
        except OSError as error:
            sys.stderr.write("zel_observatory: Scripting Agent runs no scripts: %s\n" % error)
            return
        self.thread = threading.Thread(target=self.work, daemon=True)
        self.thread.start()
        for prop in self.obs.server.values():
            self.observe(prop, False)
        for agent in list(self.obs.devices.values()):
            for name in list(agent.order):
                self.observe(agent.props[name], False)

    def stop(self):
        Agent.stop(self)
        for t in list(self.timers.values()):
            t.cancel()
        self.jobs.put(None)

    def work(self):
        while True:
            job = self.jobs.get()
            if job is None or self.abort.is_set():
                break
            try:
                self.engine.call("__set_now", repr(self.sky.clock.now()))
                job()
                self.take()
            except Exception as error:   # a fault of one entry must not stop the agent
                self.report("script host: %r" % error)
        self.engine.close()

    def queue(self, job):
        if self.thread is not None:
            self.jobs.put(job)

    def report(self, message):
        sys.stderr.write("zel_observatory: %s: %s\n" % (self.device, message))
        self.obs.wire.emit({"event": "script_error", "device": self.device, "error": message})

    # ---- what the engine sees --------------------------------------------------------------

    def observe(self, prop, updated):
        """A property of another device was defined (updated False) or changed."""
        if prop.device == self.device or self.thread is None:
            return
        data = json.dumps(script_property(prop))
        self.queue(lambda: self.engine.call("__update" if updated else "__set_property", data))

    def forget(self, device, name=None):
        if device == self.device:
            return
        data = json.dumps({"device": device, "name": name or ""})
        self.queue(lambda: self.engine.call("__remove", data))

    def run_script(self, text_value, name):
        def job():
            error = self.engine.run(text_value, name)
            if error:
                self.obs.message(self.device, "Script %s failed: %s" % (name, error))
                self.report(error)
        self.queue(job)

    # ---- what the scripts ask ----------------------------------------------------------------

    def take(self):
        for entry in json.loads(self.engine.call("__take") or "[]"):
            op = entry.get("op")
            if op == "message":
                self.obs.message(self.device, entry["text"])
            elif op == "error":
                self.report(entry["text"])
            elif op == "define":
                self.script_define(entry)
            elif op == "update":
                self.script_update(entry)
            elif op == "delete":
                if entry["device"] == self.device and entry["name"] in self.defined:
                    self.defined.discard(entry["name"])
                    self.obs.undefine(self, entry["name"])
            elif op == "change":
                self.script_change(entry)
            elif op == "set_timer":
                self.set_timer(entry["handle"], entry["delay"])
            elif op == "cancel_timer":
                t = self.timers.pop(entry["handle"], None)
                if t is not None:
                    t.cancel()

    def script_define(self, entry):
        if entry["device"] != self.device:
            self.report("definition of %s on %s" % (entry["name"], entry["device"]))
            return
        kind, defs = entry["kind"], entry["defs"]
        items = []
        for name, value in entry["items"].items():
            d = defs.get(name) or {}
            item = Item(name, d.get("label", name), value)
            if kind == "number":
                item.value = float(value or 0)
                item.lo, item.hi, item.step = float(d.get("min", 0)), float(d.get("max", 0)), float(d.get("step", 0))
                item.fmt = d.get("format", "%g")
            elif kind == "light":
                item.value = value or "Idle"
            items.append(item)
        prop = Property(self.device, entry["name"], kind, items, perm=PERMS.get(entry["perm"], "rw"),
                        rule=RULES.get(entry["rule"], "OneOfMany"), group=entry["group"], label=entry["label"], state=entry["state"])
        if kind == "light":
            prop.perm = "ro"
        old = self.props.get(prop.name)
        same = old is not None and old.kind == kind and [i.name for i in old.items] == [i.name for i in items]
        self.defined.add(prop.name)
        if same and not entry["redefine"]:
            old.items, old.state, old.label = items, prop.state, prop.label
            self.obs.update(old)
            return
        if old is not None:
            self.obs.undefine(self, prop.name)
        self.obs.define(self, prop)

    def script_update(self, entry):
        prop = self.props.get(entry["name"])
        if entry["device"] != self.device or prop is None:
            self.report("update of undefined property %s on %s" % (entry["name"], entry["device"]))
            return
        for name, value in entry["items"].items():
            item = prop.item(name)
            if item is None:
                continue
            item.value = float(value) if prop.kind == "number" else value
        prop.state = entry["state"]
        self.obs.update(prop)
        if entry.get("message"):
            self.obs.message(self.device, entry["message"])

    def script_change(self, entry):
        kind, device, name = entry["kind"], entry["device"], entry["name"]
        tag = TAGS.get(kind)
        if tag is None:
            return
        body = []
        items = []
        for item, value in entry["items"].items():
            v = ("On" if value else "Off") if kind == "switch" else ("%.10g" % value if kind == "number" and isinstance(value, (int, float)) else str(value))
            body.append("<one%s name='%s'>%s</one%s>" % (tag, esc(item), esc(v), tag))
            items.append([item, v])
        xml = "<new%sVector device='%s' name='%s'>%s</new%sVector>" % (tag, esc(device), esc(name), "".join(body), tag)
        self.obs.wire.emit({"event": "script_request", "device": device, "name": name, "items": items})
        self.obs.received(ET.fromstring(xml))

    def set_timer(self, handle, delay):
        def fire():
            self.timers.pop(handle, None)
            self.queue(lambda: self.engine.call("__fire", str(handle)))
        t = threading.Timer(self.sky.clock.wall(delay), fire)
        t.daemon = True
        self.timers[handle] = t
        t.start()

    # ---- client requests -----------------------------------------------------------------

    def changed(self, prop, names, values):
        if prop.name in self.defined:
            request = script_property(prop)
            request["items"] = {n: requested_value(prop.kind, v) for n, v in values.items()}
            data = json.dumps(request)
            self.queue(lambda: self.engine.call("__change", data))
            return
        Agent.changed(self, prop, names, values)

    def script_property_name(self, index):
        return "AGENT_SCRIPTING_SCRIPT_%d" % index

    def relist(self):
        for list_name in ("AGENT_SCRIPTING_ON_LOAD_SCRIPT", "AGENT_SCRIPTING_EXECUTE_SCRIPT"):
            prop = self.p(list_name)
            old = {i.name: i.value for i in prop.items}
            prop.items = [Item(self.script_property_name(i), name, old.get(self.script_property_name(i), False) if list_name.endswith("LOAD_SCRIPT") else False)
                          for i, (name, _) in enumerate(self.scripts)]
            prop.state = "Ok"
            self.obs.redefine(prop)

    def define_scripts(self):
        for i, (name, script) in enumerate(self.scripts):
            self.obs.define(self, text(self.device, self.script_property_name(i), [("NAME", "Name", name), ("SCRIPT", "Script", script)],
                                       label=name, group="Scripts"))

    def on_AGENT_SCRIPTING_ADD_SCRIPT(self, prop, names, values):
        name, script = prop.get("NAME") or "", prop.get("SCRIPT") or ""
        if len(self.scripts) >= MAX_SCRIPTS or not name:
            self.publish(prop, "Alert")
            return
        self.scripts.append((name, script))
        self.define_scripts()
        self.relist()
        self.publish(prop, "Ok")

    def on_AGENT_SCRIPTING_DELETE_SCRIPT(self, prop, names, values):
        name = prop.get("NAME")
        kept = [s for s in self.scripts if s[0] != name]
        if len(kept) == len(self.scripts):
            self.publish(prop, "Alert")
            return
        for i in range(len(self.scripts)):
            self.obs.undefine(self, self.script_property_name(i))
        self.scripts = kept
        self.define_scripts()
        self.relist()
        self.publish(prop, "Ok")

    def on_AGENT_SCRIPTING_RUN_SCRIPT(self, prop, names, values):
        script = prop.get("SCRIPT") or ""
        prop.item("SCRIPT").value = ""     # run, not kept: the text is not sent back to every client
        self.publish(prop, "Ok")
        if script.strip():
            self.run_script(script, "AGENT_SCRIPTING_RUN_SCRIPT")

    def on_AGENT_SCRIPTING_EXECUTE_SCRIPT(self, prop, names, values):
        for item in prop.items:
            if not item.value:
                continue
            item.value = False
            index = int(item.name.rsplit("_", 1)[-1])
            if index < len(self.scripts):
                self.run_script(self.scripts[index][1], self.scripts[index][0])
        self.publish(prop, "Ok")

    def on_AGENT_SCRIPTING_ON_LOAD_SCRIPT(self, prop, names, values):
        self.publish(prop, "Ok")


def scripting_properties(d):
    """The agent's own properties; SEQUENCE_STATE, AGENT_ABORT_PROCESS and
    AGENT_PAUSE_PROCESS stand until the sequencer library defines its own."""
    from properties import number, switch
    return [
        text(d, "AGENT_SCRIPTING_ADD_SCRIPT", [("NAME", ""), ("SCRIPT", "")]),
        switch(d, "AGENT_SCRIPTING_EXECUTE_SCRIPT", [], rule="AnyOfMany"),
        text(d, "AGENT_SCRIPTING_RUN_SCRIPT", [("SCRIPT", "")]),
        text(d, "AGENT_SCRIPTING_DELETE_SCRIPT", [("NAME", "")]),
        switch(d, "AGENT_SCRIPTING_ON_LOAD_SCRIPT", [], rule="AnyOfMany"),
        switch(d, "AGENT_ABORT_PROCESS", [("ABORT", False)], rule="AnyOfMany"),
        switch(d, "AGENT_PAUSE_PROCESS", [("PAUSE", False)], rule="AnyOfMany"),
        number(d, "SEQUENCE_STATE", [("STEP", -1, -1, 10000, 1)], perm="ro"),
    ]
