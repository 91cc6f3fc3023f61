"""Mount Agent (with the rotator and dome), the Astrometry / Platesolver Agent,
the Configuration Agent and the Scripting Agent shell."""

import os
import threading
import time

import camera
import config_profiles
import polar
from agents import Agent, IMAGER, GUIDER, MOUNT
from agents_telescope import DISPLAY_ITEMS
from properties import Item, text
from sky import DIRECTIONS

DOME_SLACK = 1.0    # degrees a slaved dome may lag the telescope's azimuth before it turns


class MountAgent(Agent):
    def __init__(self, obs, device, properties):
        Agent.__init__(self, obs, device, properties)
        self.last = None
        self.flip_shown = False       # the display coordinates last published said a flip is required
        self.shown = (None, 0.0)      # what the display coordinates last showed, and when
        self.reporting = threading.Lock()   # one report at a time, published in the order taken
        self.stopped_slew = 0         # the number (Sky.slews) of the last slew an abort stopped on its way
        site = self.p("GEOGRAPHIC_COORDINATES")
        site.item("LATITUDE").value, site.item("LONGITUDE").value = self.sky.latitude, self.sky.longitude
        site.item("ELEVATION").value = self.sky.elevation
        site.state = "Ok"

    def start(self):
        threading.Thread(target=self.watch, daemon=True).start()

    def watch(self):
        """Publishes the moving parts: often while something moves, else each
        second; keeps the hour-angle limit and turns a slaved dome."""
        beat = 0.0
        while not self.abort.is_set():
            self.keep_ha_limit()
            self.slave_dome()
            moving = self.sky.slewing() or self.sky.rotator.moving() or self.sky.dome.moving()
            if moving or time.monotonic() - beat >= 1.0 or self.last != self.snapshot():
                self.report()
                beat = time.monotonic()
            self.abort.wait(0.05)

    def snapshot(self):
        return (round(self.sky.ra.held(), 6), round(self.sky.dec.value(), 6), self.sky.slewing(), self.sky.tracking,
                self.sky.parked, self.sky.side_of_pier(), round(self.sky.rotator.value(), 3), round(self.sky.dome.value(), 3),
                self.sky.rotator.moving(), self.sky.dome.moving(), self.sky.shutter_open, self.sky.flip_required())

    def report(self):
        with self.reporting:
            self.report_now()

    def report_now(self):
        sky = self.sky
        with sky.lock:
            slewing, slews = sky.slewing(), sky.slews     # one answer for the coordinates and the process
            self.last = self.snapshot()
            coordinates = self.p("MOUNT_EQUATORIAL_COORDINATES")
            coordinates.item("RA").value = sky.ra.value() / 15.0
            coordinates.item("DEC").value = sky.dec.value()
            coordinates.state = "Busy" if slewing else ("Alert" if coordinates.state == "Alert" else "Ok")
            alt, az = sky.altitude_azimuth()
            horizontal = self.p("MOUNT_HORIZONTAL_COORDINATES")
            horizontal.item("ALT").value, horizontal.item("AZ").value = alt, az
            self.p("MOUNT_LST_TIME").item("TIME").value = sky.lst_hours()
            pier = self.p("MOUNT_SIDE_OF_PIER")
            for i in pier.items:
                i.value = i.name == sky.side_of_pier()
            self.p("MOUNT_UTC_TIME").item("TIME").value = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(sky.clock.now()))
            rotator = self.p("ROTATOR_POSITION")
            rotator.item("POSITION").value = round(sky.rotator.value(), 3)
            rotator.state = "Busy" if sky.rotator.moving() else "Ok"
            dome = self.p("DOME_HORIZONTAL_COORDINATES")
            dome.item("AZ").value = round(sky.dome.value(), 3)
            dome.state = "Busy" if sky.dome.moving() else "Ok"
            display = self.show_display_coordinates()
        for name in ("MOUNT_EQUATORIAL_COORDINATES", "MOUNT_HORIZONTAL_COORDINATES", "MOUNT_LST_TIME", "MOUNT_SIDE_OF_PIER",
                     "MOUNT_UTC_TIME", "ROTATOR_POSITION", "DOME_HORIZONTAL_COORDINATES") + display:
            self.publish(self.p(name))
        if display:
            self.flip_shown = self.p("AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY").get("FLIP_REQUIRED") == 1
        process = self.p("AGENT_START_PROCESS")
        # Done once a report at rest went out, and no slew began since.
        if process.state == "Busy" and not slewing and sky.slews == slews:
            for i in process.items:
                i.value = False
            self.publish(process, "Ok")

    def show_display_coordinates(self):
        """Fills the display coordinates when the target or the flip changed,
        else once a second (as the clock moves the times); returns the names to
        publish."""
        sky = self.sky
        key = (round(sky.ra.value(), 6), round(sky.dec.value(), 6), sky.flip_required())
        if key == self.shown[0] and time.monotonic() - self.shown[1] < 1.0:
            return ()
        self.shown = (key, time.monotonic())
        values = sky.display()
        values.update({"RA": sky.ra.value() / 15.0, "DEC": sky.dec.value(), "FLIP_REQUIRED": 1.0 if key[2] else 0.0})
        display = self.p("AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY")
        for name in DISPLAY_ITEMS:
            display.item(name).value = values[name]
        display.state = "Ok"
        return ("AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY",)

    def keep_ha_limit(self):
        """With the limit on, tracking stops once the hour angle passes it."""
        sky = self.sky
        if not self.p("AGENT_PROCESS_FEATURES").get("ENABLE_HA_LIMIT") or not sky.tracking or sky.slewing():
            return
        if sky.hour_angle() <= self.p("AGENT_LIMITS").get("HA_TRACKING"):
            return
        sky.set_tracking(False)
        tracking = self.p("MOUNT_TRACKING")
        tracking.item("ON").value, tracking.item("OFF").value = False, True
        self.publish(tracking, "Ok")
        self.obs.message(self.device, "HA limit reached, tracking stopped")

    def slave_dome(self):
        """A slaved dome turns to the telescope's azimuth when it lags by more than
        DOME_SLACK; AGENT_MOUNT_STATE shows it busy while it turns."""
        if self.p("AGENT_PROCESS_FEATURES").get("ENABLE_DOME_SLAVING"):
            dome = self.sky.dome
            _, az = self.sky.altitude_azimuth()
            if abs(dome.delta(dome.target, az)) > DOME_SLACK:
                dome.move(az)
        self.lights(changed_only=True)

    def goto(self, ra_hours, dec):
        """A goto, from whichever property or agent asked for it: the target
        (AGENT_MOUNT_EQUATORIAL_COORDINATES) becomes where it goes, so that a
        later SLEW (a meridian flip) goes there again."""
        if not self.move_to(ra_hours, dec):
            return False
        target = self.p("AGENT_MOUNT_EQUATORIAL_COORDINATES")
        ra_hours %= 24.0
        if (target.get("RA"), target.get("DEC")) != (ra_hours, dec) or target.state != "Ok":
            target.item("RA").value, target.item("DEC").value = ra_hours, dec
            self.publish(target, "Ok")
        return True

    def move_to(self, ra_hours, dec):
        if self.sky.parked:
            self.obs.message(self.device, "The mount is parked")
            return False
        self.sky.slew(ra_hours * 15.0, dec)
        return True

    def on_AGENT_START_PROCESS(self, prop, names, values):
        target = self.p("AGENT_MOUNT_EQUATORIAL_COORDINATES")
        if prop.get("SYNC"):
            self.sky.sync(target.get("RA") * 15.0, target.get("DEC"))
            prop.item("SYNC").value = False
            self.publish(prop, "Ok")
        elif prop.get("SLEW"):
            self.publish(prop, "Busy" if self.goto(target.get("RA"), target.get("DEC")) else "Alert")
        self.report()

    def on_MOUNT_EQUATORIAL_COORDINATES(self, prop, names, values):
        ok = self.goto(prop.get("RA"), prop.get("DEC"))
        if not ok:
            prop.state = "Alert"
        self.report()

    def on_AGENT_ABORT_PROCESS(self, prop, names, values):
        self.stop_motion()
        prop.item("ABORT").value = False
        self.publish(prop, "Ok")

    def on_MOUNT_ABORT_MOTION(self, prop, names, values):
        self.on_AGENT_ABORT_PROCESS(self.p("AGENT_ABORT_PROCESS"), [], {})
        prop.item("ABORT_MOTION").value = False
        self.publish(prop, "Ok")

    def stop_motion(self):
        """Stops the mount where it is. A slew of AGENT_START_PROCESS stopped on
        its way ends in alert, after the report of the mount at rest."""
        with self.reporting:
            with self.sky.lock:
                process = self.p("AGENT_START_PROCESS")
                aborted = process.state == "Busy" and self.sky.slewing()
                if self.sky.slewing():
                    self.stopped_slew = self.sky.slews
                self.sky.ra.stop()
                self.sky.dec.stop()
                if aborted:
                    process.state = "Alert"    # the report below leaves it
            self.report_now()
            if aborted:
                for i in process.items:
                    i.value = False
                self.publish(process, "Alert", "Slew aborted")

    def on_MOUNT_TRACKING(self, prop, names, values):
        self.sky.set_tracking(bool(prop.get("ON")))
        self.publish(prop, "Ok")

    def on_MOUNT_PARK(self, prop, names, values):
        parked = bool(prop.get("PARKED"))
        if parked:
            # The park position: the celestial pole, tracking off.
            self.sky.slew(self.sky.lst_hours() * 15.0, 90.0 if self.sky.latitude >= 0 else -90.0)
            self.sky.set_tracking(False)
        self.sky.parked = parked
        tracking = self.p("MOUNT_TRACKING")
        if parked:
            tracking.item("ON").value, tracking.item("OFF").value = False, True
            self.publish(tracking, "Ok")
        self.publish(prop, "Ok")

    def on_MOUNT_HOME(self, prop, names, values):
        prop.item("HOME").value = False
        self.move_to(self.sky.lst_hours(), 90.0 if self.sky.latitude >= 0 else -90.0)
        self.publish(prop, "Ok")

    def on_MOUNT_MOTION_RA(self, prop, names, values):
        self.manual(self.sky.ra, prop.on(), 360.0)
        self.publish(prop, "Busy" if prop.on() else "Ok")

    def on_MOUNT_MOTION_DEC(self, prop, names, values):
        self.manual(self.sky.dec, prop.on(), 90.0)
        self.publish(prop, "Busy" if prop.on() else "Ok")

    def manual(self, axis, directions, reach):
        """Moves an axis while a direction is held (DIRECTIONS says which way), stops it at the release."""
        if self.sky.parked:
            return
        with self.sky.lock:
            if directions:
                target = axis.value() + DIRECTIONS[directions[0]][1] * reach * 0.49
                if axis.wrap is None:
                    target = max(-90.0, min(90.0, target))
                axis.move(target)
            else:
                axis.stop()
            self.sky.reset_tracking_error()

    def on_MOUNT_SLEW_RATE(self, prop, names, values):
        rate = next((i.name for i in prop.items if i.value), "MAX")
        self.sky.set_slew_rate(rate)
        self.publish(prop, "Ok")

    def on_GEOGRAPHIC_COORDINATES(self, prop, names, values):
        self.sky.latitude = prop.get("LATITUDE")
        self.sky.longitude = prop.get("LONGITUDE")
        self.sky.elevation = prop.get("ELEVATION")
        self.publish(prop, "Ok")
        self.report()

    # ---- rotator and dome -------------------------------------------------------------------

    def on_ROTATOR_POSITION(self, prop, names, values):
        if self.p("ROTATOR_ON_POSITION_SET").get("SYNC"):
            self.sky.rotator.set(prop.get("POSITION") % 360.0)
        else:
            self.sky.rotator.move(prop.get("POSITION") % 360.0)
        self.report()

    def on_ROTATOR_RELATIVE_MOVE(self, prop, names, values):
        self.sky.rotator.move((self.sky.rotator.value() + prop.get("RELATIVE_MOVE")) % 360.0)
        self.publish(prop, "Ok")
        self.report()

    def on_ROTATOR_ABORT_MOTION(self, prop, names, values):
        self.sky.rotator.stop()
        prop.item("ABORT_MOTION").value = False
        self.publish(prop, "Ok")

    def on_DOME_HORIZONTAL_COORDINATES(self, prop, names, values):
        if self.p("DOME_ON_COORDINATES_SET").get("SYNC"):
            self.sky.dome.set(prop.get("AZ") % 360.0)
        else:
            self.sky.dome.move(prop.get("AZ") % 360.0)
        self.report()

    def on_DOME_STEPS(self, prop, names, values):
        sign = 1.0 if self.p("DOME_DIRECTION").get("MOVE_CLOCKWISE") else -1.0
        self.sky.dome.move((self.sky.dome.value() + sign * prop.get("STEPS")) % 360.0)
        self.publish(prop, "Ok")

    def on_DOME_SHUTTER(self, prop, names, values):
        self.sky.shutter_open = bool(prop.get("OPENED"))
        self.publish(prop, "Ok")

    def on_DOME_ABORT_MOTION(self, prop, names, values):
        self.sky.dome.stop()
        prop.item("ABORT_MOTION").value = False
        self.publish(prop, "Ok")

    def on_AGENT_FIELD_DEROTATION(self, prop, names, values):
        self.lights()
        self.publish(prop, "Ok")

    def on_AGENT_PROCESS_FEATURES(self, prop, names, values):
        self.lights()
        self.publish(prop, "Ok")

    def lights(self, changed_only=False):
        state = self.p("AGENT_MOUNT_STATE")
        features = self.p("AGENT_PROCESS_FEATURES")
        slaving = ("Busy" if self.sky.dome.moving() else "Ok") if features.get("ENABLE_DOME_SLAVING") else "Idle"
        derotation = "Ok" if features.get("ENABLE_FIELD_DEROTATION") or self.p("AGENT_FIELD_DEROTATION").get("ENABLED") else "Idle"
        if changed_only and (state.get("DOME_SLAVING"), state.get("FIELD_DEROTATION")) == (slaving, derotation):
            return
        state.item("DOME_SLAVING").value, state.item("FIELD_DEROTATION").value = slaving, derotation
        self.publish(state, "Ok")


