"""Imager and Guider Agents over simulated cameras: batches, previews,
focusing runs, stored files; calibration, guiding and dithering.

The agents know the sky's truth: the HFD they report is the simulated star
size and the guider's drift is the simulated tracking error plus a little
measurement noise, so clients can check their own measurements against them."""

import math
import os
import re
import threading
import time

import numpy

import camera
from agents_guiding import guiding_statistics
from agents import Agent, IMAGER, GUIDER, MOUNT, CAMERA_SENSOR, IMAGER_SCALE, GUIDER_SENSOR, GUIDER_SCALE, GUIDE_RATE

COUNTDOWN_STEP = 1.0     # simulated seconds between the updates of an exposure's seconds left
COUNTDOWN_WALL = 0.25    # and at least these wall seconds
PHASE_EXPOSING = 2       # AGENT_IMAGER_STATS PHASE of a frame exposing: its EXPOSURE counts the seconds left


class CameraAgent(Agent):
    sensor, pixel_scale, base_angle, blob_name = CAMERA_SENSOR, IMAGER_SCALE, 0.0, "imager"

    def __init__(self, obs, device, properties):
        Agent.__init__(self, obs, device, properties)
        self.frame_number = 0
        # The abort events of the work under way: the agent's process (its
        # event is self.abort while it runs) and exposures for other agents.
        self.under_way = set()
        self.under_way_lock = threading.Lock()

    def enter(self, aborted):
        with self.under_way_lock:
            self.under_way.add(aborted)

    def leave(self, aborted):
        with self.under_way_lock:
            self.under_way.discard(aborted)

    def stop_work(self):
        """An abort: stops the work under way, whoever asked for it; work that
        starts after it gets an event of its own."""
        with self.under_way_lock:
            for aborted in self.under_way:
                aborted.set()

    def run(self, target, *args):
        """One process at a time, as Agent.run, with an abort event of its own,
        counted as under way before it starts."""
        if self.busy():
            return False
        aborted = self.abort = threading.Event()
        self.enter(aborted)

        def process():
            try:
                target(*args)
            finally:
                self.leave(aborted)
        self.worker = threading.Thread(target=process, daemon=True)
        self.worker.start()
        return True

    def take_frame(self, seconds, aborted):
        """An exposure another agent asks for (a solver's frame): an abort of
        this agent that comes while it runs stops it, none from before; so does
        aborted, the asking agent's event."""
        self.enter(aborted)
        try:
            return self.expose(seconds, aborted=aborted)
        finally:
            self.leave(aborted)

    def wait(self, seconds):
        """Simulated seconds; True when aborted."""
        return self.sky.clock.wait(seconds, self.abort)

    def expose(self, seconds, interrupt=None, aborted=None, left=None):
        """Exposes and returns a Frame; None when aborted (aborted, else the
        process's abort event, was set), or stopped because interrupt() turned
        true meanwhile. CCD_EXPOSURE asks for the seconds (its target) and
        counts down the seconds left, 0 when done; left(seconds) is told each
        count too."""
        aborted = self.abort if aborted is None else aborted
        exposure = self.p("CCD_EXPOSURE")
        exposure.item("EXPOSURE").value = exposure.item("EXPOSURE").target = seconds
        self.publish(exposure, "Busy")
        if self.count_down(seconds, interrupt or (lambda: False), aborted, left or (lambda seconds: None)):
            self.publish(exposure, "Alert")
            return None
        frame = self.render(seconds)
        exposure.item("EXPOSURE").value = 0
        self.publish(exposure, "Ok")
        return frame

    def count_down(self, seconds, interrupt, aborted, told):
        """Waits simulated seconds, publishing CCD_EXPOSURE busy with the seconds
        left every COUNTDOWN_STEP simulated seconds, never more often than every
        COUNTDOWN_WALL wall seconds; looks at interrupt() every few wall
        milliseconds. True when aborted or interrupted."""
        clock, exposure = self.sky.clock, self.p("CCD_EXPOSURE")
        step = max(COUNTDOWN_STEP, COUNTDOWN_WALL * clock.factor)
        end = clock.now() + seconds
        tick = clock.now() + step
        while True:
            now = clock.now()
            left = end - now
            if left <= 0:
                return False
            if now >= tick:
                exposure.item("EXPOSURE").value = round(left, 3)
                self.publish(exposure, "Busy")
                told(round(left, 3))
                tick = now + step
            if aborted.wait(min(clock.wall(min(left, tick - now)), 0.05)) or interrupt():
                return True

    def render(self, seconds):
        sky, field = self.sky, self.obs.field
        field.tables.wait(600)
        binning = max(1, int(self.p("CCD_BIN").get("HORIZONTAL")))
        w, h = self.sensor[0] // binning, self.sensor[1] // binning
        scale = self.pixel_scale * binning
        ra, dec = sky.pointing()
        taken = (sky.lst_hours(), sky.dec.value())    # polar alignment: when and at which mount Dec
        frame_type = self.p("CCD_FRAME_TYPE").on()[0] if "CCD_FRAME_TYPE" in self.props else "LIGHT"
        zero_point = 20.75 + 2.5 * math.log10(max(seconds, 1e-3)) - self.filter_loss()
        background = 300.0 + 40.0 * seconds
        if frame_type in ("DARK", "BIAS", "DARKFLAT") or not sky.shutter_open:
            zero_point, background = -40.0, 300.0
        elif frame_type == "FLAT":
            zero_point, background = -40.0, 30000.0
        noise = math.sqrt(max(background - 280.0, 0) + 25.0)
        self.frame_number += 1
        args = (ra, dec, sky.frame_angle(self.base_angle), scale, 1, w, h, sky.fwhm_arcsec() / scale, background, noise, zero_point, 20,
                self.obs.options.seed * 100000 + self.frame_number)
        fast = self.obs.renderer()
        if fast is not None:
            frame = fast.render(*args)
        else:
            path = os.path.join(self.obs.frames, "%s-%d.fits" % (self.blob_name, self.frame_number % 4))
            frame = camera.render(self.obs.tools, field.table, path, *args)
        f = self.p("CCD_FRAME")
        frame = camera.crop(frame, f.get("LEFT") / binning, f.get("TOP") / binning, f.get("WIDTH") / binning, f.get("HEIGHT") / binning)
        frame.extra = self.header(seconds, binning, scale, frame_type)
        frame.taken = taken
        frame.binning = binning
        return frame

    def filter_loss(self):
        return 0.0

    def header(self, seconds, binning, scale, frame_type):
        clock = self.sky.clock.now()
        ra, dec = self.sky.ra.value(), self.sky.dec.value()
        cards = [("EXPTIME", float(seconds)), ("DATE-OBS", time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(clock))),
                 ("IMAGETYP", frame_type.capitalize()), ("XBINNING", binning), ("YBINNING", binning), ("XPIXSZ", 3.76 * binning),
                 ("INSTRUME", self.device), ("TELESCOP", "Mount Simulator"), ("OBJCTRA", "%.6f" % (ra / 15.0)), ("OBJCTDEC", "%.6f" % dec),
                 ("PIERSIDE", self.sky.side_of_pier()), ("GAIN", self.p("CCD_GAIN").get("GAIN")), ("OFFSET", self.p("CCD_OFFSET").get("OFFSET"))]
        return cards

    def send_frame(self, frame, name="CCD_IMAGE", kind="FITS"):
        data, fmt = camera.encode(frame, frame.extra, kind)
        self.obs.publish_blob(self.p(name), "IMAGE", data, fmt, "/blob/%s%s%s" % (self.blob_name, "-preview" if name == "CCD_PREVIEW_IMAGE" else "", fmt))
        if name == "CCD_IMAGE" and self.p("CCD_PREVIEW").get("ENABLED"):
            self.obs.publish_blob(self.p("CCD_PREVIEW_IMAGE"), "IMAGE", data, fmt, "/blob/%s-preview%s" % (self.blob_name, fmt))
        return data, fmt

    def start_process(self, prop, item, target):
        if self.busy():
            prop.item(item).value = False
            self.obs.message(self.device, "A process is running already")
            self.publish(prop)
            return
        for i in prop.items:
            i.value = i.name == item
        self.publish(prop, "Busy")
        self.run(self.process, prop, item, target)

    def process(self, prop, item, target):
        try:
            ok = target()
        except Exception as error:   # a failed tool or bad setting ends the process, not the server
            self.obs.message(self.device, "%s failed: %s" % (item, error))
            ok = False
        prop.item(item).value = False
        self.publish(prop, "Ok" if ok and not self.abort.is_set() else "Alert")

    def on_AGENT_ABORT_PROCESS(self, prop, names, values):
        self.stop_work()
        prop.item("ABORT").value = False
        self.publish(prop, "Ok")

    def on_CCD_ABORT_EXPOSURE(self, prop, names, values):
        self.stop_work()
        prop.item("ABORT_EXPOSURE").value = False
        self.publish(prop, "Ok")

    def on_CCD_BIN(self, prop, names, values):
        for i in prop.items:
            i.value = float(max(1, min(4, int(i.value))))
        prop.item("VERTICAL").value = prop.item("HORIZONTAL").value
        self.publish(prop, "Ok")

    def on_CCD_EXPOSURE(self, prop, names, values):
        seconds = prop.get("EXPOSURE")

        def one():
            frame = self.expose(seconds)
            if frame is not None:
                self.send_frame(frame)

        if not self.run(one):
            self.publish(prop, "Alert")


