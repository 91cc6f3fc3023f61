#!/usr/bin/env python3
"""Draws the focus tab's button icons (RGBA PNG, 32 x 32) with plain Python.

Run from this folder: ./make_focus_icons.py. Writes play.png, stop.png,
focus.png, focus_in.png and focus_out.png. Shapes are sampled 4 x 4 per pixel.
"""
import math
import struct
import zlib

SUB = 4
SIZE = 32
GREEN = (110, 200, 110)
RED = (220, 80, 70)
LIGHT = (210, 210, 210)


def png(path, size, pixels):
	raw = b''.join(b'\0' + bytes(v for px in row for v in px) for row in pixels)
	def chunk(kind, data):
		body = kind + data
		return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)
	with open(path, 'wb') as f:
		f.write(b'\x89PNG\r\n\x1a\n')
		f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)))
		f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
		f.write(chunk(b'IEND', b''))


def render(size, shapes, colour):
	"""One colour; the alpha is the covered share of each pixel."""
	out = []
	for y in range(size):
		row = []
		for x in range(size):
			hits = sum(1 for sy in range(SUB) for sx in range(SUB)
				if any(s((x + (sx + 0.5) / SUB) / size, (y + (sy + 0.5) / SUB) / size) for s in shapes))
			row.append(colour + (int(255 * hits / (SUB * SUB) + 0.5),))
		out.append(row)
	return out


def polygon(points):
	def inside(x, y):
		n, hit = len(points), False
		for i in range(n):
			(ax, ay), (bx, by) = points[i], points[(i + 1) % n]
			if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
				hit = not hit
		return hit
	return inside


def ring(cx, cy, radius, width):
	return lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) <= width / 2


def bar(ax, ay, bx, by, width):
	def inside(x, y):
		dx, dy = bx - ax, by - ay
		t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
		return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2
	return inside


png('play.png', SIZE, render(SIZE, [polygon([(0.25, 0.15), (0.85, 0.5), (0.25, 0.85)])], GREEN))
png('stop.png', SIZE, render(SIZE, [polygon([(0.2, 0.2), (0.8, 0.2), (0.8, 0.8), (0.2, 0.8)])], RED))
png('focus.png', SIZE, render(SIZE, [ring(0.5, 0.5, 0.3, 0.08), bar(0.5, 0.05, 0.5, 0.3, 0.08), bar(0.5, 0.7, 0.5, 0.95, 0.08),
	bar(0.05, 0.5, 0.3, 0.5, 0.08), bar(0.7, 0.5, 0.95, 0.5, 0.08)], LIGHT))
# In: two arrows meeting at a bar; out: two arrows leaving it.
png('focus_in.png', SIZE, render(SIZE, [bar(0.5, 0.15, 0.5, 0.85, 0.08), polygon([(0.05, 0.3), (0.4, 0.5), (0.05, 0.7)]),
	polygon([(0.95, 0.3), (0.6, 0.5), (0.95, 0.7)])], LIGHT))
png('focus_out.png', SIZE, render(SIZE, [bar(0.5, 0.15, 0.5, 0.85, 0.08), polygon([(0.4, 0.3), (0.05, 0.5), (0.4, 0.7)]),
	polygon([(0.6, 0.3), (0.95, 0.5), (0.6, 0.7)])], LIGHT))