class SolverAgent(Agent):
    ABORTED = "Solving aborted"

    def __init__(self, obs, device, properties):
        Agent.__init__(self, obs, device, properties)
        self.frames = set()       # stop events of the frames camera agents take for this agent
        self.frames_lock = threading.Lock()

    def polar_process(self):
        """The polar alignment (polar.py), made at its first start."""
        if getattr(self, "_polar", None) is None:
            self._polar = polar.PolarProcess(self)
        return self._polar

    def busy(self):
        return Agent.busy(self) or (getattr(self, "_polar", None) is not None and self._polar.running())

    def wcs(self, state, message=None, **values):
        prop = self.p("AGENT_PLATESOLVER_WCS")
        for k, v in values.items():
            prop.item(k).value = float(v)
        self.publish(prop, state, message)

    def take_frame(self, camera_agent, seconds):
        """A frame of the camera agent for this agent's work, which this agent's
        abort stops as well as the camera agent's; None when stopped, at once
        when this agent's abort came before."""
        stop = threading.Event()
        with self.frames_lock:
            if self.abort.is_set():
                return None
            self.frames.add(stop)
        try:
            return camera_agent.take_frame(seconds, stop)
        finally:
            with self.frames_lock:
                self.frames.discard(stop)

    def stop_work(self):
        """The abort: the process sees it, the frames under way stop."""
        with self.frames_lock:
            self.abort.set()
            for stop in self.frames:
                stop.set()

    def aborted(self):
        """A solve that the abort stopped: the solution in alert, saying so."""
        self.wcs("Alert", self.ABORTED, STATE=0, SCALE=0)

    def hints(self):
        h = {i.name: i.value for i in self.p("AGENT_PLATESOLVER_HINTS").items}
        if h["RADIUS"] > 0 and not h["RA"] and not h["DEC"]:
            h["RA"], h["DEC"] = self.sky.ra.value() / 15.0, self.sky.dec.value()
        return h

    def solve_bytes(self, data, fmt):
        """Solves an image; returns the solution dict or None. Runs on a worker."""
        self.wcs("Busy", STATE=2)
        self.obs.field.ready.wait(600)
        if self.obs.field.error:
            self.obs.message(self.device, "No index files: " + self.obs.field.error)
            self.wcs("Alert", STATE=0, SCALE=0)
            return None
        ext = fmt if fmt.startswith(".") and fmt[1:].isalnum() else ".fits"
        path = os.path.join(self.obs.frames, "solve-%s%s" % (self.device.split()[0].lower(), ext))
        with open(path, "wb") as f:
            f.write(data)
        solution, message = camera.solve(self.obs.tools, path, self.obs.field.index_folder, self.hints())
        if self.abort.is_set():
            self.aborted()
            return None
        if solution is None:
            self.failed(message)
            return None
        self.wcs("Ok", STATE=0, RA=solution["ra"], DEC=solution["dec"], ANGLE=solution["angle"], WIDTH=solution["field_width"],
                 HEIGHT=solution["field_height"], SCALE=solution["scale"] / 3600.0, PARITY=solution["parity"], INDEX=solution["index"])
        return solution

    def failed(self, reason):
        """A solve that failed: the reason in a message, then the solution in alert."""
        self.obs.message(self.device, "Solving failed: " + reason)
        self.wcs("Alert", STATE=0, SCALE=0)

    def on_AGENT_PLATESOLVER_IMAGE(self, prop, names, values):
        item = prop.item("IMAGE")
        if not item.data:
            self.publish(prop, "Alert")
            return
        data, fmt = item.data, item.format
        item.data = b""
        self.publish(prop, "Ok")
        if not self.run(self.solve_bytes, data, fmt):
            self.obs.message(self.device, "A solve is running already")

    def on_AGENT_PLATESOLVER_ABORT(self, prop, names, values):
        self.stop_work()
        prop.item("ABORT").value = False
        self.publish(prop, "Ok")

    def image_taken(self, device, data, fmt):
        """An image of a related camera agent, solved when solving images is on."""
        if self.p("AGENT_PLATESOLVER_SOLVE_IMAGES").get("ENABLED") and self.related(device.split(" @")[0]):
            self.run(self.solve_bytes, data, fmt)

    def source(self):
        for prefix in (IMAGER, GUIDER):
            if self.related(prefix):
                return self.obs.agent(prefix)
        return self.obs.agent(IMAGER)

    def on_AGENT_START_PROCESS(self, prop, names, values):
        on = [n for n in names if prop.item(n).value]
        if not on:
            self.publish(prop)
            return
        item = on[0]
        if getattr(self.obs.options, "solver_never_busy", False):
            prop.item(item).value = False     # accepted, nothing starts
            self.publish(prop, "Ok")
            return
        if item in ("CALCULATE_PA_ERROR", "RECALCULATE_PA_ERROR"):
            if Agent.busy(self):
                prop.item(item).value = False
                self.obs.message(self.device, "A process is running already")
                self.publish(prop)
                return
            self.polar_process().start(prop, item)
            return
        if self.busy():
            prop.item(item).value = False
            self.obs.message(self.device, "A process is running already")
            self.publish(prop)
            return
        self.publish(prop, "Busy")
        self.run(self.process, prop, item)

    def process(self, prop, item):
        ok = False
        try:
            ok = self.solve_and_act(item)
        finally:
            prop.item(item).value = False
            self.publish(prop, "Ok" if ok else "Alert")

    def capture(self):
        """The frame to solve, (data, format); None, the failure reported, when
        there is none."""
        camera_agent = self.source()
        if camera_agent is None:
            self.failed("there is no camera agent to take the frame")
            return None
        frame = self.take_frame(camera_agent, self.p("AGENT_PLATESOLVER_EXPOSURE").get("EXPOSURE"))
        if frame is None and self.abort.is_set():
            self.aborted()
            return None
        if frame is None:
            self.failed("the exposure of %s was aborted" % camera_agent.device)
            return None
        data, fmt = camera_agent.send_frame(frame)
        return data, fmt

    def solve_and_act(self, item):
        mount = self.obs.agent(MOUNT)
        if item == "PRECISE_GOTO" and mount is not None:
            goto = self.p("AGENT_PLATESOLVER_GOTO_SETTINGS")
            failure = self.slew_and_wait(mount, goto.get("RA"), goto.get("DEC"))
            if failure is not None and self.abort.is_set():
                self.aborted()
                return False
            if failure is not None:
                self.failed(failure)
                return False
        taken = self.capture()
        if taken is None:
            return False
        solution = self.solve_bytes(*taken)
        if solution is None or item == "SOLVE" or mount is None:
            return solution is not None
        self.wcs("Busy", STATE=3)
        target = (self.sky.ra.target / 15.0, self.sky.dec.target)
        self.sky.sync(solution["ra"] * 15.0, solution["dec"])
        mount.report()
        if item == "SYNC":
            self.wcs("Ok", STATE=0)
            return True
        if item == "PRECISE_GOTO":
            goto = self.p("AGENT_PLATESOLVER_GOTO_SETTINGS")
            target = (goto.get("RA"), goto.get("DEC"))
        self.wcs("Busy", STATE=5)
        failure = self.slew_and_wait(mount, *target)
        if failure is None:
            self.wcs("Ok", STATE=0)
        else:
            self.wcs("Alert", self.ABORTED if self.abort.is_set() else "Centring failed: " + failure, STATE=0)
        return failure is None

    def slew_and_wait(self, mount, ra_hours, dec):
        """A goto, waited for; None once the mount got there, else why not."""
        if not mount.goto(ra_hours, dec):
            return "the mount refused the goto"
        slew = self.sky.slews
        while self.sky.slewing():
            if self.sky.clock.wait(0.5, self.abort):
                return "the slew to the target was aborted"
        if mount.stopped_slew == slew:
            return "the slew to the target was aborted"
        return None


