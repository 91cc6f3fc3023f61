#!/usr/bin/env python3
"""Draws the viewer's toolbar icons (32 x 32 RGBA PNG) with plain Python.

Run from this folder: ./make_icons.py. Shapes are sampled 4 x 4 per pixel
for soft edges.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from icon_draw import write_png  # noqa: E402

SIZE = 32
SUB = 4
LIGHT = (220, 220, 220)
ACCENT = (120, 190, 255)


def seg_dist(px, py, ax, ay, bx, by):
	dx, dy = bx - ax, by - ay
	length2 = dx * dx + dy * dy
	t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
	return math.hypot(px - ax - t * dx, py - ay - t * dy)


class Canvas:
	def __init__(self):
		self.px = [[(0, 0, 0, 0.0)] * SIZE for _ in range(SIZE)]

	def fill(self, inside, colour):
		for y in range(SIZE):
			for x in range(SIZE):
				hits = sum(1 for sy in range(SUB) for sx in range(SUB)
					if inside(x + (sx + 0.5) / SUB, y + (sy + 0.5) / SUB))
				if hits:
					a = hits / (SUB * SUB)
					r, g, b, old = self.px[y][x]
					na = a + old * (1 - a)
					mix = lambda c, o: (c * a + o * old * (1 - a)) / na
					self.px[y][x] = (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), na)

	def line(self, ax, ay, bx, by, width=2.2, colour=LIGHT):
		self.fill(lambda x, y: seg_dist(x, y, ax, ay, bx, by) <= width / 2, colour)

	def ring(self, cx, cy, r, width=2.2, colour=LIGHT):
		self.fill(lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2, colour)

	def disc(self, cx, cy, r, colour=LIGHT):
		self.fill(lambda x, y: math.hypot(x - cx, y - cy) <= r, colour)

	def rect(self, x0, y0, x1, y1, colour=LIGHT):
		self.fill(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, colour)

	def frame(self, x0, y0, x1, y1, width=2.0, colour=LIGHT):
		self.fill(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1 and
			(x < x0 + width or x > x1 - width or y < y0 + width or y > y1 - width), colour)

	def triangle(self, pts, colour=LIGHT):
		def inside(x, y):
			s = []
			for i in range(3):
				ax, ay = pts[i]
				bx, by = pts[(i + 1) % 3]
				s.append((bx - ax) * (y - ay) - (by - ay) * (x - ax))
			return all(v >= 0 for v in s) or all(v <= 0 for v in s)
		self.fill(inside, colour)

	def save(self, name):
		write_png(name, SIZE, [[(int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))) for r, g, b, a in row]
			for row in self.px])


def magnifier(c):
	c.ring(13, 13, 8.5)
	c.line(19.5, 19.5, 28, 28, width=3.5)


def zoom_in():
	c = Canvas()
	magnifier(c)
	c.line(9, 13, 17, 13)
	c.line(13, 9, 13, 17)
	return c


def zoom_out():
	c = Canvas()
	magnifier(c)
	c.line(9, 13, 17, 13)
	return c


def zoom_fit():
	c = Canvas()
	for sx, sy in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
		cx, cy = 16 - sx * 11, 16 - sy * 11
		c.line(cx, cy, cx + sx * 6, cy)
		c.line(cx, cy, cx, cy + sy * 6)
		c.line(cx + sx * 1, cy + sy * 1, cx + sx * 6, cy + sy * 6, colour=ACCENT)
	return c


def zoom_original():
	c = Canvas()
	c.line(8, 10, 11, 8)
	c.line(11, 8, 11, 24)
	c.disc(16, 13, 1.5)
	c.disc(16, 20, 1.5)
	c.line(21, 10, 24, 8)
	c.line(24, 8, 24, 24)
	return c


def histogram():
	c = Canvas()
	heights = [3, 5, 9, 16, 22, 18, 12, 8, 5, 3, 2]
	for i, h in enumerate(heights):
		x0 = 4 + i * 2.2
		c.rect(x0, 27 - h, x0 + 1.8, 27, colour=ACCENT)
	c.line(3, 28, 29, 28, width=1.6)
	return c


def previous():
	c = Canvas()
	c.triangle(((21, 7), (21, 25), (9, 16)))
	return c


def next_():
	c = Canvas()
	c.triangle(((11, 7), (11, 25), (23, 16)))
	return c


def frame():
	c = Canvas()
	c.frame(6, 8, 26, 24)
	c.disc(16, 16, 2.5, colour=ACCENT)
	return c


def stack():
	c = Canvas()
	c.frame(10, 4, 28, 18, colour=(150, 150, 150))
	c.frame(7, 8, 25, 22, colour=(185, 185, 185))
	c.rect(4, 12, 22, 26, colour=(40, 40, 40))
	c.frame(4, 12, 22, 26)
	c.disc(13, 19, 2.5, colour=ACCENT)
	return c


def no_stack():
	c = stack()
	c.line(4, 28, 28, 4, width=3, colour=(230, 70, 70))
	return c


ICONS = {
	'zoom-in.png': zoom_in,
	'zoom-out.png': zoom_out,
	'zoom-fit-best.png': zoom_fit,
	'zoom-original.png': zoom_original,
	'histogram.png': histogram,
	'previous.png': previous,
	'next.png': next_,
	'frame.png': frame,
	'stack.png': stack,
	'no-stack.png': no_stack,
}

if __name__ == '__main__':
	for name, draw in ICONS.items():
		draw().save(name)
