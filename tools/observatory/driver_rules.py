"""Server device variants for the solver agent switch: a server that lists
only some of its drivers in DRIVERS (an unlisted one can still be loaded
through LOAD, and is listed while it runs), and a server that ignores every
request about some drivers, as a server that hangs would."""


def add_options(parser):
    parser.add_argument("--unlisted-drivers", default="", help="drivers DRIVERS does not list unless they are loaded")
    parser.add_argument("--silent-drivers", default="", help="drivers whose load and unload requests are ignored")


def names(text_value):
    return {d for d in (text_value or "").split(",") if d}


def listed(options, driver, loaded):
    return loaded or driver not in names(getattr(options, "unlisted_drivers", ""))


def ignored(options, driver):
    return driver in names(getattr(options, "silent_drivers", ""))
