#!/usr/bin/env python3
"""Draws the sequence editor's icons (RGBA PNG) with plain Python, into this folder.

- item state icons (16 x 16), one per state light colour where the state shows:
  loop (repeat), condition (break_at, break_at_ha), resume (resume_point) in grey,
  orange, red and green; recovery-point in grey and green; recovery_policy (the
  failure policies); led-noexec and led-noexec-cb (an omitted item and an omitted
  repeat);
- the editor's buttons (32 x 32): find (object picker), download, folder (load).

Run: ./make_sequence_icons.py
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..'))
from icon_draw import arc, bar, disc, frame, minus, polygon, rect, render, ring, union, write_png  # noqa: E402

SIZE = 32
ITEM_SIZE = 16
LIGHT = (210, 210, 210)
GREY = (150, 150, 150)
STATES = {
	'grey': (150, 150, 150),
	'green': (70, 200, 90),
	'orange': (240, 160, 40),
	'red': (230, 70, 60),
}


def save(name, size, layers):
	write_png(os.path.join(HERE, name), size, render(size, layers))


def arrow_head(x, y, angle, length=0.3, width=0.36):
	"""A triangle with its tip at (x, y) pointing along angle (degrees, y up)."""
	a = math.radians(angle)
	dx, dy = math.cos(a), -math.sin(a)
	bx, by = x - dx * length, y - dy * length
	return polygon([(x, y), (bx - dy * width / 2, by + dx * width / 2), (bx + dy * width / 2, by - dx * width / 2)])


def loop(c):
	"""Two arrows going round a loop."""
	w = 0.13
	track = union(bar(0.3, 0.26, 0.6, 0.26, w), bar(0.4, 0.74, 0.7, 0.74, w), arc(0.68, 0.5, 0.24, w, 270, 90),
		arc(0.32, 0.5, 0.24, w, 90, 270))
	return [(union(track, arrow_head(0.8, 0.26, 0), arrow_head(0.2, 0.74, 180)), c)]


def condition(c):
	"""A diamond, as a decision in a flow chart."""
	return [(minus(polygon([(0.5, 0.04), (0.96, 0.5), (0.5, 0.96), (0.04, 0.5)]),
		polygon([(0.5, 0.3), (0.7, 0.5), (0.5, 0.7), (0.3, 0.5)])), c)]


def resume(c):
	"""A bar and a play triangle: go on from here."""
	return [(union(rect(0.12, 0.14, 0.3, 0.86), polygon([(0.4, 0.14), (0.92, 0.5), (0.4, 0.86)])), c)]


def recovery_point(c):
	"""A flag on a pole."""
	return [(union(rect(0.14, 0.06, 0.26, 0.96), polygon([(0.26, 0.08), (0.9, 0.28), (0.26, 0.5)])), c)]


def recovery_policy():
	"""A shield."""
	shield = polygon([(0.5, 0.04), (0.9, 0.18), (0.84, 0.6), (0.5, 0.96), (0.16, 0.6), (0.1, 0.18)])
	return [(minus(shield, polygon([(0.5, 0.2), (0.74, 0.28), (0.7, 0.56), (0.5, 0.78), (0.3, 0.56), (0.26, 0.28)])), GREY)]


def noexec():
	"""A grey light struck through: not executed."""
	return [(ring(0.5, 0.5, 0.4, 0.12), GREY), (bar(0.2, 0.8, 0.8, 0.2, 0.12), GREY)]


def noexec_loop():
	"""A loop struck through: a repeat that is not executed."""
	return loop(GREY) + [(bar(0.12, 0.9, 0.88, 0.1, 0.12), (200, 200, 200))]


def find():
	"""A magnifying glass."""
	return [(union(ring(0.42, 0.42, 0.26, 0.08), bar(0.6, 0.6, 0.88, 0.88, 0.12)), LIGHT)]


def download():
	"""An arrow down into a tray."""
	return [(union(bar(0.5, 0.08, 0.5, 0.56, 0.12), arrow_head(0.5, 0.74, 270, 0.26, 0.4),
		frame(0.1, 0.62, 0.9, 0.92, 0.08, 0.04)), LIGHT)]


def folder():
	"""A folder with a tab."""
	return [(union(rect(0.08, 0.22, 0.44, 0.36, 0.04), rect(0.08, 0.3, 0.92, 0.84, 0.05)), (220, 190, 110))]


ITEMS = {
	'recovery_policy.png': recovery_policy,
	'led-noexec.png': noexec,
	'led-noexec-cb.png': noexec_loop,
}
KINDS = {
	'loop-%s.png': (loop, ('grey', 'orange', 'red', 'green')),
	'condition-%s.png': (condition, ('grey', 'orange', 'red', 'green')),
	'resume-%s.png': (resume, ('grey', 'orange', 'red', 'green')),
	'recovery-point-%s.png': (recovery_point, ('grey', 'green')),
}
BUTTONS = {
	'find.png': find,
	'download.png': download,
	'folder.png': folder,
}


def names():
	"""Every file this script writes."""
	out = list(ITEMS) + [kind % s for kind, (_, states) in KINDS.items() for s in states]
	return out + list(BUTTONS)


def main():
	for name, draw in ITEMS.items():
		save(name, ITEM_SIZE, draw())
	for kind, (draw, states) in KINDS.items():
		for state in states:
			save(kind % state, ITEM_SIZE, draw(STATES[state]))
	for name, draw in BUTTONS.items():
		save(name, SIZE, draw())


if __name__ == '__main__':
	if sys.argv[1:] == ['--names']:
		print('\n'.join(names()))
	else:
		main()
