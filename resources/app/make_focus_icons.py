#!/usr/bin/env python3
"""Draws the focus tab's button icons (RGBA PNG, 32 x 32) with plain Python.

Run from this folder: ./make_focus_icons.py. Writes play.png, stop.png,
focus.png, focus_in.png and focus_out.png. Shapes are sampled 4 x 4 per pixel.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from icon_draw import bar, polygon, render as render_layers, ring, union, write_png as png  # noqa: E402

SIZE = 32
GREEN = (110, 200, 110)
RED = (220, 80, 70)
LIGHT = (210, 210, 210)


def render(size, shapes, colour):
	"""One colour; the alpha is the covered share of each pixel."""
	return render_layers(size, [(union(*shapes), colour)])


png('play.png', SIZE, render(SIZE, [polygon([(0.25, 0.15), (0.85, 0.5), (0.25, 0.85)])], GREEN))
png('stop.png', SIZE, render(SIZE, [polygon([(0.2, 0.2), (0.8, 0.2), (0.8, 0.8), (0.2, 0.8)])], RED))
png('focus.png', SIZE, render(SIZE, [ring(0.5, 0.5, 0.3, 0.08), bar(0.5, 0.05, 0.5, 0.3, 0.08), bar(0.5, 0.7, 0.5, 0.95, 0.08),
	bar(0.05, 0.5, 0.3, 0.5, 0.08), bar(0.7, 0.5, 0.95, 0.5, 0.08)], LIGHT))
# In: two arrows meeting at a bar; out: two arrows leaving it.
png('focus_in.png', SIZE, render(SIZE, [bar(0.5, 0.15, 0.5, 0.85, 0.08), polygon([(0.05, 0.3), (0.4, 0.5), (0.05, 0.7)]),
	polygon([(0.95, 0.3), (0.6, 0.5), (0.95, 0.7)])], LIGHT))
png('focus_out.png', SIZE, render(SIZE, [bar(0.5, 0.15, 0.5, 0.85, 0.08), polygon([(0.4, 0.3), (0.05, 0.5), (0.4, 0.7)]),
	polygon([(0.6, 0.3), (0.95, 0.5), (0.6, 0.7)])], LIGHT))
