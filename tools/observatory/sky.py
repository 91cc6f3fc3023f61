"""The one shared state of the simulated observatory: the site, a clock that
runs time_factor times faster than the wall clock, the mount (pointing that
slews at a finite rate, tracking, park, side of pier), the focuser, filter
wheel, rotator, dome and the mount's tracking error that the guider corrects.

Coordinates are J2000 throughout (the star tables are J2000): the simulated
mount reports and accepts J2000 RA (hours) and Dec (degrees)."""

import math
import random
import threading
import time

import ephemeris
import polar

# Which way each direction of motion moves the pointing: the axis (0 RA,
# 1 Dec) and the sign. RA grows to the east. Manual motion and guide pulses
# both go by it.
DIRECTIONS = {"EAST": (0, 1.0), "WEST": (0, -1.0), "NORTH": (1, 1.0), "SOUTH": (1, -1.0)}


class Clock:
    def __init__(self, factor):
        self.factor = factor if factor > 0 else 1.0
        self.wall0 = time.monotonic()
        self.sim0 = time.time()

    def now(self):
        """Simulated UTC, seconds since the epoch."""
        return self.sim0 + (time.monotonic() - self.wall0) * self.factor

    def wall(self, seconds):
        return max(0.0, seconds) / self.factor

    def wait(self, seconds, event=None):
        """Waits simulated seconds; True when event was set meanwhile."""
        if event is None:
            time.sleep(self.wall(seconds))
            return False
        return event.wait(self.wall(seconds))


class Motion:
    """A value that moves to a target at a finite rate (per simulated second)
    and, at rest, changes by drift per simulated second (a mount's RA that
    does not track)."""

    def __init__(self, clock, value, rate, wrap=None):
        self.clock, self.rate, self.wrap = clock, rate, wrap
        self.start_value = self.target = value
        self.start_time = clock.now()
        self.duration = 0.0
        self.drift = 0.0

    def delta(self, a, b):
        d = b - a
        if self.wrap:
            d = (d + self.wrap / 2) % self.wrap - self.wrap / 2
        return d

    def move(self, target, at_least=0.0):
        """Moves to target; at_least (simulated seconds) for motions that take
        longer than the distance says, such as a meridian flip."""
        current = self.value()
        self.start_value, self.target = current, target
        self.start_time = self.clock.now()
        self.duration = max(abs(self.delta(current, target)) / self.rate, at_least)

    def set(self, value):
        self.start_value = self.target = value
        self.start_time = self.clock.now()
        self.duration = 0.0

    def stop(self):
        self.set(self.value())

    def moving(self):
        return self.clock.now() - self.start_time < self.duration

    def value(self):
        """Where it is: on the way, or at the target plus the drift since it got there."""
        elapsed = self.clock.now() - self.start_time
        v = self.held(elapsed)
        if elapsed > self.duration:
            v += self.drift * (elapsed - self.duration)
        return v % self.wrap if self.wrap else v

    def held(self, elapsed=None):
        """Where the motion alone put it, without the drift at rest."""
        if elapsed is None:
            elapsed = self.clock.now() - self.start_time
        if elapsed >= self.duration:
            return self.target
        return self.start_value + self.delta(self.start_value, self.target) * elapsed / self.duration


