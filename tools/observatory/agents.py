"""The agents of the simulated observatory. AGENT_TABLE below is the one place
that says which driver makes which device with which properties; each agent
class then reacts to the properties a client changes (a method named
on_<PROPERTY>), and anything without a method is stored and turned Ok."""

import math
import os
import threading

import camera
from agents_telescope import telescope_properties
from properties import blob, light, number, switch, text

IMAGER, GUIDER, MOUNT = "Imager Agent", "Guider Agent", "Mount Agent"
CAMERA_SENSOR = (1600, 1200)      # pixels, 3.76 um, on a 300 mm telescope
IMAGER_SCALE = 206.265 * 3.76 / 300.0
GUIDER_SENSOR = (640, 480)
GUIDER_SCALE = 206.265 * 3.75 / 240.0
GUIDE_RATE = 0.5 * 15.041         # arc-seconds per second of pulse

def related(device, others):
    return switch(device, "FILTER_RELATED_AGENT_LIST", [(o, False) for o in others if o != device], rule="AnyOfMany")


def ccd_properties(d, sensor, main):
    w, h = sensor
    props = [
        number(d, "CCD_INFO", [("WIDTH", w, 0, 1e5, 1), ("HEIGHT", h, 0, 1e5, 1), ("PIXEL_SIZE", 3.76, 0, 100, 0.01), ("BITS_PER_PIXEL", 16, 0, 64, 1)], perm="ro"),
        number(d, "CCD_EXPOSURE", [("EXPOSURE", 0, 0, 10000, 0.001)]),
        switch(d, "CCD_ABORT_EXPOSURE", [("ABORT_EXPOSURE", False)], rule="AnyOfMany"),
        number(d, "CCD_FRAME", [("LEFT", 0, 0, w, 1), ("TOP", 0, 0, h, 1), ("WIDTH", w, 1, w, 1), ("HEIGHT", h, 1, h, 1), ("BITS_PER_PIXEL", 16, 16, 16, 0)]),
        number(d, "CCD_BIN", [("HORIZONTAL", 1, 1, 4, 1), ("VERTICAL", 1, 1, 4, 1)]),
        switch(d, "CCD_MODE", [("RAW16_1x1", "RAW 16 %dx%d" % (w, h), True), ("RAW16_2x2", "RAW 16 %dx%d" % (w // 2, h // 2), False)]),
        switch(d, "CCD_FRAME_TYPE", [("LIGHT", "Light", True), ("BIAS", "Bias", False), ("DARK", "Dark", False), ("FLAT", "Flat", False), ("DARKFLAT", "Dark flat", False)]),
        switch(d, "CCD_IMAGE_FORMAT", [("FITS", "FITS", True), ("XISF", "XISF", False), ("RAW", "INDIGO RAW", False)]),
        switch(d, "CCD_UPLOAD_MODE", [("CLIENT", "Client only", True), ("LOCAL", "Save locally", False), ("BOTH", "Both", False)]),
        text(d, "CCD_LOCAL_MODE", [("DIR", ""), ("PREFIX", "IMAGE_%3I_%M"), ("OBJECT", "")]),
        text(d, "CCD_IMAGE_FILE", [("FILE", "")], perm="ro"),
        blob(d, "CCD_IMAGE", ["IMAGE"]),
        blob(d, "CCD_PREVIEW_IMAGE", ["IMAGE"]),
        switch(d, "CCD_PREVIEW", [("ENABLED", False), ("DISABLED", True)]),
        number(d, "CCD_GAIN", [("GAIN", 100, 0, 500, 1)]),
        number(d, "CCD_OFFSET", [("OFFSET", 10, 0, 500, 1)]),
        number(d, "CCD_JPEG_SETTINGS", [("QUALITY", 90, 10, 100, 5), ("TARGET_BACKGROUND", 0.1, 0, 1, 0.01), ("CLIPPING_POINT", 0.0001, 0, 1, 0.0001), ("REFERENCE_CHANNEL", 0, 0, 2, 1)]),
        number(d, "CCD_LENS", [("APERTURE", 12 if main else 6, 0, 1000, 1), ("FOCAL_LENGTH", 30 if main else 24, 0, 10000, 1)]),
        related(d, [IMAGER, GUIDER, MOUNT, "Astrometry Agent"]),
    ]
    if main:
        props += [
            switch(d, "CCD_COOLER", [("ON", False), ("OFF", True)]),
            number(d, "CCD_TEMPERATURE", [("TEMPERATURE", 15, -50, 50, 0.1)]),
            number(d, "CCD_COOLER_POWER", [("POWER", 0, 0, 100, 1)], perm="ro"),
            text(d, "CCD_SET_FITS_HEADER", [("KEYWORD", ""), ("VALUE", "")]),
        ]
    return props


def imager_properties(d):
    props = [
        switch(d, "FILTER_CCD_LIST", [("NONE", "No camera", False), ("CCD Imager Simulator", True)]),
        switch(d, "FILTER_WHEEL_LIST", [("NONE", "No wheel", False), ("Wheel Simulator", True)]),
        switch(d, "FILTER_FOCUSER_LIST", [("NONE", "No focuser", False), ("Focuser Simulator", True)]),
        switch(d, "AGENT_START_PROCESS", [("EXPOSURE", False), ("PREVIEW", False), ("FOCUSING", False), ("CLEAR_SELECTION", False)], rule="AtMostOne"),
        switch(d, "AGENT_ABORT_PROCESS", [("ABORT", False)], rule="AnyOfMany"),
        switch(d, "AGENT_PAUSE_PROCESS", [("PAUSE", False), ("PAUSE_WAIT", False), ("PAUSE_AFTER_TRANSIT", False)], rule="AnyOfMany"),
        switch(d, "AGENT_PROCESS_FEATURES", [("ENABLE_DITHERING", True), ("DITHER_AFTER_BATCH", False), ("PAUSE_AFTER_TRANSIT", False)], rule="AnyOfMany"),
        number(d, "AGENT_IMAGER_BATCH", [("COUNT", 1, -1, 100000, 1), ("EXPOSURE", 1, 0, 10000, 0.001), ("DELAY", 0, 0, 3600, 0.1),
                                         ("FRAMES_TO_SKIP_BEFORE_DITHER", 0, 0, 1000, 1), ("PAUSE_AFTER_TRANSIT", 0, -12, 12, 0.01)]),
        number(d, "AGENT_IMAGER_FOCUS", [("ITERATIVE_INITIAL", 200, 1, 10000, 1), ("ITERATIVE_FINAL", 20, 1, 1000, 1), ("U_CURVE_STEP", 200, 1, 10000, 1),
                                         ("U_CURVE_SAMPLES", 9, 3, 50, 1), ("STACK", 1, 1, 5, 1), ("REPEAT", 0, 0, 10, 1), ("DELAY", 0, 0, 60, 1),
                                         ("BACKLASH", 0, 0, 10000, 1), ("BACKLASH_OVERSHOOT_FACTOR", 1, 1, 3, 0.1)]),
        switch(d, "AGENT_IMAGER_FOCUS_ESTIMATOR", [("U_CURVE", True), ("HFD_PEAK", False), ("RMS_CONTRAST", False), ("BAHTINOV", False)]),
        switch(d, "AGENT_IMAGER_FOCUS_FAILURE", [("STOP", True), ("RESTORE", False)]),
        number(d, "AGENT_IMAGER_SELECTION", [("X", 0, 0, 1e5, 1), ("Y", 0, 0, 1e5, 1), ("RADIUS", 8, 1, 50, 1), ("SUBFRAME", 0, 0, 10, 1), ("COUNT", 1, 1, 24, 1)]),
        number(d, "AGENT_IMAGER_STATS", [("EXPOSURE", 0, 0, 1e5, 1), ("DELAY", 0, 0, 1e5, 1), ("FRAME", 0, 0, 1e6, 1), ("FRAMES", 0, -1, 1e6, 1),
                                         ("PHASE", 0, 0, 100, 1), ("HFD", 0, 0, 100, 0.01), ("FWHM", 0, 0, 100, 0.01), ("PEAK", 0, 0, 65535, 1),
                                         ("DRIFT_X", 0, -1e4, 1e4, 0.01), ("DRIFT_Y", 0, -1e4, 1e4, 0.01), ("FOCUS_POSITION", 0, -1e6, 1e6, 1),
                                         ("FOCUS_OFFSET", 0, -1e6, 1e6, 1), ("MAX_STARS_TO_USE", 1, 1, 24, 1)], perm="ro"),
        text(d, "AGENT_IMAGER_DOWNLOAD_FILE", [("FILE", "")]),
        text(d, "AGENT_IMAGER_DELETE_FILE", [("FILE", "")]),
        switch(d, "AGENT_IMAGER_DOWNLOAD_FILES", [], rule="AnyOfMany", perm="ro"),
        blob(d, "AGENT_IMAGER_DOWNLOAD_IMAGE", ["IMAGE"]),
        number(d, "AGENT_IMAGER_DISK_USAGE", [("FREE", 0, 0, 1e9, 1), ("TOTAL", 0, 0, 1e9, 1)], perm="ro"),
        switch(d, "AGENT_WHEEL_FILTER", [("%d" % (i + 1), name, i == 0) for i, name in enumerate(["Luminance", "Red", "Green", "Blue", "H-Alpha"])]),
        number(d, "FOCUSER_POSITION", [("POSITION", 0, 0, 100000, 1)]),
        switch(d, "FOCUSER_ON_POSITION_SET", [("GOTO", True), ("SYNC", False)]),
        number(d, "FOCUSER_STEPS", [("STEPS", 100, 0, 10000, 1)]),
        switch(d, "FOCUSER_DIRECTION", [("MOVE_INWARD", True), ("MOVE_OUTWARD", False)]),
        switch(d, "FOCUSER_ABORT_MOTION", [("ABORT_MOTION", False)], rule="AnyOfMany"),
        switch(d, "FOCUSER_REVERSE_MOTION", [("ENABLED", False), ("DISABLED", True)]),
        number(d, "FOCUSER_TEMPERATURE", [("TEMPERATURE", 8, -50, 50, 0.1)], perm="ro"),
        number(d, "FOCUSER_COMPENSATION", [("COMPENSATION", 0, -1000, 1000, 1)]),
        switch(d, "FOCUSER_MODE", [("MANUAL", True), ("AUTOMATIC", False)]),
    ]
    return props + ccd_properties(d, CAMERA_SENSOR, True)


def guider_properties(d):
    stats = ["PHASE", "FRAME", "REFERENCE_X", "REFERENCE_Y", "DRIFT_X", "DRIFT_Y", "DRIFT_RA", "DRIFT_DEC", "DRIFT_RA_S", "DRIFT_DEC_S",
             "CORR_RA", "CORR_DEC", "RMSE_RA", "RMSE_DEC", "RMSE_RA_S", "RMSE_DEC_S", "SNR", "DELAY", "DITHERING"]
    settings = [("EXPOSURE", 1, 0, 120, 0.1), ("DELAY", 0, 0, 120, 0.1), ("STEP0", 0.2, 0.05, 10, 0.05), ("MAX_CALIBRATION_STEPS", 20, 1, 100, 1),
                ("MIN_CALIBRATION_DRIFT", 5, 1, 100, 1), ("ANGLE", 0, -180, 180, 0.1), ("BACKLASH", 0, 0, 100, 0.1), ("SPEED_RA", 0, -100, 100, 0.01),
                ("SPEED_DEC", 0, -100, 100, 0.01), ("MIN_ERROR", 0.1, 0, 5, 0.01), ("MIN_PULSE", 0.02, 0, 1, 0.01), ("MAX_PULSE", 1, 0, 5, 0.1),
                ("AGGRESSIVITY_RA", 100, 0, 200, 1), ("AGGRESSIVITY_DEC", 100, 0, 200, 1), ("I_GAIN_RA", 0, 0, 1, 0.01), ("I_GAIN_DEC", 0, 0, 1, 0.01),
                ("STACK", 1, 1, 20, 1), ("DITHERING_MAX_AMOUNT", 2, 0, 20, 0.1), ("DITHERING_SETTLE_TIME_LIMIT", 30, 0, 300, 1)]
    props = [
        switch(d, "FILTER_CCD_LIST", [("NONE", "No camera", False), ("CCD Guider Simulator", True)]),
        switch(d, "FILTER_GUIDER_LIST", [("NONE", "No guider", False), ("Mount Simulator (guider)", True)]),
        switch(d, "AGENT_START_PROCESS", [("PREVIEW", False), ("CALIBRATION", False), ("GUIDING", False), ("CLEAR_SELECTION", False)], rule="AtMostOne"),
        switch(d, "AGENT_ABORT_PROCESS", [("ABORT", False)], rule="AnyOfMany"),
        number(d, "AGENT_GUIDER_SETTINGS", settings),
        number(d, "AGENT_GUIDER_STATS", [(n, 0, -1e6, 1e6, 0.001) for n in stats], perm="ro"),
        number(d, "AGENT_GUIDER_SELECTION", [("X", 0, 0, 1e5, 1), ("Y", 0, 0, 1e5, 1), ("RADIUS", 8, 1, 50, 1), ("SUBFRAME", 0, 0, 10, 1),
                                             ("EDGE_CLIPPING", 8, 0, 500, 1), ("COUNT", 1, 1, 24, 1)]),
        switch(d, "AGENT_GUIDER_DETECTION_MODE", [("SELECTION", True), ("WEIGHTED_SELECTION", False), ("DONUTS", False), ("CENTROID", False)]),
        switch(d, "AGENT_GUIDER_DEC_MODE", [("BOTH", True), ("NORTH", False), ("SOUTH", False), ("NONE", False)]),
        switch(d, "AGENT_GUIDER_CORRECTION_MODE_RA", [("PI", True), ("HYSTERESIS", False)]),
        switch(d, "AGENT_GUIDER_CORRECTION_MODE_DEC", [("PI", True), ("HYSTERESIS", False)]),
        switch(d, "AGENT_GUIDER_DITHERING_STRATEGY", [("RANDOMIZED_SPIRAL", True), ("RANDOM", False)]),
        switch(d, "AGENT_GUIDER_FLIP_REVERSES_DEC", [("ENABLED", True), ("DISABLED", False)]),
        switch(d, "AGENT_GUIDER_APPLY_DEC_BACKLASH", [("ENABLED", False), ("DISABLED", True)]),
        switch(d, "AGENT_GUIDER_RESET_PPEC", [("RESET", False)], rule="AnyOfMany"),
        switch(d, "AGENT_GUIDER_RESET_MKGP", [("RESET", False)], rule="AnyOfMany"),
    ]
    props = extend_guider_properties(props, d)   # guiding statistics and correction modes
    return props + ccd_properties(d, GUIDER_SENSOR, False)


def mount_properties(d):
    return [
        switch(d, "FILTER_MOUNT_LIST", [("NONE", "No mount", False), ("Mount Simulator", True)]),
        switch(d, "FILTER_DOME_LIST", [("NONE", "No dome", False), ("Dome Simulator", True)]),
        switch(d, "FILTER_ROTATOR_LIST", [("NONE", "No rotator", False), ("Rotator Simulator", True)]),
        switch(d, "FILTER_GPS_LIST", [("NONE", "No GPS", True)]),
        switch(d, "FILTER_JOYSTICK_LIST", [("NONE", "No joystick", True)]),
        related(d, [IMAGER, GUIDER, "Astrometry Agent"]),
        number(d, "AGENT_MOUNT_EQUATORIAL_COORDINATES", [("RA", 0, 0, 24, 0), ("DEC", 0, -90, 90, 0)]),
        switch(d, "AGENT_START_PROCESS", [("SLEW", False), ("SYNC", False)], rule="AtMostOne"),
        switch(d, "AGENT_ABORT_PROCESS", [("ABORT", False)], rule="AnyOfMany"),
        switch(d, "AGENT_PROCESS_FEATURES", [("ENABLE_DOME_SLAVING", False), ("ENABLE_FIELD_DEROTATION", False), ("ENABLE_HA_LIMIT", False)],
               rule="AnyOfMany"),
        light(d, "AGENT_MOUNT_STATE", [("DOME_SLAVING", "Idle"), ("FIELD_DEROTATION", "Idle")]),
        switch(d, "AGENT_FIELD_DEROTATION", [("ENABLED", False), ("DISABLED", True)]),
        number(d, "MOUNT_EQUATORIAL_COORDINATES", [("RA", 0, 0, 24, 0), ("DEC", 0, -90, 90, 0)]),
        number(d, "MOUNT_HORIZONTAL_COORDINATES", [("ALT", 0, -90, 90, 0), ("AZ", 0, 0, 360, 0)], perm="ro"),
        switch(d, "MOUNT_TRACKING", [("ON", True), ("OFF", False)]),
        switch(d, "MOUNT_PARK", [("PARKED", False), ("UNPARKED", True)]),
        switch(d, "MOUNT_HOME", [("HOME", False)], rule="AnyOfMany"),
        switch(d, "MOUNT_SIDE_OF_PIER", [("EAST", False), ("WEST", True)], perm="ro"),
        number(d, "MOUNT_LST_TIME", [("TIME", 0, 0, 24, 0)], perm="ro"),
        text(d, "MOUNT_UTC_TIME", [("TIME", ""), ("OFFSET", "0")]),
        switch(d, "MOUNT_SLEW_RATE", [("GUIDE", False), ("CENTERING", False), ("FIND", False), ("MAX", True)]),
        switch(d, "MOUNT_MOTION_RA", [("WEST", False), ("EAST", False)], rule="AtMostOne"),
        switch(d, "MOUNT_MOTION_DEC", [("NORTH", False), ("SOUTH", False)], rule="AtMostOne"),
        switch(d, "MOUNT_ABORT_MOTION", [("ABORT_MOTION", False)], rule="AnyOfMany"),
        number(d, "GEOGRAPHIC_COORDINATES", [("LATITUDE", 0, -90, 90, 0), ("LONGITUDE", 0, -180, 360, 0), ("ELEVATION", 0, -500, 9000, 1)]),
        number(d, "ROTATOR_POSITION", [("POSITION", 0, -360, 360, 0.1)]),
        switch(d, "ROTATOR_ON_POSITION_SET", [("GOTO", True), ("SYNC", False)]),
        number(d, "ROTATOR_RELATIVE_MOVE", [("RELATIVE_MOVE", 0, -360, 360, 0.1)]),
        switch(d, "ROTATOR_DIRECTION", [("NORMAL", True), ("REVERSED", False)]),
        switch(d, "ROTATOR_ABORT_MOTION", [("ABORT_MOTION", False)], rule="AnyOfMany"),
        number(d, "DOME_HORIZONTAL_COORDINATES", [("AZ", 0, 0, 360, 0.1), ("ALT", 0, 0, 90, 0.1)]),
        switch(d, "DOME_ON_COORDINATES_SET", [("GOTO", True), ("SYNC", False)]),
        number(d, "DOME_STEPS", [("STEPS", 10, 0, 360, 0.1)]),
        switch(d, "DOME_DIRECTION", [("MOVE_CLOCKWISE", True), ("MOVE_COUNTERCLOCKWISE", False)]),
        switch(d, "DOME_SHUTTER", [("OPENED", True), ("CLOSED", False)]),
        switch(d, "DOME_PARK", [("PARKED", False), ("UNPARKED", True)]),
        switch(d, "DOME_ABORT_MOTION", [("ABORT_MOTION", False)], rule="AnyOfMany"),
        number(d, "DOME_DIMENSION", [("RADIUS", 1.5, 0, 50, 0.01), ("SHUTTER_WIDTH", 0.8, 0, 10, 0.01)]),
    ] + telescope_properties(d)   # site source and host time


def solver_properties(d):
    return [
        related(d, [IMAGER, GUIDER, MOUNT]),
        switch(d, "AGENT_START_PROCESS", [("SOLVE", False), ("SYNC", False), ("CENTER", False), ("PRECISE_GOTO", False),
                                          ("CALCULATE_PA_ERROR", False), ("RECALCULATE_PA_ERROR", False)], rule="AtMostOne"),
        number(d, "AGENT_PLATESOLVER_HINTS", [("RA", 0, 0, 24, 0), ("DEC", 0, -90, 90, 0), ("RADIUS", 5, 0, 180, 0.1), ("SCALE", 0, -1, 1, 0),
                                              ("PARITY", 0, -1, 1, 1), ("DOWNSAMPLE", 1, 1, 16, 1), ("DEPTH", 0, 0, 1000, 1), ("CPULIMIT", 180, 0, 3600, 1)]),
        number(d, "AGENT_PLATESOLVER_WCS", [("STATE", 0, 0, 10, 1), ("RA", 0, 0, 24, 0), ("DEC", 0, -90, 90, 0), ("ANGLE", 0, -360, 360, 0),
                                            ("WIDTH", 0, 0, 360, 0), ("HEIGHT", 0, 0, 360, 0), ("SCALE", 0, 0, 1, 0), ("PARITY", 0, -1, 1, 1),
                                            ("INDEX", 0, 0, 100, 0)], perm="ro"),
        blob(d, "AGENT_PLATESOLVER_IMAGE", ["IMAGE"], perm="rw"),
        switch(d, "AGENT_PLATESOLVER_ABORT", [("ABORT", False)], rule="AnyOfMany"),
        switch(d, "AGENT_PLATESOLVER_SOLVE_IMAGES", [("ENABLED", False), ("DISABLED", True)]),
        switch(d, "AGENT_PLATESOLVER_FILTER", [("ALL", True)]),
        number(d, "AGENT_PLATESOLVER_EXPOSURE", [("EXPOSURE", 1, 0, 3600, 0.1)]),
        number(d, "AGENT_PLATESOLVER_GOTO_SETTINGS", [("RA", 0, 0, 24, 0), ("DEC", 0, -90, 90, 0)]),
        number(d, "AGENT_PLATESOLVER_PA_STATE", [("STATE", 0, 0, 10, 1), ("POLAR_ERROR", 0, 0, 360, 0), ("ALT_POLAR_ERROR", 0, -360, 360, 0),
                                                 ("AZ_POLAR_ERROR", 0, -360, 360, 0), ("ALT_CORRECTION_UP", 0, 0, 1, 1),
                                                 ("AZ_CORRECTION_CW", 0, 0, 1, 1), ("ACCURACY_WARNING", 0, 0, 1, 1)], perm="ro"),
        number(d, "AGENT_PLATESOLVER_PA_SETTINGS", [("EXPOSURE", 1, 0, 3600, 0.1), ("HA_MOVE", 20, -45, 45, 1), ("COMPENSATE_REFRACTION", 0, 0, 1, 1)]),
    ]


def scripting_properties(d):
    return [
        text(d, "AGENT_SCRIPTING_ADD_SCRIPT", [("NAME", ""), ("SCRIPT", "")]),
        text(d, "AGENT_SCRIPTING_EXECUTE_SCRIPT", [("SCRIPT", "")]),
        text(d, "AGENT_SCRIPTING_RUN_SCRIPT", [("NAME", "")]),
        text(d, "AGENT_SCRIPTING_DELETE_SCRIPT", [("NAME", "")]),
        switch(d, "AGENT_SCRIPTING_ON_LOAD_SCRIPT", [], rule="AnyOfMany"),
        switch(d, "AGENT_ABORT_PROCESS", [("ABORT", False)], rule="AnyOfMany"),
        switch(d, "AGENT_PAUSE_PROCESS", [("PAUSE", False)], rule="AnyOfMany"),
        number(d, "SEQUENCE_STATE", [("STEP", -1, -1, 10000, 1)], perm="ro"),
    ]


def config_properties(d):
    return [
        switch(d, "AGENT_CONFIG_SETUP", [("AUTOSAVE_DEVICE_CONFIGS", True), ("UNLOAD_UNUSED_DRIVERS", False)], rule="AnyOfMany"),
        switch(d, "AGENT_CONFIG_LOAD", [("Default", True)]),
        text(d, "AGENT_CONFIG_SAVE", [("NAME", "")]),
        text(d, "AGENT_CONFIG_REMOVE", [("NAME", "")]),
        text(d, "AGENT_CONFIG_LAST_CONFIG", [("NAME", "Default")], perm="ro"),
    ]


# driver -> (device name, properties, agent class name)
AGENT_TABLE = {
    "indigo_agent_imager": (IMAGER, imager_properties, "ImagerAgent"),
    "indigo_agent_guider": (GUIDER, guider_properties, "GuiderAgent"),
    "indigo_agent_mount": (MOUNT, mount_properties, "MountAgent"),
    "indigo_agent_astrometry": ("Astrometry Agent", solver_properties, "SolverAgent"),
    "indigo_agent_platesolver": ("Platesolver Agent", solver_properties, "SolverAgent"),
    "indigo_agent_scripting": ("Scripting Agent", scripting_properties, "ScriptingAgent"),
    "indigo_agent_config": ("Configuration Agent", config_properties, "ConfigAgent"),
}
DEFAULT_DRIVERS = ["indigo_agent_imager", "indigo_agent_guider", "indigo_agent_mount", "indigo_agent_config",
                   "indigo_agent_scripting", "indigo_agent_astrometry"]


class Agent:
    """One agent device: its properties and its reactions."""

    def __init__(self, obs, device, properties):
        self.obs, self.sky, self.device = obs, obs.sky, device
        self.props = {p.name: p for p in properties}
        self.order = [p.name for p in properties]
        self.abort = threading.Event()
        self.worker = None

    def p(self, name):
        return self.props[name]

    def start(self):
        pass

    def stop(self):
        self.abort.set()

    def publish(self, prop, state=None, message=None):
        if state:
            prop.state = state
        self.obs.update(prop, message)

    def changed(self, prop, names, values):
        handler = getattr(self, "on_" + prop.name, None)
        if handler:
            handler(prop, names, values)
        else:
            self.publish(prop, "Ok")

    def busy(self):
        if self.worker and self.worker.is_alive():
            self.worker.join(0.5)    # a process that just reported its end
        return bool(self.worker and self.worker.is_alive())

    def run(self, target, *args):
        """Runs one process at a time on its own thread; False when busy."""
        if self.busy():
            return False
        self.abort.clear()
        self.worker = threading.Thread(target=target, args=args, daemon=True)
        self.worker.start()
        return True

    def related(self, prefix):
        prop = self.props.get("FILTER_RELATED_AGENT_LIST")
        return prop is not None and any(i.value and i.name.startswith(prefix) for i in prop.items)


from agents_imaging import ImagerAgent, GuiderAgent            # noqa: E402
from agents_guiding import extend_guider_properties           # noqa: E402
from agents_site import MountAgent, SolverAgent, ScriptingAgent, ConfigAgent  # noqa: E402

CLASSES = {c.__name__: c for c in (ImagerAgent, GuiderAgent, MountAgent, SolverAgent, ScriptingAgent, ConfigAgent)}

# Scripting Agent that runs scripts (the sequence tab): it replaces the shell above.
import agents_scripting  # noqa: E402
CLASSES["ScriptingAgent"] = agents_scripting.ScriptingAgent
AGENT_TABLE["indigo_agent_scripting"] = ("Scripting Agent", agents_scripting.scripting_properties, "ScriptingAgent")
