#!/usr/bin/python3
"""Reads a .wcs file with astropy and prints the sky position (degrees) of each
1-based pixel position given as "x,y" arguments, one "ra dec" line each."""
import sys
import warnings

from astropy.io import fits
from astropy.wcs import WCS

warnings.simplefilter("ignore")
header = fits.getheader(sys.argv[1])
wcs = WCS(header)
for argument in sys.argv[2:]:
    x, y = (float(v) for v in argument.split(","))
    ra, dec = wcs.all_pix2world([[x, y]], 1)[0]
    print("%.10f %.10f" % (ra, dec))