class ScriptingAgent(Agent):
    """Keeps and lists scripts; running one only reports it as done."""

    def __init__(self, obs, device, properties):
        Agent.__init__(self, obs, device, properties)
        self.scripts = []   # (name, text)

    def relist(self):
        prop = self.p("AGENT_SCRIPTING_ON_LOAD_SCRIPT")
        prop.items = [Item("AGENT_SCRIPTING_SCRIPT_%d" % i, name, False) for i, (name, _) in enumerate(self.scripts)]
        prop.state = "Ok"
        self.obs.redefine(prop)

    def on_AGENT_SCRIPTING_ADD_SCRIPT(self, prop, names, values):
        name, script = prop.get("NAME") or "", prop.get("SCRIPT") or ""
        if len(self.scripts) >= 32:
            self.publish(prop, "Alert")
            return
        index = len(self.scripts)
        self.scripts.append((name, script))
        self.obs.define(self, text(self.device, "AGENT_SCRIPTING_SCRIPT_%d" % index, [("NAME", name), ("SCRIPT", script)], label=name, group="Scripts"))
        self.relist()
        self.publish(prop, "Ok")

    def on_AGENT_SCRIPTING_DELETE_SCRIPT(self, prop, names, values):
        name = prop.get("NAME")
        kept = [s for s in self.scripts if s[0] != name]
        if len(kept) == len(self.scripts):
            self.publish(prop, "Alert")
            return
        for i in range(len(self.scripts)):
            self.obs.undefine(self, "AGENT_SCRIPTING_SCRIPT_%d" % i)
        self.scripts = kept
        for i, (n, s) in enumerate(self.scripts):
            self.obs.define(self, text(self.device, "AGENT_SCRIPTING_SCRIPT_%d" % i, [("NAME", n), ("SCRIPT", s)], label=n, group="Scripts"))
        self.relist()
        self.publish(prop, "Ok")

    def on_AGENT_SCRIPTING_RUN_SCRIPT(self, prop, names, values):
        known = any(s[0] == prop.get("NAME") for s in self.scripts)
        self.publish(prop, "Ok" if known else "Alert")


