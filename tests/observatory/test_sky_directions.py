#!/usr/bin/python3
"""The observatory's guide pulses move the telescope the way their direction
says (tools/observatory/sky.py): east and north raise RA and Dec, west and
south lower them, at the guide rate for the pulse's length. Manual motion,
which goes by the same rule, is tested through the client
(test_observatory: ManualMotionGoesTheWayOfItsDirection)."""

import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "observatory"))
import observatory  # noqa: E402
from sky import Sky  # noqa: E402


def still_sky(dec):
    """A sky without drift on a clock that barely moves."""
    options, _ = observatory.options_parser().parse_known_args(["--time-factor", "1e-9", "--drift", "0,0"])
    options.field = [5.0, dec]
    options.latitude, options.longitude = 45.0, 0.0
    options.drift_ra, options.drift_dec = 0.0, 0.0
    options.pier_error = [0.0, 0.0]
    return Sky(options)


class GuidePulses(unittest.TestCase):
    def test_each_direction_moves_the_pointing_its_way(self):
        rate, seconds = 7.5, 10.0          # arc-seconds per second, pulse length
        for dec in (-40.0, 0.0, 60.0):
            for direction, ra_arcsec, dec_arcsec in [("EAST", 75, 0), ("WEST", -75, 0), ("NORTH", 0, 75), ("SOUTH", 0, -75)]:
                sky = still_sky(dec)
                ra0, dec0 = sky.pointing()
                sky.guide_pulse(direction, seconds, rate)
                ra1, dec1 = sky.pointing()
                moved_ra = ((ra1 - ra0 + 180) % 360 - 180) * 3600 * math.cos(math.radians(dec0))
                moved_dec = (dec1 - dec0) * 3600
                self.assertAlmostEqual(moved_ra, ra_arcsec, delta=0.01, msg="%s at Dec %g" % (direction, dec))
                self.assertAlmostEqual(moved_dec, dec_arcsec, delta=0.01, msg="%s at Dec %g" % (direction, dec))


if __name__ == "__main__":
    unittest.main()
