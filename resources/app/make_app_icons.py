#!/usr/bin/env python3
"""Draws the program icons (RGBA PNG) with plain Python.

Run from this folder: ./make_app_icons.py. Writes zel_viewer.png,
zel_platesolver.png, zel_imager.png and indigo_logo.png. Shapes are sampled 4 x 4 per pixel.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from icon_draw import bar, disc, render, ring, write_png as png  # noqa: E402


NIGHT = (24, 30, 60)
STAR = (255, 236, 180)
BLUE = (120, 190, 255)
INDIGO = (75, 60, 180)

stars = [(0.30, 0.35, 0.07), (0.62, 0.28, 0.05), (0.45, 0.66, 0.06), (0.72, 0.62, 0.04)]
viewer = [(disc(0.5, 0.5, 0.48), NIGHT)] + [(disc(x, y, r), STAR) for x, y, r in stars] + [(ring(0.5, 0.5, 0.46, 0.05), BLUE)]
png('zel_viewer.png', 64, render(64, viewer))

solver = viewer + [(ring(0.45, 0.66, 0.16, 0.04), BLUE), (bar(0.45, 0.42, 0.45, 0.52, 0.035), BLUE),
	(bar(0.45, 0.80, 0.45, 0.90, 0.035), BLUE), (bar(0.21, 0.66, 0.31, 0.66, 0.035), BLUE), (bar(0.59, 0.66, 0.69, 0.66, 0.035), BLUE)]
png('zel_platesolver.png', 64, render(64, solver))

imager = [(disc(0.5, 0.5, 0.48), NIGHT), (disc(0.72, 0.26, 0.05), STAR), (disc(0.28, 0.30, 0.04), STAR),
	(bar(0.26, 0.70, 0.66, 0.42, 0.16), BLUE), (bar(0.46, 0.58, 0.40, 0.80, 0.04), STAR), (bar(0.46, 0.58, 0.56, 0.80, 0.04), STAR),
	(ring(0.5, 0.5, 0.46, 0.05), BLUE)]
png('zel_imager.png', 64, render(64, imager))

logo = [(disc(0.5, 0.5, 0.48), INDIGO), (ring(0.5, 0.5, 0.32, 0.06), STAR), (disc(0.5, 0.5, 0.12), STAR),
	(disc(0.82, 0.25, 0.05), STAR)]
png('indigo_logo.png', 96, render(96, logo))
