#!/usr/bin/env python3
"""Draws the imager's icons (RGBA PNG) with plain Python, into this folder.

- state lights led-grey/green/orange/red.png (16 x 16, shown at their own size in
  status texts);
- buttons (32 x 32): calibrate, guide, save, delete; the servers list's
  bonjour_service (found on the network) and manual_service (added by hand);
  warning (the polar-error view's accuracy warning); reload (the sequence tab's Reset);
- the sequence action groups (32 x 32): server, and for each kind (shutter, wheel,
  focuser, guider, mount, dome, rotator, menu-loop, led-...-dev) one icon per
  state light colour, e.g. mount-grey.png, mount-green.png, led-orange-dev.png.

Run: ./make_imager_icons.py
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
from icon_draw import arc, bar, disc, frame, minus, polygon, rect, render, ring, union, write_png  # noqa: E402

SIZE = 32
LED_SIZE = 16
LIGHT = (210, 210, 210)
DARK = (40, 40, 40)
BLUE = (120, 190, 255)
GREEN = (110, 200, 110)
RED = (220, 80, 70)
STAR = (255, 236, 180)
STATES = {
	'grey': (150, 150, 150),
	'green': (70, 200, 90),
	'orange': (240, 160, 40),
	'red': (230, 70, 60),
}


def save(name, size, layers):
	write_png(os.path.join(HERE, name), size, render(size, layers))


def lit(colour, cx=0.5, cy=0.5, radius=0.5):
	"""colour lightened towards a highlight up and to the left of (cx, cy)."""
	def shade(x, y):
		glow = max(0.0, 1 - math.hypot(x - cx + radius * 0.35, y - cy + radius * 0.35) / radius) * 0.65
		return tuple(c + (255 - c) * glow for c in colour)
	return shade


def led(colour):
	"""A round light with a dark rim, readable on dark and light backgrounds."""
	return [(disc(0.5, 0.5, 0.44), (20, 20, 20)), (disc(0.5, 0.5, 0.36), lit(colour, radius=0.36))]


def arrow_head(x, y, angle, length=0.2, width=0.22):
	"""A triangle with its tip at (x, y) pointing along angle (degrees, y up)."""
	a = math.radians(angle)
	dx, dy = math.cos(a), -math.sin(a)
	bx, by = x - dx * length, y - dy * length
	return polygon([(x, y), (bx - dy * width / 2, by + dx * width / 2), (bx + dy * width / 2, by - dx * width / 2)])


# Buttons.

def calibrate():
	"""Two axes with arrow heads from a common origin."""
	w = 0.09
	return [(union(bar(0.22, 0.78, 0.22, 0.3, w), arrow_head(0.22, 0.08, 90, 0.24, 0.3),
		bar(0.22, 0.78, 0.7, 0.78, w), arrow_head(0.92, 0.78, 0, 0.24, 0.3)), BLUE),
		(disc(0.22, 0.78, 0.1), LIGHT), (disc(0.6, 0.4, 0.09), STAR)]


def guide_box(colour):
	"""A guiding box around a star: corner brackets and a bright centre."""
	w = 0.08
	corners = []
	for sx in (-1, 1):
		for sy in (-1, 1):
			cx, cy = 0.5 + sx * 0.36, 0.5 + sy * 0.36
			corners += [bar(cx, cy, cx - sx * 0.22, cy, w), bar(cx, cy, cx, cy - sy * 0.22, w)]
	return (union(*corners, bar(0.5, 0.08, 0.5, 0.26, w), bar(0.5, 0.74, 0.5, 0.92, w),
		bar(0.08, 0.5, 0.26, 0.5, w), bar(0.74, 0.5, 0.92, 0.5, w)), colour)


def guide():
	return [guide_box(GREEN), (disc(0.5, 0.5, 0.12), STAR)]


def save_icon():
	"""A floppy disk."""
	body = polygon([(0.12, 0.1), (0.76, 0.1), (0.9, 0.24), (0.9, 0.9), (0.12, 0.9)])
	return [(body, BLUE), (rect(0.28, 0.1, 0.68, 0.36, 0.02), LIGHT), (rect(0.54, 0.15, 0.62, 0.31), BLUE),
		(rect(0.24, 0.52, 0.78, 0.9, 0.04), LIGHT), (union(bar(0.32, 0.64, 0.7, 0.64, 0.05), bar(0.32, 0.76, 0.7, 0.76, 0.05)), BLUE)]


def delete():
	"""A waste bin."""
	w = 0.08
	body = minus(polygon([(0.2, 0.28), (0.8, 0.28), (0.73, 0.92), (0.27, 0.92)]),
		polygon([(0.28, 0.28), (0.72, 0.28), (0.66, 0.84), (0.34, 0.84)]))
	return [(union(body, bar(0.12, 0.22, 0.88, 0.22, w), frame(0.38, 0.06, 0.62, 0.22, 0.07, 0.03),
		bar(0.41, 0.38, 0.43, 0.76, 0.06), bar(0.59, 0.38, 0.57, 0.76, 0.06), bar(0.5, 0.38, 0.5, 0.76, 0.06)), RED)]


def bonjour_service():
	"""A source sending waves: found on the network."""
	w = 0.09
	return [(union(disc(0.5, 0.78, 0.1), arc(0.5, 0.78, 0.3, w, 50, 130), arc(0.5, 0.78, 0.5, w, 50, 130),
		arc(0.5, 0.78, 0.7, w, 58, 122)), BLUE)]


def server_box(y0, y1, light):
	return [(frame(0.12, y0, 0.88, y1, 0.07, 0.06), LIGHT), (bar(0.28, (y0 + y1) / 2, 0.56, (y0 + y1) / 2, 0.07), LIGHT),
		(disc(0.73, (y0 + y1) / 2, 0.065), light)]


def server():
	"""A rack of two units, each with a slot and a light."""
	return server_box(0.1, 0.46, GREEN) + server_box(0.54, 0.9, GREEN)


def manual_service():
	"""A server unit and a pencil: added by hand."""
	pencil = [(bar(0.38, 0.62, 0.78, 0.22, 0.17), (240, 190, 80)), (bar(0.74, 0.26, 0.8, 0.2, 0.17), RED),
		(polygon([(0.24, 0.76), (0.28, 0.56), (0.44, 0.72)]), (235, 215, 180)), (disc(0.25, 0.75, 0.035), DARK)]
	return [(frame(0.08, 0.56, 0.92, 0.94, 0.07, 0.06), LIGHT), (disc(0.78, 0.75, 0.065), BLUE)] + pencil


# Sequence action groups: one shape, drawn in each state colour.

def shutter(c):
	"""A camera: body, lens and viewfinder."""
	body = minus(union(rect(0.06, 0.28, 0.94, 0.84, 0.08), rect(0.32, 0.16, 0.62, 0.3, 0.03)), ring(0.5, 0.56, 0.2, 0.08))
	return [(body, c), (disc(0.5, 0.56, 0.1), c)]


def wheel(c):
	"""A filter wheel: a disc with four filters round a hub."""
	holes = [disc(0.5 + 0.24 * math.cos(math.radians(a)), 0.5 + 0.24 * math.sin(math.radians(a)), 0.12) for a in (45, 135, 225, 315)]
	return [(minus(disc(0.5, 0.5, 0.46), *holes, disc(0.5, 0.5, 0.07)), c)]


def focuser(c):
	"""Two arrows meeting at a focal plane."""
	return [(union(bar(0.5, 0.12, 0.5, 0.88, 0.09), polygon([(0.06, 0.28), (0.4, 0.5), (0.06, 0.72)]),
		polygon([(0.94, 0.28), (0.6, 0.5), (0.94, 0.72)])), c)]


def guider(c):
	return [guide_box(c), (disc(0.5, 0.5, 0.12), c)]


def mount(c):
	"""A telescope on a tripod."""
	return [(union(bar(0.16, 0.56, 0.76, 0.2, 0.17), bar(0.84, 0.15, 0.9, 0.12, 0.2), disc(0.5, 0.46, 0.08),
		bar(0.5, 0.46, 0.5, 0.66, 0.07), bar(0.5, 0.6, 0.26, 0.92, 0.06), bar(0.5, 0.6, 0.74, 0.92, 0.06),
		bar(0.5, 0.6, 0.5, 0.92, 0.06)), c)]


def dome(c):
	"""An observatory: a dome with an open slit on its building."""
	top = minus(union(minus(disc(0.5, 0.52, 0.38), rect(0, 0.52, 1, 1)), rect(0.08, 0.56, 0.92, 0.92)),
		rect(0.44, 0.1, 0.56, 0.45), rect(0.06, 0.49, 0.94, 0.56))
	return [(top, c)]


def rotator(c):
	"""A circular arrow turning clockwise."""
	return [(union(arc(0.5, 0.52, 0.32, 0.1, 120, 60), arrow_head(0.63, 0.22, 0, 0.24, 0.32)), c)]


def menu_loop(c):
	"""A loop: a track with two arrows going round."""
	w = 0.09
	track = union(bar(0.32, 0.3, 0.58, 0.3, w), bar(0.42, 0.7, 0.68, 0.7, w), arc(0.68, 0.5, 0.2, w, 270, 90),
		arc(0.32, 0.5, 0.2, w, 90, 270))
	return [(union(track, arrow_head(0.74, 0.3, 0, 0.2, 0.28), arrow_head(0.26, 0.7, 180, 0.2, 0.28)), c)]


def led_dev(c):
	"""A state light set in a device's panel."""
	return [(frame(0.08, 0.08, 0.92, 0.92, 0.08, 0.14), (170, 170, 170)), (disc(0.5, 0.5, 0.26), lit(c, radius=0.26))]


