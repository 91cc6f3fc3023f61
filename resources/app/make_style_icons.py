#!/usr/bin/env python3
"""Draws the arrows of the dark style sheet's spin-box buttons (RGBA PNG,
16 x 16) with plain Python.

Run from this folder: ./make_style_icons.py. Writes spin_up.png,
spin_down.png and their _disabled forms. Shapes are sampled 4 x 4 per pixel.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from icon_draw import polygon, render, write_png as png  # noqa: E402

SIZE = 16
LIGHT = (216, 216, 216)     # the style's text colour
DIM = (108, 108, 108)       # its disabled text colour

up = polygon([(0.1, 0.75), (0.5, 0.25), (0.9, 0.75)])
down = polygon([(0.1, 0.25), (0.9, 0.25), (0.5, 0.75)])
for name, shape in (('spin_up', up), ('spin_down', down)):
	png(name + '.png', SIZE, render(SIZE, [(shape, LIGHT)]))
	png(name + '_disabled.png', SIZE, render(SIZE, [(shape, DIM)]))