class ConfigAgent(Agent):
    """Saves, loads and removes profiles (config_profiles.py), kept while the
    observatory runs; "Default" is the state the observatory started in."""

    def start(self):
        start_drivers = [d for d in self.obs.options.load.split(",") if d]
        self.saved = {"Default": {"drivers": start_drivers, "values": {}}}

    def configs(self, names, current):
        prop = self.p("AGENT_CONFIG_LOAD")
        prop.items = [Item(n, n, n == current) for n in names]
        self.obs.redefine(prop)

    def names(self):
        return [i.name for i in self.p("AGENT_CONFIG_LOAD").items]

    def last(self, name):
        prop = self.p("AGENT_CONFIG_LAST_CONFIG")
        prop.item("NAME").value = name
        self.publish(prop, "Ok")

    def on_AGENT_CONFIG_LOAD(self, prop, names, values):
        wanted = [n for n, v in values.items() if v == "On"]
        if len(wanted) != 1 or wanted[0] not in self.saved:
            self.publish(prop, "Alert")
            return
        name = wanted[0]
        unload = bool(self.p("AGENT_CONFIG_SETUP").get("UNLOAD_UNUSED_DRIVERS"))
        config_profiles.restore(self.obs, self.device, self.saved[name], unload)
        self.publish(prop, "Ok")
        self.last(name)

    def on_AGENT_CONFIG_SAVE(self, prop, names, values):
        name = (prop.get("NAME") or "").strip()
        if not name or "/" in name:
            self.publish(prop, "Alert")
            return
        with_values = bool(self.p("AGENT_CONFIG_SETUP").get("AUTOSAVE_DEVICE_CONFIGS"))
        self.saved[name] = config_profiles.snapshot(self.obs, self.device, with_values)
        names_now = self.names()
        if name not in names_now:
            names_now.append(name)
        self.configs(names_now, name)
        self.last(name)
        self.publish(prop, "Ok")

    def on_AGENT_CONFIG_REMOVE(self, prop, names, values):
        name = prop.get("NAME")
        names_now = self.names()
        if name not in names_now:
            self.publish(prop, "Alert")
            return
        names_now.remove(name)
        self.saved.pop(name, None)
        self.configs(names_now, self.p("AGENT_CONFIG_LAST_CONFIG").get("NAME"))
        self.publish(prop, "Ok")
