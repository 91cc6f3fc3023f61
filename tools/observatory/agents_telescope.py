"""Mount Agent properties of the telescope tab's site and time pages (where
the site coordinates come from, whether the host's time is kept on the mount),
of where the mount points (hour angle, transit, rise and set, parallactic
angle, whether a meridian flip is due) and its hour-angle limit."""

from properties import number, switch

# The items of AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY with their ranges.
DISPLAY = [("RA", 0, 24), ("DEC", -90, 90), ("HA", 0, 24), ("TIME_TO_TRANSIT", -12, 12), ("TRANSIT", 0, 24), ("RISE", 0, 24),
           ("SET", 0, 24), ("PARALLACTIC_ANGLE", -180, 180), ("DEROTATION_RATE", -1e12, 1e12), ("FLIP_REQUIRED", 0, 1)]
DISPLAY_ITEMS = [name for name, _, _ in DISPLAY]


def telescope_properties(d):
    return [
        switch(d, "AGENT_SITE_DATA_SOURCE", [("HOST", "Host", True), ("MOUNT", "Mount", False), ("GPS", "GPS", False)]),
        switch(d, "AGENT_SET_HOST_TIME", [("MOUNT", "Mount", False), ("DOME", "Dome", False)], rule="AnyOfMany"),
        number(d, "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", [(n, 0, lo, hi, 0) for n, lo, hi in DISPLAY], perm="ro"),
        number(d, "AGENT_LIMITS", [("HA_TRACKING", "HA limit (h)", 1.0, -12, 12, 0.1)]),
    ]
