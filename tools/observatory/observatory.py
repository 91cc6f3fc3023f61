"""Simulated observatory behind the fake INDIGO server.

Design: the wire (sockets, the XML stream, BLOBs over HTTP, the recording of
requests, scripted and hostile commands) stays in
tests/fake_indigo/fake_indigo_server.py; this package is what the server's
--agents option loads: one shared sky state (sky.py; ephemeris.py for where a
target stands), the agents and their property table (agents.py,
agents_imaging.py, agents_site.py), frames and solutions made by the project's
tools (camera.py) and the "Server" device with DRIVERS, LOAD, UNLOAD and INFO. Every request that reaches the server goes to
Observatory.received; the observatory answers through the wire's define,
delete, broadcast and publish_blob functions."""

import argparse
import os
import shutil
import tempfile
import threading

import agents
import camera
import driver_rules
import polar
from properties import parse_change, switch, text
from sky import Sky

VERSION = "2.0-300"


def options_parser():
    p = argparse.ArgumentParser(add_help=False)
    p.add_argument("--tools", help="folder of zel_render_field, zel_solve, zel_index_maker, zel_synthetic_sky")
    p.add_argument("--work", help="folder for star tables, index files (kept) and server-side images")
    p.add_argument("--catalogue", help="star table of the catalogue layer (stars.tsv)")
    p.add_argument("--time-factor", type=float, default=1.0, help="simulated seconds per wall-clock second")
    p.add_argument("--field", default="5.5881,-5.3911", help="RA (h),Dec of the mount at start")
    p.add_argument("--patch", default="5.5881,-5.3911,3", help="RA (h),Dec,radius of the synthetic sky patch")
    p.add_argument("--patch-stars", type=int, default=8000)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--best-focus", type=float, default=25000)
    p.add_argument("--drift", default="0.1,0.03", help="tracking drift in RA and Dec, arc-seconds per second")
    p.add_argument("--site", default="45,0", help="latitude,longitude in degrees")
    p.add_argument("--pier-error", default="0,0", help="RA,Dec pointing error on the east side of the pier, arc-minutes")
    p.add_argument("--load", default=",".join(agents.DEFAULT_DRIVERS), help="drivers loaded at start")
    p.add_argument("--config-agent-name", default="Configuration Agent")
    driver_rules.add_options(p)   # solver agent switch variants
    polar.add_options(p)          # polar alignment: a misaligned mount, a solver that never goes busy
    return p


def numbers(text_value, count):
    values = [float(v) for v in text_value.split(",")]
    if len(values) != count:
        raise ValueError("expected %d numbers in '%s'" % (count, text_value))
    return values


def default_tools():
    binary = os.environ.get("ZEL_BINARY_DIR")
    if binary:
        return os.path.join(binary, "bin")
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "release", "bin")


