#!/usr/bin/env python3
"""Draws the program icons (RGBA PNG) with plain Python.

Run from this folder: ./make_app_icons.py. Writes zel_viewer.png,
zel_platesolver.png, zel_imager.png and indigo_logo.png. Shapes are sampled 4 x 4 per pixel.
"""
import math
import struct
import zlib

SUB = 4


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


def render(size, layers):
	"""layers: list of (inside(x, y) -> bool, (r, g, b)) painted in order."""
	out = []
	for y in range(size):
		row = []
		for x in range(size):
			r = g = b = a = 0.0
			for inside, colour in layers:
				hits = sum(1 for sy in range(SUB) for sx in range(SUB)
					if inside((x + (sx + 0.5) / SUB) / size, (y + (sy + 0.5) / SUB) / size))
				if hits:
					k = hits / (SUB * SUB)
					na = k + a * (1 - k)
					r = (colour[0] * k + r * a * (1 - k)) / na
					g = (colour[1] * k + g * a * (1 - k)) / na
					b = (colour[2] * k + b * a * (1 - k)) / na
					a = na
			row.append((int(r + 0.5), int(g + 0.5), int(b + 0.5), int(a * 255 + 0.5)))
		out.append(row)
	return out


def disc(cx, cy, radius):
	return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def ring(cx, cy, radius, width):
	return lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) <= width / 2


def bar(ax, ay, bx, by, width):
	def inside(x, y):
		dx, dy = bx - ax, by - ay
		t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
		return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2
	return inside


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
