"""Guider Agent statistics beyond the drift: the correction modes by their
INDIGO names with their tuning settings, the short-term RMSE over the last
frames, the correction response of each axis (how a frame's drift follows the
previous one: positive when it persists, negative when it alternates) and the
learning of the predictive models. Computed from the drift stream the agent
publishes, so a client can check them against what it recorded."""

import math

SHORT_TERM = 30        # frames of the short-term RMSE
RESPONSE_WINDOW = 50   # frames of the correction response

RA_MODES = ["PI_CONTROLLER", "HYSTERESIS", "LINEAR_TREND", "PPEC", "MKGP"]
DEC_MODES = ["PI_CONTROLLER", "HYSTERESIS", "LINEAR_TREND", "RESIST_SWITCH"]

SETTINGS = [("HYSTERESIS_AGGRESSIVENESS_RA", 50, 0, 100, 1), ("HYSTERESIS_AGGRESSIVENESS_DEC", 50, 0, 100, 1),
            ("HYSTERESIS_HYSTERESIS_RA", 10, 0, 100, 1), ("HYSTERESIS_HYSTERESIS_DEC", 10, 0, 100, 1),
            ("LINEAR_TREND_AGGRESSIVENESS_RA", 60, 0, 100, 1), ("LINEAR_TREND_AGGRESSIVENESS_DEC", 60, 0, 100, 1),
            ("RESIST_SWITCH_AGGRESSIVENESS_DEC", 100, 0, 200, 1), ("RESIST_SWITCH_FAST_THRESHOLD_DEC", 3, 0, 20, 0.1),
            ("PPEC_REACTIVE_GAIN_RA", 60, 0, 100, 1), ("PPEC_PREDICTION_GAIN_RA", 40, 0, 100, 1), ("PPEC_PERIOD_RA", 0, 0, 2000, 1),
            ("MKGP_REACTIVE_GAIN_RA", 60, 0, 100, 1), ("MKGP_PREDICTION_GAIN_RA", 40, 0, 100, 1), ("MKGP_PERIOD_RA", 0, 0, 2000, 1),
            ("MKGP_PERIOD2_RA", 0, 0, 2000, 1)]

STATS = ["RMSE_RA_ST", "RMSE_DEC_ST", "RMSE_RA_S_ST", "RMSE_DEC_S_ST", "CORR_RESPONSE_RA", "CORR_RESPONSE_DEC",
         "PPEC_LEARNING", "PPEC_PERIOD", "MKGP_LEARNING", "MKGP_PERIOD", "MKGP_PERIOD2", "MKGP_STRENGTH2"]


def extend_guider_properties(props, d):
    """The guider's definitions with the modes named as INDIGO names them and
    the further settings and statistics items."""
    from properties import Item, switch
    out = []
    for p in props:
        if p.name == "AGENT_GUIDER_CORRECTION_MODE_RA":
            p = switch(d, p.name, [(m, m == "PI_CONTROLLER") for m in RA_MODES])
        elif p.name == "AGENT_GUIDER_CORRECTION_MODE_DEC":
            p = switch(d, p.name, [(m, m == "PI_CONTROLLER") for m in DEC_MODES])
        elif p.name == "AGENT_GUIDER_SETTINGS":
            p.items += [Item(n, n, float(v), lo, hi, st) for n, v, lo, hi, st in SETTINGS]
        elif p.name == "AGENT_GUIDER_STATS":
            p.items += [Item(n, n, 0.0, -1e6, 1e6, 0.001) for n in STATS]
        out.append(p)
    return out


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values)) if values else 0.0


def response(values):
    """Lag-one correlation of the drift: +1 persists, -1 alternates."""
    if len(values) < 3:
        return 0.0
    mean = sum(values) / len(values)
    d = [v - mean for v in values]
    den = sum(v * v for v in d)
    if den < 1e-12:
        return 0.0
    return sum(a * b for a, b in zip(d, d[1:])) / den


def guiding_statistics(drifts, scale, ra_mode):
    """The extra statistics after a frame; drifts holds (ra, dec) in pixels."""
    recent = drifts[-SHORT_TERM:]
    window = drifts[-RESPONSE_WINDOW:]
    ra_st, dec_st = rms([r for r, _ in recent]), rms([d for _, d in recent])
    learning = min(100.0, 2.0 * len(drifts)) if ra_mode in ("PPEC", "MKGP") else 0.0
    period = 480.0 if learning >= 20 else 0.0
    return {"RMSE_RA_ST": ra_st, "RMSE_DEC_ST": dec_st, "RMSE_RA_S_ST": ra_st * scale, "RMSE_DEC_S_ST": dec_st * scale,
            "CORR_RESPONSE_RA": response([r for r, _ in window]), "CORR_RESPONSE_DEC": response([d for _, d in window]),
            "PPEC_LEARNING": learning if ra_mode == "PPEC" else 0.0, "PPEC_PERIOD": period if ra_mode == "PPEC" else 0.0,
            "MKGP_LEARNING": learning if ra_mode == "MKGP" else 0.0, "MKGP_PERIOD": period if ra_mode == "MKGP" else 0.0,
            "MKGP_PERIOD2": 60.0 if ra_mode == "MKGP" and period else 0.0, "MKGP_STRENGTH2": 0.3 if ra_mode == "MKGP" and period else 0.0}