class Observatory:
    def __init__(self, wire, argv):
        options, _ = options_parser().parse_known_args(argv)
        options.field = numbers(options.field, 2)
        options.patch = numbers(options.patch, 3)
        options.drift_ra, options.drift_dec = numbers(options.drift, 2)
        options.latitude, options.longitude = numbers(options.site, 2)
        options.pier_error = numbers(options.pier_error, 2)
        here = os.path.dirname(os.path.abspath(__file__))
        options.catalogue = options.catalogue or os.path.join(here, "..", "..", "resources", "catalog", "stars.tsv")
        self.options, self.wire = options, wire
        self.lock = threading.RLock()
        self.temporary = None
        work = options.work
        if not work and os.environ.get("ZEL_BINARY_DIR"):
            work = os.path.join(os.environ["ZEL_BINARY_DIR"], "observatory")     # under the tests
        if not work:
            work = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "zel_observatory")
        os.makedirs(work, exist_ok=True)
        self.temporary = tempfile.mkdtemp(prefix="run-", dir=work)
        self.frames = os.path.join(self.temporary, "frames")
        self.storage = os.path.join(work, "images")
        os.makedirs(self.frames, exist_ok=True)
        self.tools = camera.Tools(options.tools or default_tools())
        self.sky = Sky(options)
        self.field = camera.StarField(self.tools, work, options.catalogue, options)
        self.fast = False     # the in-memory renderer, made at the first frame
        self.render_lock = threading.Lock()
        self.blob_serial = {}  # BLOB path -> images published there
        self.devices = {}     # device name -> Agent
        self.drivers = {}     # driver -> device name, loaded ones
        self.define_server()
        for driver in [d for d in options.load.split(",") if d]:
            self.load(driver)

    # ---- what the wire offers ------------------------------------------------------------

    def update(self, prop, message=None):
        """Publishes the property's values and state, with a message about it when given."""
        self.wire.remember(prop.device, prop.name, prop.def_xml())
        self.wire.broadcast(prop.set_xml(message) + "\n")
        self.seen(prop, True)

    def define(self, agent, prop):
        agent.props[prop.name] = prop
        if prop.name not in agent.order:
            agent.order.append(prop.name)
        self.wire.define(prop.def_xml())
        self.seen(prop, False)

    def undefine(self, agent, name):
        if agent.props.pop(name, None) is not None:
            agent.order.remove(name)
            self.wire.delete(agent.device, name)
            self.gone(agent.device, name)

    def redefine(self, prop):
        """Items changed: deleted and defined again, as servers do."""
        self.wire.delete(prop.device, prop.name)
        self.wire.define(prop.def_xml())
        self.seen(prop, False)

    # Script engines (the Scripting Agent) see every property of the others.
    def seen(self, prop, updated):
        for agent in list(self.devices.values()):
            if hasattr(agent, "observe"):
                agent.observe(prop, updated)

    def gone(self, device, name=None):
        for agent in list(self.devices.values()):
            if hasattr(agent, "forget"):
                agent.forget(device, name)

    def message(self, device, text_value):
        self.wire.broadcast("<message device='%s' message='%s'/>\n" % (self.wire.esc(device), self.wire.esc(text_value)))

    def publish_blob(self, prop, item, data, fmt, path):
        """Each image gets an address of its own, and the last few stay served, so a
        client that fetches late still gets the image it was told about."""
        prop.state = "Ok"
        with self.lock:
            n = self.blob_serial.get(path, 0) + 1
            self.blob_serial[path] = n
        with self.wire.lock:
            self.wire.blobs.pop("%s?%d" % (path, n - 4), None)
        self.wire.publish_blob(prop.device, prop.name, item, "%s?%d" % (path, n), fmt, data, "Ok")
        if prop.name == "CCD_IMAGE":
            for agent in list(self.devices.values()):
                if isinstance(agent, agents.CLASSES["SolverAgent"]):
                    agent.image_taken(prop.device, data, fmt)

    def wants_blob(self, device, name):
        return self.wire.wants_blob(device, name)

    def renderer(self):
        """The in-memory renderer once the star table exists (None: zel_render_field)."""
        with self.render_lock:
            if self.fast is False and self.field.tables.is_set() and not self.field.error:
                self.fast = camera.FastRenderer.make(self.tools, self.field.table)
            return self.fast or None

    def agent(self, prefix):
        for name, agent in list(self.devices.items()):
            if name.startswith(prefix):
                return agent
        return None

    # ---- the Server device ------------------------------------------------------------

    def define_server(self):
        self.server = {
            "INFO": text("Server", "INFO", [("VERSION", "Version", VERSION), ("SERVICE", "Service", "zel observatory")], perm="ro"),
            "LOAD": text("Server", "LOAD", [("DRIVER", "Driver", "")]),
            "UNLOAD": text("Server", "UNLOAD", [("DRIVER", "Driver", "")]),
        }
        self.server["DRIVERS"] = self.drivers_property()
        for prop in self.server.values():
            self.wire.define(prop.def_xml())

    def drivers_property(self):
        return switch("Server", "DRIVERS", [(d, d, d in self.drivers) for d in agents.AGENT_TABLE
                                            if driver_rules.listed(self.options, d, d in self.drivers)], rule="AnyOfMany", state="Ok")

    def publish_drivers(self):
        self.server["DRIVERS"] = self.drivers_property()
        self.wire.define(self.server["DRIVERS"].def_xml())
        self.seen(self.server["DRIVERS"], True)

    def load(self, driver):
        with self.lock:
            if driver not in agents.AGENT_TABLE:
                self.message("Server", "Driver %s is not available" % driver)
                return False
            if driver in self.drivers:
                return True
            device, make, kind = agents.AGENT_TABLE[driver]
            if driver == "indigo_agent_config":
                device = self.options.config_agent_name
            agent = agents.CLASSES[kind](self, device, make(device))
            self.devices[device] = agent
            self.drivers[driver] = device
            for name in agent.order:
                self.wire.define(agent.props[name].def_xml())
                self.seen(agent.props[name], False)
            self.relate()
            agent.start()
            self.publish_drivers()
            return True

    def unload(self, driver):
        with self.lock:
            device = self.drivers.pop(driver, None)
            if device is None:
                return False
            agent = self.devices.pop(device)
            agent.stop()
            self.wire.delete(device)
            self.gone(device)
            self.relate()
            self.publish_drivers()
            return True

    def relate(self):
        """Every agent's related-agent list names the other agents that are loaded."""
        for agent in self.devices.values():
            prop = agent.props.get("FILTER_RELATED_AGENT_LIST")
            if prop is None:
                continue
            old = {i.name: i.value for i in prop.items}
            from properties import Item
            names = [d for d in self.devices if d != agent.device and not d.startswith(("Scripting", "Configuration"))]
            items = [Item(n, n, old.get(n, False)) for n in names]
            if [i.name for i in items] != [i.name for i in prop.items]:
                prop.items = items
                self.redefine(prop)

    # ---- requests ------------------------------------------------------------------------

    def received(self, element):
        with self.lock:
            self.request(element)

    def request(self, element):
        device, name, values = parse_change(element)
        if device == "Server":
            self.server_request(name, values)
            return
        agent = self.devices.get(device)
        prop = agent.props.get(name) if agent else None
        if prop is None:
            return
        if element.tag == "newBLOBVector":
            if prop.kind != "blob" or prop.perm == "ro":
                return
            for item_name, (fmt, data) in values.items():
                item = prop.item(item_name)
                if item is not None:
                    item.format, item.data = fmt, data
            agent.changed(prop, list(values), values)
            return
        if prop.perm == "ro" or prop.kind == "blob" or element.tag != "new%sVector" % {"text": "Text", "number": "Number", "switch": "Switch"}.get(prop.kind, ""):
            return
        changed = prop.apply(values)
        agent.changed(prop, changed, values)

    def server_request(self, name, values):
        prop = self.server.get(name)
        driver = (values.get("DRIVER") or "").strip()
        if name in ("LOAD", "UNLOAD") and driver_rules.ignored(self.options, driver):
            return
        if name == "DRIVERS":
            values = {d: v for d, v in values.items() if not driver_rules.ignored(self.options, d)}
        if name == "LOAD" and driver:
            ok = self.load(driver)
        elif name == "UNLOAD" and driver:
            ok = self.unload(driver)
        elif name == "DRIVERS" and prop is not None:
            for d, v in values.items():
                if v == "On":
                    self.load(d)
                elif v == "Off":
                    self.unload(d)
            return
        else:
            return
        prop.item("DRIVER").value = driver
        prop.state = "Ok" if ok else "Alert"
        self.update(prop)

    def close(self):
        for agent in list(self.devices.values()):
            agent.stop()
        if self.temporary:
            shutil.rmtree(self.temporary, ignore_errors=True)