class ImagerAgent(CameraAgent):
    def __init__(self, obs, device, properties):
        CameraAgent.__init__(self, obs, device, properties)
        self.released = False     # the pause after this transit was released
        self.motion_stopped = None  # set by FOCUSER_ABORT_MOTION: the focuser motion under way stops
        self.storage = os.path.join(obs.storage, "imager")
        os.makedirs(self.storage, exist_ok=True)
        self.p("FOCUSER_POSITION").item("POSITION").value = round(self.sky.focuser.value())
        self.list_files(define=False)

    def filter_loss(self):
        return [0.0, 0.6, 0.5, 0.7, 3.5][self.sky.filter_slot - 1]

    def header(self, seconds, binning, scale, frame_type):
        cards = CameraAgent.header(self, seconds, binning, scale, frame_type)
        cards += [("FILTER", self.sky.filters[self.sky.filter_slot - 1]), ("FOCUSPOS", int(round(self.sky.focuser.value()))),
                  ("FOCALLEN", 300.0)]
        obj = self.p("CCD_LOCAL_MODE").get("OBJECT")
        if obj:
            cards.append(("OBJECT", obj))
        extra = self.p("CCD_SET_FITS_HEADER")
        key = (extra.get("KEYWORD") or "").strip().upper()
        if re.fullmatch(r"[A-Z0-9_-]{1,8}", key) and key not in dict(cards):
            cards.append((key, (extra.get("VALUE") or "").strip().strip("'")))
        return cards

    # ---- processes -------------------------------------------------------------------

    def on_AGENT_START_PROCESS(self, prop, names, values):
        on = [n for n in names if prop.item(n).value]
        if not on:
            self.publish(prop)
            return
        item = on[0]
        if item == "CLEAR_SELECTION":
            prop.item(item).value = False
            self.p("AGENT_IMAGER_SELECTION").item("X").value = 0
            self.p("AGENT_IMAGER_SELECTION").item("Y").value = 0
            self.publish(self.p("AGENT_IMAGER_SELECTION"), "Ok")
            self.publish(prop, "Ok")
            return
        target = {"EXPOSURE": self.batch, "PREVIEW": self.preview, "FOCUSING": self.focusing}[item]
        self.start_process(prop, item, target)

    def stats(self, **values):
        prop = self.p("AGENT_IMAGER_STATS")
        for k, v in values.items():
            prop.item(k).value = float(v)
        self.publish(prop, "Busy" if self.worker and self.worker.is_alive() else "Ok")

    def paused(self):
        """Holds the batch between frames while a pause is on (the property busy)."""
        pause = self.p("AGENT_PAUSE_PROCESS")
        if not (pause.get("PAUSE") or pause.get("PAUSE_WAIT")):
            return self.abort.is_set()
        self.publish(pause, "Busy")
        while (pause.get("PAUSE") or pause.get("PAUSE_WAIT")) and not self.abort.is_set():
            self.abort.wait(0.02)
        self.publish(pause, "Ok")
        return self.abort.is_set()

    def batch(self):
        batch = self.p("AGENT_IMAGER_BATCH")
        count, seconds, delay = int(batch.get("COUNT")), batch.get("EXPOSURE"), batch.get("DELAY")
        skip = int(batch.get("FRAMES_TO_SKIP_BEFORE_DITHER"))
        total = count if count != 0 else 1
        n = 0
        self.stats(FRAME=0, FRAMES=count, EXPOSURE=seconds, PHASE=0)
        while count == -1 or n < total:
            if n and (self.wait(delay) or self.paused()):
                return False
            frame = self.batch_frame(n + 1, seconds)
            if frame is None:
                return False
            n += 1
            self.deliver(frame, n)
            self.stats(FRAME=n, EXPOSURE=0, PHASE=0, HFD=self.hfd_now(frame.binning))
            if (count == -1 or n < total) and self.dithering_wanted(n, skip):
                guider = self.obs.agent(GUIDER)
                if guider is not None and guider.dither():
                    return False
        return True

    def batch_frame(self, n, seconds):
        """Frame n of a batch; one that the pause after transit stops is taken
        again once the pause ends. None when aborted."""
        while not self.held_after_transit():
            self.stats(FRAME=n, EXPOSURE=seconds, PHASE=PHASE_EXPOSING)
            frame = self.expose(seconds, self.transit_due, left=lambda left: self.stats(EXPOSURE=left))
            if frame is not None or self.abort.is_set():
                return frame
        return None

    def transit_due(self):
        """The pause after transit is due: the feature on, the related mount
        still before its meridian flip and at or past the batch's
        PAUSE_AFTER_TRANSIT hours after the transit (before it when negative);
        once a client released it, not again for the same transit. Past the
        transit it follows the mount's own report that a flip is required."""
        features, mount = self.p("AGENT_PROCESS_FEATURES"), self.obs.agent(MOUNT)
        if not features.get("PAUSE_AFTER_TRANSIT") or mount is None or not self.related(MOUNT):
            return False
        hours = self.p("AGENT_IMAGER_BATCH").get("PAUSE_AFTER_TRANSIT")
        due = self.sky.meridian_pause_due(hours) and (hours < 0 or getattr(mount, "flip_shown", False))
        if not due:
            self.released = False
        return due and not self.released

    def held_after_transit(self):
        """While the pause after transit is due the batch waits, AGENT_PAUSE_PROCESS
        busy with PAUSE_AFTER_TRANSIT on, until a client switches that item off
        (the meridian flip is done). True when aborted."""
        if not self.transit_due():
            return self.abort.is_set()
        pause = self.p("AGENT_PAUSE_PROCESS")
        pause.item("PAUSE_AFTER_TRANSIT").value = True
        self.publish(pause, "Busy")
        while pause.get("PAUSE_AFTER_TRANSIT") and not self.abort.is_set():
            self.abort.wait(0.02)
        self.released = True
        pause.item("PAUSE_AFTER_TRANSIT").value = False
        self.publish(pause, "Ok")
        return self.abort.is_set()

    def dithering_wanted(self, n, skip):
        features = self.p("AGENT_PROCESS_FEATURES")
        return features.get("ENABLE_DITHERING") and self.related(GUIDER) and n % (skip + 1) == 0

    def preview(self):
        frame = self.expose(self.p("AGENT_IMAGER_BATCH").get("EXPOSURE"))
        if frame is None:
            return False
        self.send_frame(frame, kind=self.image_format())
        return True

    def image_format(self):
        return self.p("CCD_IMAGE_FORMAT").on()[0]

    def deliver(self, frame, n):
        mode = self.p("CCD_UPLOAD_MODE").on()[0]
        if mode == "LOCAL":
            data, fmt = camera.encode(frame, frame.extra, self.image_format())
        else:
            data, fmt = self.send_frame(frame, kind=self.image_format())
        if mode in ("LOCAL", "BOTH"):
            self.store(data, fmt)

    # ---- focusing ------------------------------------------------------------------------

    def hfd_now(self, binning):
        return self.sky.fwhm_arcsec() / (IMAGER_SCALE * binning)

    def move_focuser(self, position):
        """Moves the focuser and waits until it got there; True when an abort of
        the process or of the motion stopped it."""
        prop = self.p("FOCUSER_POSITION")
        stopped = self.motion_stopped = threading.Event()
        self.sky.focuser.move(position)
        prop.item("POSITION").value = float(round(position))
        self.publish(prop, "Busy")
        while self.sky.focuser.moving() and not stopped.is_set() and not self.wait(0.2):
            pass
        # The aborts stop the focuser before they set their events: an abort
        # seen only after the motion ended is still an abort.
        if self.abort.is_set() or stopped.is_set():
            # Stopped where it stands, as a focuser reports an aborted move.
            self.sky.focuser.stop()
            prop.item("POSITION").value = float(round(self.sky.focuser.value()))
            self.publish(prop, "Alert")
            return True
        self.publish(prop, "Ok")
        return False

    def focusing(self):
        focus = self.p("AGENT_IMAGER_FOCUS")
        samples, step = int(focus.get("U_CURVE_SAMPLES")), focus.get("U_CURVE_STEP")
        seconds = self.p("AGENT_IMAGER_BATCH").get("EXPOSURE")
        start = self.sky.focuser.value()
        first = start - step * (samples - 1) / 2.0
        positions, hfds = [], []
        self.stats(FRAME=0, FRAMES=samples, HFD=0, FWHM=0, PHASE=0)
        for k in range(samples):
            position = first + k * step
            if self.move_focuser(position):
                return False
            frame = self.expose(seconds)
            if frame is None:
                return False
            self.send_frame(frame)
            hfd = self.hfd_now(frame.binning)
            positions.append(position)
            hfds.append(hfd)
            self.stats(FRAME=k + 1, HFD=hfd, FWHM=hfd, FOCUS_POSITION=position, PHASE=2)
        a, b, _ = numpy.polyfit(numpy.array(positions) - start, numpy.array(hfds) ** 2, 2)
        best = start - b / (2 * a) if a > 0 else positions[int(numpy.argmin(hfds))]
        failed = a <= 0 or not positions[0] <= best <= positions[-1]
        if failed:
            best = start if self.p("AGENT_IMAGER_FOCUS_FAILURE").get("RESTORE") else positions[int(numpy.argmin(hfds))]
        if self.move_focuser(best):
            return False
        self.stats(HFD=self.hfd_now(1), FWHM=self.hfd_now(1), FOCUS_POSITION=best, PHASE=0)
        return not failed

    # ---- focuser and wheel -------------------------------------------------------------------

    def on_FOCUSER_POSITION(self, prop, names, values):
        target = prop.get("POSITION")
        if self.p("FOCUSER_ON_POSITION_SET").get("SYNC"):
            # A sync renames the position: the optics, and so the best focus, stay.
            with self.sky.lock:
                self.sky.best_focus += target - self.sky.focuser.value()
                self.sky.focuser.set(target)
            self.publish(prop, "Ok")
            return
        self.run_motion(target)

    def run_motion(self, target):
        def go():
            self.move_focuser(target)
            return True
        if not self.run(go):
            self.publish(self.p("FOCUSER_POSITION"), "Alert")

    def on_FOCUSER_STEPS(self, prop, names, values):
        steps = prop.get("STEPS")
        inward = self.p("FOCUSER_DIRECTION").get("MOVE_INWARD") != bool(self.p("FOCUSER_REVERSE_MOTION").get("ENABLED"))
        target = max(0.0, min(100000.0, self.sky.focuser.value() + (-steps if inward else steps)))
        self.publish(prop, "Ok")
        self.run_motion(target)

    def on_FOCUSER_ABORT_MOTION(self, prop, names, values):
        """Stops the focuser's motion, and a focusing run that waits for it;
        exposures go on."""
        self.sky.focuser.stop()
        if self.motion_stopped is not None:
            self.motion_stopped.set()
        prop.item("ABORT_MOTION").value = False
        self.publish(prop, "Ok")

    def on_AGENT_WHEEL_FILTER(self, prop, names, values):
        self.sky.filter_slot = int(prop.on()[0])
        self.publish(prop, "Ok")

    # ---- files on the server -------------------------------------------------------------

    def expand_prefix(self, digest, fmt):
        mode = self.p("CCD_LOCAL_MODE")
        prefix = mode.get("PREFIX") or "IMAGE_%3I_%M"
        index = 1 + len([n for n in os.listdir(self.storage) if not n.startswith(".")])
        words = {"o": mode.get("OBJECT") or "unknown", "O": mode.get("OBJECT") or "unknown",
                 "D": time.strftime("%Y-%m-%d", time.gmtime(self.sky.clock.now())),
                 "F": self.sky.filters[self.sky.filter_slot - 1], "C": self.p("CCD_FRAME_TYPE").on()[0].capitalize(),
                 "E": "%gs" % self.p("AGENT_IMAGER_BATCH").get("EXPOSURE"), "M": digest}

        def word(m):
            if m.group(3) == "I":
                return "%0*d" % (int(m.group(2) or 0), index)
            return words.get(m.group(3), "")
        name = re.sub(r"%(-?)(\d*)([A-Za-z])", word, prefix)
        name = re.sub(r"[^A-Za-z0-9_.+-]", "_", name).strip("._") or "IMAGE"
        if not name.endswith(digest):
            name += "_" + digest
        return name + fmt

    def store(self, data, fmt):
        """Keeps the file in the server's storage (the client's DIR is not used: files
        stay inside the storage folder) and lists it."""
        name = self.expand_prefix(camera.md5_partial(data), fmt)
        path = os.path.join(self.storage, name)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)
        image_file = self.p("CCD_IMAGE_FILE")
        image_file.item("FILE").value = path
        self.publish(image_file, "Ok")
        self.list_files()

    def list_files(self, define=True):
        from properties import Item
        prop = self.p("AGENT_IMAGER_DOWNLOAD_FILES")
        names = sorted(n for n in os.listdir(self.storage) if not n.endswith(".part") and not n.startswith("."))
        prop.items = [Item(n, n, False) for n in names]
        prop.state = "Ok"
        if define:
            self.obs.redefine(prop)
        usage = self.p("AGENT_IMAGER_DISK_USAGE")
        st = os.statvfs(self.storage)
        usage.item("FREE").value = st.f_bavail * st.f_frsize / 1048576.0
        usage.item("TOTAL").value = st.f_blocks * st.f_frsize / 1048576.0
        if define:
            self.publish(usage, "Ok")

    def stored(self, name):
        names = [i.name for i in self.p("AGENT_IMAGER_DOWNLOAD_FILES").items]
        return os.path.join(self.storage, name) if name in names else None

    def on_AGENT_IMAGER_DOWNLOAD_FILE(self, prop, names, values):
        path = self.stored(prop.get("FILE"))
        if path is None:
            self.publish(prop, "Alert")
            return
        with open(path, "rb") as f:
            data = f.read()
        fmt = os.path.splitext(path)[1]
        self.publish(prop, "Ok")
        self.obs.publish_blob(self.p("AGENT_IMAGER_DOWNLOAD_IMAGE"), "IMAGE", data, fmt, "/blob/imager-download" + fmt)

    def on_AGENT_IMAGER_DELETE_FILE(self, prop, names, values):
        path = self.stored(prop.get("FILE"))
        if path is None:
            self.publish(prop, "Alert")
            return
        os.remove(path)
        self.list_files()
        self.publish(prop, "Ok")