def warning():
	"""Polar alignment's accuracy warning: an amber triangle with "!"."""
	mark = union(bar(0.5, 0.36, 0.5, 0.62, 0.1), disc(0.5, 0.75, 0.06))
	return [(polygon([(0.5, 0.08), (0.95, 0.88), (0.05, 0.88)]), (20, 20, 20)),
		(polygon([(0.5, 0.17), (0.87, 0.83), (0.13, 0.83)]), (250, 180, 30)), (mark, (20, 20, 20))]


def reload():
	"""The sequence tab's Reset: a circular arrow."""
	return [(union(arc(0.5, 0.5, 0.3, 0.1, 60, 350), arrow_head(0.62, 0.2, 150, 0.26, 0.28)), BLUE)]


BUTTONS = {
	'calibrate.png': calibrate,
	'guide.png': guide,
	'save.png': save_icon,
	'delete.png': delete,
	'bonjour_service.png': bonjour_service,
	'manual_service.png': manual_service,
	'server.png': server,
	'warning.png': warning,   # polar alignment
	'reload.png': reload,   # sequence tab
}
KINDS = {
	'shutter-%s.png': shutter,
	'wheel-%s.png': wheel,
	'focuser-%s.png': focuser,
	'guider-%s.png': guider,
	'mount-%s.png': mount,
	'dome-%s.png': dome,
	'rotator-%s.png': rotator,
	'menu-loop-%s.png': menu_loop,
	'led-%s-dev.png': led_dev,
}


def names():
	"""Every file this script writes."""
	out = ['led-%s.png' % s for s in STATES] + list(BUTTONS)
	return out + [kind % s for kind in KINDS for s in STATES]


def main():
	for state, colour in STATES.items():
		save('led-%s.png' % state, LED_SIZE, led(colour))
	for name, draw in BUTTONS.items():
		save(name, SIZE, draw())
	for kind, draw in KINDS.items():
		for state, colour in STATES.items():
			save(kind % state, SIZE, draw(colour))


if __name__ == '__main__':
	if sys.argv[1:] == ['--names']:
		print('\n'.join(names()))
	else:
		main()
