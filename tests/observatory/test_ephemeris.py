#!/usr/bin/python3
"""The observatory's hour angle, transit, rise, set, parallactic angle and
derotation rate (tools/observatory/ephemeris.py) against astropy. The
observatory's sky is J2000 without precession, so astropy gets each target
as a position of date (TETE) and the horizon without refraction; its times
come from the target's own altitude and azimuth, found on a one-minute grid
and then on a one-second grid around each crossing."""

import os
import sys
import unittest
import warnings

import numpy
from astropy import units as u
from astropy.coordinates import AltAz, EarthLocation, SkyCoord, TETE
from astropy.time import Time
from astropy.utils import iers

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "observatory"))
import ephemeris  # noqa: E402

iers.conf.auto_download = False       # the bundled tables: no network
NOW = 1615845600.0                    # 2021-03-15 22:00:00 UTC, inside the bundled tables
SECOND = 1.0 / 3600.0                 # an hour's second


class Site:
    def __init__(self, latitude, longitude):
        self.latitude, self.longitude = latitude, longitude
        self.location = EarthLocation(lon=longitude * u.deg, lat=latitude * u.deg, height=0 * u.m)

    def horizontal(self, ra_hours, dec, unix):
        """astropy's altitude and east component (cos alt sin az) of the target at the times."""
        t = Time(unix, format="unix")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            frame = AltAz(obstime=t, location=self.location, pressure=0 * u.hPa)
            seen = SkyCoord(ra=ra_hours * 15 * u.deg, dec=dec * u.deg, frame=TETE(obstime=Time(NOW, format="unix"))).transform_to(frame)
        alt, az = seen.alt.rad, seen.az.rad
        return numpy.degrees(alt), numpy.cos(alt) * numpy.sin(az)

    def parallactic(self, ra_hours, dec, unix):
        """The position angle of the zenith seen from the target, degrees."""
        t = Time(unix, format="unix")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            zenith = SkyCoord(alt=90 * u.deg, az=0 * u.deg, frame=AltAz(obstime=t, location=self.location, pressure=0 * u.hPa))
            of_date = TETE(obstime=Time(NOW, format="unix"))
            star = SkyCoord(ra=ra_hours * 15 * u.deg, dec=dec * u.deg, frame=of_date)
            angle = star.position_angle(zenith.transform_to(of_date)).deg
        return (angle + 180.0) % 360.0 - 180.0

    def crossings(self, values, start, rising):
        """Times where values (a function of unix times) cross 0 upwards
        (rising) or downwards within a day from start, to the second."""
        grid = start + numpy.arange(0, 86400 + 60, 60.0)
        v = values(grid)
        found = []
        for i in range(len(grid) - 1):
            if (v[i] < 0 <= v[i + 1]) if rising else (v[i] >= 0 > v[i + 1]):
                fine = grid[i] + numpy.arange(0, 61, 1.0)
                w = values(fine)
                k = next(j for j in range(60) if ((w[j] < 0 <= w[j + 1]) if rising else (w[j] >= 0 > w[j + 1])))
                found.append(fine[k] + w[k] / (w[k] - w[k + 1]))
        return found


def hours_apart(a, b):
    return abs((a - b + 12.0) % 24.0 - 12.0)


def utc_hours(unix):
    return (unix % 86400.0) / 3600.0


class EphemerisAgainstAstropy(unittest.TestCase):
    north, south = Site(45.0, 10.0), Site(-33.87, 151.21)

    def check_target(self, site, ra, dec):
        ours = ephemeris.target(ra, dec, site.latitude, site.longitude, NOW)
        name = "RA %.4f Dec %.2f at %g,%g" % (ra, dec, site.latitude, site.longitude)
        # Transit: the east component turns west, near where we put it.
        transits = site.crossings(lambda t: site.horizontal(ra, dec, t)[1], NOW - 43200, rising=False)
        transit = min(transits, key=lambda t: abs(t - NOW - ours["TIME_TO_TRANSIT"] * 3600))
        self.assertLess(abs(ours["TIME_TO_TRANSIT"] * 3600 - (transit - NOW)), 3, name)
        self.assertLess(hours_apart(ours["TRANSIT"], utc_hours(transit)), 3 * SECOND, name)
        self.assertLess(hours_apart(ours["HA"], -ours["TIME_TO_TRANSIT"] * ephemeris.SIDEREAL_PER_SOLAR), 1e-9, name)
        # Rise and set: the altitude's crossings of 0 around that transit.
        alt = site.horizontal(ra, dec, transit + numpy.arange(-43200, 43200, 600.0))[0]
        if alt.max() < 0:
            return "never", ours
        if alt.min() > 0:
            return "circumpolar", ours
        rise = max(t for t in site.crossings(lambda t: site.horizontal(ra, dec, t)[0], transit - 86400, rising=True) if t < transit)
        set_ = min(t for t in site.crossings(lambda t: site.horizontal(ra, dec, t)[0], transit, rising=False) if t > transit)
        self.assertLess(hours_apart(ours["RISE"], utc_hours(rise)), 5 * SECOND, name)
        self.assertLess(hours_apart(ours["SET"], utc_hours(set_)), 5 * SECOND, name)
        # Parallactic angle and its rate.
        q = site.parallactic(ra, dec, NOW)
        self.assertLess(abs((ours["PARALLACTIC_ANGLE"] - q + 180) % 360 - 180), 0.01, name)
        before, after = site.parallactic(ra, dec, NOW - 30), site.parallactic(ra, dec, NOW + 30)
        rate = ((after - before + 180) % 360 - 180) * 3600 / 60
        self.assertLess(abs(ours["DEROTATION_RATE"] - rate), 0.02 + 0.005 * abs(rate), name)
        return "rises", ours

    def test_targets_that_rise_and_set(self):
        lst = ephemeris.lst_hours(NOW, self.north.longitude)
        cases = [(self.north, 5.5881, -5.3911), (self.north, (lst + 0.5) % 24, 20.0), (self.north, (lst - 2) % 24, 35.0),
                 (self.south, 14.2, -30.0), (self.south, 2.0, 10.0)]
        seen = set()
        for site, ra, dec in cases:
            kind, ours = self.check_target(site, ra, dec)
            self.assertEqual(kind, "rises", (ra, dec))
            seen.add(ours["TIME_TO_TRANSIT"] > 0)
        self.assertEqual(seen, {True, False}, "targets before and after their transit")

    def test_never_rising_and_circumpolar_targets(self):
        for site, ra, dec, kind, rise, set_ in [(self.north, 3.0, -60.0, "never", 0, 0), (self.north, 9.0, 62.0, "circumpolar", 0, 24),
                                                (self.south, 20.0, -70.0, "circumpolar", 0, 24), (self.south, 11.0, 60.0, "never", 0, 0)]:
            got, ours = self.check_target(site, ra, dec)
            self.assertEqual(got, kind, (ra, dec))
            self.assertEqual((ours["RISE"], ours["SET"]), (rise, set_), (ra, dec))


if __name__ == "__main__":
    unittest.main()
