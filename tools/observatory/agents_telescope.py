"""Mount Agent properties of the telescope tab's site and time pages (where
the site coordinates come from, whether the host's time is kept on the mount),
of where the mount points (hour angle, transit, rise and set, parallactic
angle, whether a meridian flip is due) and its hour-angle limit."""

from properties import number, switch

DISPLAY_ITEMS = ["RA", "DEC", "HA", "TIME_TO_TRANSIT", "TRANSIT", "RISE", "SET", "PARALLACTIC_ANGLE", "DEROTATION_RATE", "FLIP_REQUIRED"]


def telescope_properties(d):
    return [
        switch(d, "AGENT_SITE_DATA_SOURCE", [("HOST", "Host", True), ("MOUNT", "Mount", False), ("GPS", "GPS", False)]),
        switch(d, "AGENT_SET_HOST_TIME", [("MOUNT", "Mount", False), ("DOME", "Dome", False)], rule="AnyOfMany"),
        number(d, "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", [(n, 0, -360, 360, 0) for n in DISPLAY_ITEMS], perm="ro"),
        number(d, "AGENT_LIMITS", [("HA_TRACKING", "HA limit (h)", 1.0, -12, 12, 0.1)]),
    ]
