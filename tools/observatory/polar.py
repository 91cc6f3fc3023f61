"""Polar alignment in the simulated observatory: a mount whose polar axis is
off the celestial pole by a known error (--polar-error, arc-minutes in
altitude and azimuth; off by default), and the plate-solver agent's polar
alignment process that measures that error from solved frames: three frames
HA_MOVE degrees apart in hour angle, the pole of the circle they lie on (the
mount's declination is known, so the circle's radius is too), then frames
that keep the error shown until the process is aborted. CALCULATE_PA_ERROR
while it runs starts it again; RECALCULATE_PA_ERROR measures anew from the
points of the last run.

Also --solver-never-busy: the solver agent accepts AGENT_START_PROCESS and
starts nothing, as an agent that never goes busy."""

import math
import threading

MOUNT = "Mount Agent"


def add_options(parser):
    parser.add_argument("--polar-error", default="", help="polar axis error, altitude and azimuth in arc-minutes (e.g. 20,-35)")
    parser.add_argument("--solver-never-busy", action="store_true", help="the solver agent starts no process")


def parse(options):
    text_value = getattr(options, "polar_error", "") or ""
    if not text_value:
        return None
    alt, az = [float(v) for v in text_value.split(",")]
    return alt / 60.0, az / 60.0


# ---- the geometry: local equatorial vectors (x the meridian on the equator, y east, z the pole) ----

def local_vector(ha_deg, dec_deg):
    h, d = math.radians(ha_deg), math.radians(dec_deg)
    return (math.cos(d) * math.cos(h), -math.cos(d) * math.sin(h), math.sin(d))


def local_angles(v):
    x, y, z = v
    return math.degrees(math.atan2(-y, x)), math.degrees(math.asin(max(-1.0, min(1.0, z))))


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def unit(v):
    n = math.sqrt(dot(v, v))
    return (v[0] / n, v[1] / n, v[2] / n)


def horizon_axes(latitude):
    """Q (the meridian on the equator), E and P (the pole) in north, east, zenith."""
    p = math.radians(latitude)
    return (-math.sin(p), 0.0, math.cos(p)), (0.0, 1.0, 0.0), (math.cos(p), 0.0, math.sin(p))


def mount_axes(latitude, error):
    """The mount's Q, E and P in north, east, zenith for a polar error (alt, az degrees)."""
    a, z = math.radians(latitude + error[0]), math.radians(error[1])
    pole = (math.cos(a) * math.cos(z), math.cos(a) * math.sin(z), math.sin(a))
    east = (-math.sin(z), math.cos(z), 0.0)
    q = (pole[1] * east[2] - pole[2] * east[1], pole[2] * east[0] - pole[0] * east[2], pole[0] * east[1] - pole[1] * east[0])
    return q, east, pole


def combine(axes, v):
    return tuple(axes[0][i] * v[0] + axes[1][i] * v[1] + axes[2][i] * v[2] for i in range(3))


def project(axes, w):
    return (dot(w, axes[0]), dot(w, axes[1]), dot(w, axes[2]))


def mount_to_sky(latitude, error, lst_hours, ra_deg, dec_deg):
    """Where a mount with this polar error points, (RA, Dec) degrees, when it
    believes it points at (ra, dec)."""
    ha = lst_hours * 15.0 - ra_deg
    w = combine(mount_axes(latitude, error), local_vector(ha, dec_deg))
    ha_t, dec_t = local_angles(project(horizon_axes(latitude), w))
    return (lst_hours * 15.0 - ha_t) % 360.0, dec_t


def sky_to_mount(latitude, error, lst_hours, ra_deg, dec_deg):
    ha = lst_hours * 15.0 - ra_deg
    w = combine(horizon_axes(latitude), local_vector(ha, dec_deg))
    ha_m, dec_m = local_angles(project(mount_axes(latitude, error), w))
    return (lst_hours * 15.0 - ha_m) % 360.0, dec_m


def fit_pole(points):
    """The pole (local equatorial) at angular distance 90 - dec from each
    (vector, mount dec) point, least squares near the celestial pole."""
    a = b = 0.0
    for _ in range(8):
        rows, residuals = [], []
        for v, dec in points:
            pole = unit((a, b, 1.0))
            r = dot(v, pole) - math.sin(math.radians(dec))
            eps = 1e-7
            da = (dot(v, unit((a + eps, b, 1.0))) - dot(v, pole)) / eps
            db = (dot(v, unit((a, b + eps, 1.0))) - dot(v, pole)) / eps
            rows.append((da, db))
            residuals.append(r)
        saa = sum(r[0] * r[0] for r in rows)
        sab = sum(r[0] * r[1] for r in rows)
        sbb = sum(r[1] * r[1] for r in rows)
        ga = sum(r[0] * e for r, e in zip(rows, residuals))
        gb = sum(r[1] * e for r, e in zip(rows, residuals))
        det = saa * sbb - sab * sab
        if abs(det) < 1e-30:
            return None, None
        a -= (sbb * ga - sab * gb) / det
        b -= (saa * gb - sab * ga) / det
    pole = unit((a, b, 1.0))
    spread = max(abs(dot(v, pole) - math.sin(math.radians(dec))) for v, dec in points)
    return pole, math.degrees(spread) * 60.0


