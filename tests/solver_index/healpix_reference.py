#!/usr/bin/python3
# Reference HEALPix values from astropy-healpix for the index tests.
# Usage: healpix_reference.py ang2pix|pix2ang|neighbours FILE
#   ang2pix:    lines "nside ra dec" (radians)  -> pixel
#   pix2ang:    lines "nside pixel"             -> "ra dec" (radians)
#   neighbours: lines "nside pixel"             -> eight pixels, -1 where none
import sys
import warnings

import astropy.units as u
import numpy as np
from astropy_healpix import healpix_to_lonlat, lonlat_to_healpix, neighbours

warnings.simplefilter("ignore", RuntimeWarning)
mode, path = sys.argv[1], sys.argv[2]
rows = [line.split() for line in open(path) if line.strip()]
out = []
for fields in rows:
    nside = int(fields[0])
    if mode == "ang2pix":
        ra, dec = float(fields[1]), float(fields[2])
        dec = min(max(dec, -np.pi / 2), np.pi / 2)
        pixel = lonlat_to_healpix(np.array([ra]) * u.rad, np.array([dec]) * u.rad, nside, order="ring")
        out.append("%d" % pixel[0])
    elif mode == "pix2ang":
        lon, lat = healpix_to_lonlat(np.array([int(fields[1])]), nside, order="ring")
        out.append("%.12g %.12g" % (lon.to_value(u.rad)[0], lat.to_value(u.rad)[0]))
    elif mode == "neighbours":
        n = neighbours(np.array([int(fields[1])]), nside, order="ring")
        out.append(" ".join("%d" % v for v in n[:, 0]))
print("\n".join(out))
