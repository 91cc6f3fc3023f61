"""Where a target stands in the observatory's sky at a moment: its hour angle,
the time to its transit, the UTC hours of that transit and of the rise and set
around it, its parallactic angle and how fast that angle turns.

The sky is J2000 without precession, as everywhere in the observatory: the
hour angle is the local mean sidereal time minus the J2000 right ascension.
Rise and set are the crossings of the geometric horizon (the simulated sky
has no refraction)."""

import math
import time

SIDEREAL_PER_SOLAR = 1.00273790935           # sidereal seconds in a solar second
SIDEREAL_RATE = 15.0 * SIDEREAL_PER_SOLAR    # arc-seconds of hour angle per solar second


def gmst_hours(unix_seconds):
    jd = unix_seconds / 86400.0 + 2440587.5
    d = jd - 2451545.0
    return (18.697374558 + 24.06570982441908 * d) % 24.0


def lst_hours(unix_seconds, longitude):
    return (gmst_hours(unix_seconds) + longitude / 15.0) % 24.0


def signed_hours(hours):
    """Hours in [-12, 12)."""
    return (hours + 12.0) % 24.0 - 12.0


def utc_hours(unix_seconds):
    t = time.gmtime(unix_seconds)
    return t.tm_hour + t.tm_min / 60.0 + (t.tm_sec + unix_seconds % 1.0) / 3600.0


def parallactic_angle(ha_hours, dec, latitude):
    """Degrees, positive west of the meridian: the angle at the target from
    the direction of the pole to that of the zenith."""
    h, d, p = math.radians(ha_hours * 15.0), math.radians(dec), math.radians(latitude)
    return math.degrees(math.atan2(math.sin(h), math.tan(p) * math.cos(d) - math.sin(d) * math.cos(h)))


def altitude_azimuth(ha_hours, dec, latitude):
    """Degrees; azimuth from north through east."""
    h, d, p = math.radians(ha_hours * 15.0), math.radians(dec), math.radians(latitude)
    alt = math.asin(max(-1.0, min(1.0, math.sin(d) * math.sin(p) + math.cos(d) * math.cos(p) * math.cos(h))))
    az = math.atan2(-math.sin(h) * math.cos(d), math.cos(p) * math.sin(d) - math.sin(p) * math.cos(d) * math.cos(h))
    return math.degrees(alt), math.degrees(az) % 360.0


def derotation_rate(ha_hours, dec, latitude):
    """Arc-seconds per second at which the parallactic angle changes (the field
    turns so on an alt-azimuth mount); 0 at the zenith, where it is undefined."""
    alt, az = altitude_azimuth(ha_hours, dec, latitude)
    c = math.cos(math.radians(alt))
    if c < 1e-9:
        return 0.0
    return -SIDEREAL_RATE * math.cos(math.radians(latitude)) * math.cos(math.radians(az)) / c


def half_arc_hours(dec, latitude):
    """Sidereal hours from rise to transit; 0 when the target never rises,
    None when it never sets."""
    d, p = math.radians(dec), math.radians(latitude)
    below = -math.sin(p) * math.sin(d)      # cos of the hour angle at the horizon, times cos(p) cos(d)
    across = math.cos(p) * math.cos(d)
    if across < 1e-12:
        return None if below < 0 else 0.0
    c = below / across
    if c >= 1.0:
        return 0.0
    if c <= -1.0:
        return None
    return math.degrees(math.acos(c)) / 15.0


def target(ra_hours, dec, latitude, longitude, now):
    """What a mount agent shows for a target: HA in [0, 24) hours, the time to
    transit in solar hours (negative once passed, within half a day), the UTC
    hours of that transit and of its rise and set (RISE 0 and SET 0 for a
    target that never rises, RISE 0 and SET 24 for one that never sets), the
    parallactic angle and the derotation rate."""
    ha = signed_hours(lst_hours(now, longitude) - ra_hours)
    to_transit = -ha / SIDEREAL_PER_SOLAR
    transit = utc_hours(now + to_transit * 3600.0)
    arc = half_arc_hours(dec, latitude)
    if arc is None:
        rise, set_ = 0.0, 24.0
    elif arc == 0.0:
        rise, set_ = 0.0, 0.0
    else:
        rise, set_ = (transit - arc / SIDEREAL_PER_SOLAR) % 24.0, (transit + arc / SIDEREAL_PER_SOLAR) % 24.0
    return {"HA": ha % 24.0, "TIME_TO_TRANSIT": to_transit, "TRANSIT": transit, "RISE": rise, "SET": set_,
            "PARALLACTIC_ANGLE": parallactic_angle(ha, dec, latitude), "DEROTATION_RATE": derotation_rate(ha, dec, latitude)}