def polar_error_of(latitude, pole):
    """(altitude error, azimuth error) in degrees of a local equatorial pole."""
    n = combine(horizon_axes(latitude), pole)
    alt = math.degrees(math.asin(max(-1.0, min(1.0, n[2]))))
    az = math.degrees(math.atan2(n[1], n[0]))
    return alt - latitude, (az + 180.0) % 360.0 - 180.0


# ---- the agent's process ----------------------------------------------------------------

class PolarProcess:
    def __init__(self, agent):
        self.agent, self.sky = agent, agent.sky
        self.points = []     # (local vector, mount dec) of the last run
        self.error = None
        self.thread = None
        self.stop_event = threading.Event()

    def running(self):
        return self.thread is not None and self.thread.is_alive()

    def start(self, prop, item):
        """Starts (or starts again) the process; a running one is stopped first."""
        old, self.stop_event = self.stop_event, threading.Event()
        if self.running():     # quietly: only the current run reports its end
            old.set()
            self.agent.stop_work()
            self.thread.join(60)
        self.agent.abort.clear()
        if item == "RECALCULATE_PA_ERROR" and len(self.points) < 3:
            self.agent.obs.message(self.agent.device, "Polar alignment: no points to recalculate from")
            prop.item(item).value = False
            self.agent.publish(prop, "Alert")
            return
        for i in prop.items:
            i.value = i.name == item
        self.agent.publish(prop, "Busy")
        self.thread = threading.Thread(target=self.run, args=(prop, item, self.stop_event), daemon=True)
        self.thread.start()

    def publish_state(self, code, state, error=None, warning=False):
        pa = self.agent.p("AGENT_PLATESOLVER_PA_STATE")
        pa.item("STATE").value = code
        if error is not None:
            alt, az = error
            pa.item("ALT_POLAR_ERROR").value = alt
            pa.item("AZ_POLAR_ERROR").value = az
            pa.item("POLAR_ERROR").value = math.hypot(alt, az)
            pa.item("ALT_CORRECTION_UP").value = 1 if alt < 0 else 0
            pa.item("AZ_CORRECTION_CW").value = 1 if az < 0 else 0
            pa.item("ACCURACY_WARNING").value = 1 if warning else 0
        self.agent.publish(pa, state)

    def stopped(self, stop):
        return stop.is_set() or self.agent.abort.is_set()

    def measure(self, stop):
        """One frame solved: (local vector, mount dec), or None."""
        camera_agent = self.agent.source()
        if camera_agent is None:
            return None
        frame = self.agent.take_frame(camera_agent, self.agent.p("AGENT_PLATESOLVER_PA_SETTINGS").get("EXPOSURE"))
        if frame is None or self.stopped(stop):
            return None
        taken = getattr(frame, "taken", None)
        data, fmt = camera_agent.send_frame(frame)
        solution = self.agent.solve_bytes(data, fmt)
        if solution is None or self.stopped(stop):
            return None
        lst = taken[0] if taken else self.sky.lst_hours()
        mount_dec = taken[1] if taken else self.sky.dec.value()
        return local_vector(lst * 15.0 - solution["ra"] * 15.0, solution["dec"]), mount_dec

    def move(self, mount, degrees, stop):
        """Turns the mount by degrees of hour angle (its RA axis only)."""
        if mount is None or not mount.goto(((self.sky.ra.value() - degrees) % 360.0) / 15.0, self.sky.dec.value()):
            return False
        while self.sky.slewing():
            if self.sky.clock.wait(0.5, stop):
                return False
        return not self.stopped(stop)

    def run(self, prop, item, stop):
        ok = False
        try:
            ok = self.process(item, stop)
        finally:
            prop.item(item).value = False
            if stop is self.stop_event:
                self.agent.publish(prop, "Ok" if ok else "Alert")

    def process(self, item, stop):
        mount = self.agent.obs.agent(MOUNT)
        ha_move = self.agent.p("AGENT_PLATESOLVER_PA_SETTINGS").get("HA_MOVE")
        if item == "CALCULATE_PA_ERROR":
            self.points = []
            self.publish_state(1, "Busy", (0.0, 0.0))
            for k in range(3):
                if k and not self.move(mount, ha_move, stop):
                    return self.fail(stop)
                self.publish_state(2 + k, "Busy")
                point = self.measure(stop)
                if point is None:
                    return self.fail(stop)
                self.points.append(point)
        else:
            self.publish_state(5, "Busy")
            point = self.measure(stop)
            if point is None:
                return self.fail(stop)
            self.points = self.points[-2:] + [point]
        pole, spread = fit_pole(self.points)
        if pole is None:
            self.agent.obs.message(self.agent.device, "Polar alignment: the points give no pole")
            return self.fail(stop)
        self.error = polar_error_of(self.sky.latitude, pole)
        warning = spread > 1.0
        while True:
            self.publish_state(6, "Busy", self.error, warning)
            if self.measure(stop) is None:
                return self.fail(stop)

    def fail(self, stop):
        if stop is self.stop_event:
            self.publish_state(0, "Alert")
        return False
