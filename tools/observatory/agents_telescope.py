"""Mount Agent properties of the telescope tab's site and time pages: where the
site coordinates come from and whether the host's time is kept on the mount."""

from properties import switch


def telescope_properties(d):
    return [
        switch(d, "AGENT_SITE_DATA_SOURCE", [("HOST", "Host", True), ("MOUNT", "Mount", False), ("GPS", "GPS", False)]),
        switch(d, "AGENT_SET_HOST_TIME", [("MOUNT", "Mount", False), ("DOME", "Dome", False)], rule="AnyOfMany"),
    ]
