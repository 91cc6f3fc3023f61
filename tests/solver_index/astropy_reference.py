#!/usr/bin/python3
# Reference side of the toolkit tests, through astropy.
#   astropy_reference.py write-table OUT.fits   binary table with RA (D), NAME (A), DEC (E), MAG (J, scaled)
#   astropy_reference.py field IMAGE.fits PIXELS.raw STARS.txt
#       checks the image against the raw little-endian uint16 samples and prints,
#       for each "RA Dec" line of STARS.txt, its 0-based pixel position by the
#       image's WCS
import sys

import numpy as np
from astropy.io import fits
from astropy.table import Table
from astropy.wcs import WCS


def write_table(path):
    table = Table()
    table["RA"] = np.array([10.5, 359.25, -0.5], dtype=">f8")
    table["NAME"] = np.array(["alpha", "beta", "gamma"])
    table["Dec"] = np.array([-45.25, 89.5, 0.0], dtype=">f4")
    table["mag"] = np.array([350, 1200, -150], dtype=">i4")
    hdu = fits.BinTableHDU(table)
    hdu.header["TSCAL4"] = 0.01
    hdu.header["TZERO4"] = 0.0
    hdu.writeto(path, overwrite=True)


def field(image, raw, stars):
    with fits.open(image) as hdul:
        header = hdul[0].header
        data = hdul[0].data
        expected = np.fromfile(raw, dtype="<u2").reshape(header["NAXIS2"], header["NAXIS1"])
        if data.shape != expected.shape or not np.array_equal(data.astype(np.int64), expected.astype(np.int64)):
            print("pixels differ")
            return 1
        wcs = WCS(header)
        coordinates = np.loadtxt(stars, ndmin=2)
        x, y = wcs.all_world2pix(coordinates[:, 0], coordinates[:, 1], 0)
        print("pixels equal")
        for a, b in zip(x, y):
            print("%.6f %.6f" % (a, b))
    return 0


if sys.argv[1] == "write-table":
    write_table(sys.argv[2])
    sys.exit(0)
sys.exit(field(sys.argv[2], sys.argv[3], sys.argv[4]))