class Sky:
    def __init__(self, options):
        self.lock = threading.RLock()
        self.clock = Clock(options.time_factor)
        self.latitude, self.longitude, self.elevation = options.latitude, options.longitude, 100.0
        ra, dec = options.field[0] * 15.0, options.field[1]
        # Mount: both axes move at the slew rate, degrees per simulated second.
        self.slew_rate = 4.0
        self.ra = Motion(self.clock, ra, self.slew_rate, wrap=360.0)
        self.dec = Motion(self.clock, dec, self.slew_rate)
        self.tracking = True
        self.tracking_since = self.clock.now()
        self.parked = False
        self.pier = "WEST"
        self.slews = 0               # gotos so far: a guider loses its star at each
        # Pointing model of each side of the pier: where the telescope is minus
        # where the mount believes; a sync holds for its own side only.
        self.offsets = {"WEST": [0.0, 0.0], "EAST": [v / 60.0 for v in options.pier_error]}
        self.polar_error = polar.parse(options)   # (alt, az) degrees of the polar axis off the pole, or None
        # Focuser, filter wheel, rotator, dome.
        self.best_focus = options.best_focus
        self.focuser = Motion(self.clock, options.best_focus - 1500, 2000.0)
        self.filters = ["Luminance", "Red", "Green", "Blue", "H-Alpha"]
        self.filter_slot = 1
        self.rotator = Motion(self.clock, 0.0, 10.0, wrap=360.0)
        self.dome = Motion(self.clock, 180.0, 6.0, wrap=360.0)
        self.shutter_open = True
        # Tracking error (arc-seconds on the sky, RA and Dec) and guide corrections.
        self.drift_rate = (options.drift_ra, options.drift_dec)
        self.correction = [0.0, 0.0]
        self.dither = [0.0, 0.0]
        self.random = random.Random(options.seed)

    # ---- mount ---------------------------------------------------------------------

    def lst_hours(self):
        return ephemeris.lst_hours(self.clock.now(), self.longitude)

    def hour_angle(self, ra_deg=None):
        ra = self.ra.value() if ra_deg is None else ra_deg
        return ((self.lst_hours() - ra / 15.0 + 12.0) % 24.0) - 12.0

    def side_of_pier(self):
        """"EAST" or "WEST": chosen at each slew from the target's hour angle, so
        the image turns over only when a slew crosses the meridian."""
        return self.pier

    def slew(self, ra_deg, dec_deg):
        """A goto; one to the other side of the meridian changes the side of the
        pier, which turns the mount's axes half round (at the slew rate)."""
        with self.lock:
            pier = "WEST" if self.hour_angle(ra_deg) < 0 else "EAST"
            flip = 180.0 / self.slew_rate if pier != self.pier else 0.0
            self.pier = pier
            self.slews += 1
            self.ra.move(ra_deg % 360.0, flip)
            self.dec.move(max(-90.0, min(90.0, dec_deg)), flip)
            self.reset_tracking_error()

    def set_tracking(self, on):
        """Tracking on or off. The drift so far becomes part of the mount's
        coordinates (a slew under way ends where it goes); a mount that does not
        track keeps its hour angle, and so its altitude and azimuth, while its RA
        (the sidereal time minus that hour angle) grows with the sidereal time."""
        with self.lock:
            if not self.slewing():
                self.fold_tracking_error()
            self.tracking = on
            self.ra.drift = 0.0 if on else ephemeris.SIDEREAL_RATE / 3600.0

    def flip_required(self):
        """Tracking past the meridian on the side of the pier taken before it."""
        return self.tracking and not self.parked and not self.slewing() and self.pier == "WEST" and self.hour_angle() >= 0

    def meridian_pause_due(self, hours):
        """Before its meridian flip and at or past hours after the transit (before
        it when negative), an imager pauses."""
        if self.pier != "WEST" or not self.tracking or self.parked:
            return False
        return self.display()["TIME_TO_TRANSIT"] <= -hours

    def display(self):
        """What the mount agent shows of where it points (ephemeris.target)."""
        return ephemeris.target(self.ra.value() / 15.0, self.dec.value(), self.latitude, self.longitude, self.clock.now())

    def sync(self, ra_deg, dec_deg):
        """The mount now believes it points at (ra, dec); the telescope stays where
        it points, the difference goes into the pointing model."""
        with self.lock:
            true_ra, true_dec = self.pointing()
            self.ra.set(ra_deg % 360.0)
            self.dec.set(max(-90.0, min(90.0, dec_deg)))
            axis_ra, axis_dec = self.axis(self.ra.value(), self.dec.value())
            self.offsets[self.pier] = [((true_ra - axis_ra) + 180.0) % 360.0 - 180.0, true_dec - axis_dec]
            self.reset_tracking_error()

    def fold_tracking_error(self):
        """The drift so far becomes part of the mount's coordinates (tracking changes)."""
        with self.lock:
            ra, dec = self.pointing()
            offset = self.offsets[self.pier]
            ra, dec = self.unaxis(ra - offset[0], dec - offset[1])
            self.ra.set(ra % 360.0)
            self.dec.set(dec)
            self.reset_tracking_error()

    def axis(self, ra_deg, dec_deg):
        """Where the mount's axes point for its coordinates: the same without a
        polar error, else turned with the misaligned polar axis (polar.py)."""
        if self.polar_error is None:
            return ra_deg, dec_deg
        return polar.mount_to_sky(self.latitude, self.polar_error, self.lst_hours(), ra_deg, dec_deg)

    def unaxis(self, ra_deg, dec_deg):
        if self.polar_error is None:
            return ra_deg, dec_deg
        return polar.sky_to_mount(self.latitude, self.polar_error, self.lst_hours(), ra_deg, dec_deg)

    # Degrees per simulated second of each MOUNT_SLEW_RATE item, for gotos and manual motion.
    SLEW_RATES = {"GUIDE": 0.02, "CENTERING": 0.25, "FIND": 1.0, "MAX": 4.0}

    def set_slew_rate(self, name):
        with self.lock:
            self.slew_rate = self.SLEW_RATES.get(name, 4.0)
            for axis in (self.ra, self.dec):
                moving = axis.moving()
                axis.rate = self.slew_rate
                if moving:
                    axis.move(axis.target)

    def slewing(self):
        return self.ra.moving() or self.dec.moving()

    def reset_tracking_error(self):
        self.tracking_since = max(self.clock.now(), self.ra.start_time + self.ra.duration, self.dec.start_time + self.dec.duration)
        self.correction = [0.0, 0.0]
        self.dither = [0.0, 0.0]

    def pointing_error(self):
        """Arc-seconds (RA on the sky, Dec) of the pointing away from the mount's
        coordinates and pointing model: drift, a periodic error and the guide
        corrections."""
        t = max(0.0, self.clock.now() - self.tracking_since)
        ra = self.drift_rate[0] * t + 1.0 * math.sin(2 * math.pi * t / 480.0)
        dec = self.drift_rate[1] * t
        return ra + self.correction[0] + self.dither[0], dec + self.correction[1] + self.dither[1]

    def tracking_error(self):
        """Arc-seconds (RA on the sky, Dec) a guide star has moved: the pointing
        error and, with tracking off, the turn of the mount's RA since it came
        to rest."""
        ra, dec = self.pointing_error()
        turn = self.ra.delta(self.ra.held(), self.ra.value()) * 3600.0 * math.cos(math.radians(self.dec.value()))
        return ra + turn, dec

    def pointing(self):
        """Where the optical axis is: (RA, Dec) in degrees."""
        with self.lock:
            ra, dec = self.axis(self.ra.value(), self.dec.value())
            offset = self.offsets[self.pier]
            ra, dec = ra + offset[0], dec + offset[1]
            era, edec = self.pointing_error()
        cos_dec = max(1e-6, math.cos(math.radians(dec)))
        return (ra + era / 3600.0 / cos_dec) % 360.0, dec + edec / 3600.0

    def guide_pulse(self, direction, seconds, rate):
        """A pulse of seconds in a direction of DIRECTIONS at rate arc-seconds per second."""
        axis, sign = DIRECTIONS[direction]
        with self.lock:
            self.correction[axis] += sign * seconds * rate

    def altitude_azimuth(self):
        return ephemeris.altitude_azimuth(self.hour_angle(), self.dec.value(), self.latitude)

    # ---- optics ----------------------------------------------------------------

    def fwhm_arcsec(self):
        """Star size: a V-curve of the focuser position around the best focus."""
        seeing = 4.0    # seeing and optics
        defocus = (self.focuser.value() - self.best_focus) * 0.02
        return math.hypot(seeing, defocus)

    def frame_angle(self, base):
        """Rotation of a camera on the main optics: the rotator and the pier side."""
        angle = base + self.rotator.value() + (180.0 if self.side_of_pier() == "EAST" else 0.0)
        return (angle + 180.0) % 360.0 - 180.0