class GuiderAgent(CameraAgent):
    sensor, pixel_scale, base_angle, blob_name = GUIDER_SENSOR, GUIDER_SCALE, 0.0, "guider"

    def __init__(self, obs, device, properties):
        CameraAgent.__init__(self, obs, device, properties)
        self.reference = (0.0, 0.0)   # arc-seconds of tracking error the guider holds
        self.guiding = False
        self.dither_target = None

    def on_AGENT_START_PROCESS(self, prop, names, values):
        on = [n for n in names if prop.item(n).value]
        if not on:
            self.publish(prop)
            return
        item = on[0]
        if item == "CLEAR_SELECTION":
            prop.item(item).value = False
            self.publish(prop, "Ok")
            return
        target = {"PREVIEW": self.preview_loop, "CALIBRATION": self.calibrate, "GUIDING": self.guide}[item]
        self.start_process(prop, item, target)

    def settings(self, name):
        return self.p("AGENT_GUIDER_SETTINGS").get(name)

    def frame(self):
        """One guider exposure; rendered only when a client takes the images."""
        seconds = self.settings("EXPOSURE")
        if self.wait(seconds + self.settings("DELAY")):
            return False
        if self.obs.wants_blob(self.device, "CCD_IMAGE"):
            frame = self.render(max(seconds, 0.001))
            self.send_frame(frame)
        return True

    def preview_loop(self):
        while not self.abort.is_set():
            if not self.frame():
                return False
        return False

    def angle(self):
        return math.radians(self.sky.frame_angle(self.base_angle))

    def calibrate(self):
        stats = self.p("AGENT_GUIDER_STATS")
        steps = int(self.settings("MAX_CALIBRATION_STEPS"))
        for phase in (1, 2, 3, 4):     # reference, RA out and back, Dec out and back
            for _ in range(max(1, steps // 4)):
                if not self.frame():
                    return False
            stats.item("PHASE").value = phase
            self.publish(stats, "Busy")
        settings = self.p("AGENT_GUIDER_SETTINGS")
        speed = GUIDE_RATE / GUIDER_SCALE
        settings.item("SPEED_RA").value = round(speed, 3)
        settings.item("SPEED_DEC").value = round(speed, 3)
        settings.item("ANGLE").value = round(math.degrees(self.angle()), 2)
        self.publish(settings, "Ok")
        stats.item("PHASE").value = 0
        self.publish(stats, "Ok")
        return True

    def measure(self):
        """Drift in pixels: RA and Dec, then X and Y on the guider's frame."""
        era, edec = self.sky.tracking_error()
        noise = self.sky.random.gauss
        ra = (era - self.reference[0]) / GUIDER_SCALE + noise(0, 0.05)
        dec = (edec - self.reference[1]) / GUIDER_SCALE + noise(0, 0.05)
        a = self.angle()
        x = ra * math.cos(a) - dec * math.sin(a)
        y = ra * math.sin(a) + dec * math.cos(a)
        return ra, dec, x, y

    def guide(self):
        stats = self.p("AGENT_GUIDER_STATS")
        self.reference = self.sky.tracking_error()
        self.guiding = True
        slews = self.sky.slews
        sums, n = [0.0, 0.0], 0
        drifts = []   # (ra, dec) px of this run, for the statistics of agents_guiding
        for item in stats.items:
            item.value = 0.0
        stats.item("REFERENCE_X").value = GUIDER_SENSOR[0] / 2.0
        stats.item("REFERENCE_Y").value = GUIDER_SENSOR[1] / 2.0
        try:
            while not self.abort.is_set():
                if not self.frame():
                    break
                if self.sky.slews != slews:
                    self.obs.message(self.device, "Guiding failed: the mount slewed and the guide star is lost")
                    break
                ra, dec, x, y = self.measure()
                corr_ra, corr_dec = self.correct(ra, dec)
                n += 1
                sums[0] += ra * ra
                sums[1] += dec * dec
                settled = self.dither_target is not None and math.hypot(ra, dec) < 0.5
                values = {"FRAME": n, "PHASE": 5, "DRIFT_X": x, "DRIFT_Y": y, "DRIFT_RA": ra, "DRIFT_DEC": dec,
                          "DRIFT_RA_S": ra * GUIDER_SCALE, "DRIFT_DEC_S": dec * GUIDER_SCALE, "CORR_RA": corr_ra, "CORR_DEC": corr_dec,
                          "RMSE_RA": math.sqrt(sums[0] / n), "RMSE_DEC": math.sqrt(sums[1] / n),
                          "RMSE_RA_S": math.sqrt(sums[0] / n) * GUIDER_SCALE, "RMSE_DEC_S": math.sqrt(sums[1] / n) * GUIDER_SCALE,
                          "SNR": 50.0, "DITHERING": 1.0 if self.dither_target is not None and not settled else 0.0}
                drifts.append((ra, dec))
                ra_mode = (self.p("AGENT_GUIDER_CORRECTION_MODE_RA").on() or [""])[0]
                values.update(guiding_statistics(drifts, GUIDER_SCALE, ra_mode))
                for k, v in values.items():
                    if stats.item(k) is not None:
                        stats.item(k).value = float(v)
                self.publish(stats, "Busy")
                if settled:
                    self.dither_target.set()
                    self.dither_target = None
        finally:
            self.guiding = False
            if self.dither_target is not None:
                self.dither_target.set()
        return False   # guiding ends only by an abort

    def correct(self, ra, dec):
        """Pulses (seconds, signed) that bring the drift back, and their effect on the mount."""
        pulses = []
        for drift, speed, aggressivity in ((ra, self.settings("SPEED_RA"), self.settings("AGGRESSIVITY_RA")),
                                           (dec, self.settings("SPEED_DEC"), self.settings("AGGRESSIVITY_DEC"))):
            speed = speed or GUIDE_RATE / GUIDER_SCALE
            if abs(drift) < self.settings("MIN_ERROR"):
                pulses.append(0.0)
                continue
            pulse = -drift * aggressivity / 100.0 / speed
            limit = self.settings("MAX_PULSE")
            pulses.append(max(-limit, min(limit, pulse)))
        # A positive RA pulse goes east, a positive Dec pulse north.
        self.sky.guide_pulse("EAST" if pulses[0] > 0 else "WEST", abs(pulses[0]), GUIDE_RATE)
        self.sky.guide_pulse("NORTH" if pulses[1] > 0 else "SOUTH", abs(pulses[1]), GUIDE_RATE)
        return pulses[0], pulses[1]

    def dither(self):
        """Moves the guiding reference by up to the dithering amount and waits for
        the drift to settle; True when the imager should stop (aborted)."""
        import threading
        if not self.guiding:
            return False
        amount = self.settings("DITHERING_MAX_AMOUNT") * GUIDER_SCALE
        rnd = self.sky.random
        settled = threading.Event()
        self.reference = (self.reference[0] + rnd.uniform(-amount, amount), self.reference[1] + rnd.uniform(-amount, amount))
        self.dither_target = settled
        limit = self.settings("DITHERING_SETTLE_TIME_LIMIT")
        deadline = time.monotonic() + self.sky.clock.wall(limit) + 1.0
        while not settled.wait(0.02):
            if time.monotonic() > deadline or not self.guiding:
                break
        return False
