#!/usr/bin/python3
"""Reference J2000 <-> true-equator-and-equinox-of-date positions by pyerfa.

Reads lines "jd_tt ra_h dec_deg pmra pmdec" (pmra = pmRA*cos(Dec), mas/yr) and prints,
per line, "ra_now dec_now ra_j2k dec_j2k": the J2000 position carried by its proper
motion (rigorous space motion) to the date and rotated to the true frame of date; and
the input position read as one of date, rotated back to J2000. The rotation is built
from the Fukushima-Williams angles with nutation added, not from the NPB matrix call.
"""
import math
import sys
import warnings

import erfa

warnings.filterwarnings("ignore")  # pmsafe's note on the zero parallax


def frame_of_date(jd):
	gamb, phib, psib, epsa = erfa.pfw06(jd, 0.0)
	dpsi, deps = erfa.nut06a(jd, 0.0)
	return erfa.fw2m(gamb, phib, psib + dpsi, epsa + deps)


def angles(p):
	a, d = erfa.c2s(p)
	return float(erfa.anp(a)) * 12.0 / math.pi, math.degrees(float(d))


for line in sys.stdin:
	if not line.strip():
		continue
	jd, ra, dec, pmra, pmdec = (float(x) for x in line.split())
	a, d = math.radians(ra * 15.0), math.radians(dec)
	mas = math.radians(1.0 / 3600000.0)
	if pmra or pmdec:
		a, d = erfa.pmsafe(a, d, pmra * mas / math.cos(d), pmdec * mas, 0.0, 0.0, 2451545.0, 0.0, jd, 0.0)[:2]
	r = frame_of_date(jd)
	now = angles(erfa.rxp(r, erfa.s2c(a, d)))
	back = angles(erfa.trxp(r, erfa.s2c(math.radians(ra * 15.0), math.radians(dec))))
	print("%.12f %.12f %.12f %.12f" % (now[0], now[1], back[0], back[1]))
	sys.stdout.flush()
