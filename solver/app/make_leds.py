#!/usr/bin/env python3
"""Draws the plate solver's status LEDs (16 x 16 RGBA PNG) with plain Python.

Run from this folder: ./make_leds.py. Writes led-grey.png, led-orange.png,
led-green.png and led-red.png.
"""
import math
import struct
import zlib

SIZE = 16
SUB = 4
COLOURS = {
	"grey": (128, 128, 128),
	"orange": (240, 160, 0),
	"green": (40, 200, 60),
	"red": (225, 40, 40),
}


def png(path, rows):
	raw = b"".join(b"\0" + bytes(row) for row in rows)
	def chunk(kind, data):
		return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
	with open(path, "wb") as f:
		f.write(b"\x89PNG\r\n\x1a\n")
		f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
		f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
		f.write(chunk(b"IEND", b""))


def led(colour):
	centre, radius = SIZE / 2, SIZE / 2 - 1.5
	rows = []
	for y in range(SIZE):
		row = []
		for x in range(SIZE):
			hits, light = 0, 0.0
			for sy in range(SUB):
				for sx in range(SUB):
					px, py = x + (sx + 0.5) / SUB, y + (sy + 0.5) / SUB
					if math.hypot(px - centre, py - centre) <= radius:
						hits += 1
						# a highlight up and to the left
						light += max(0.0, 1 - math.hypot(px - centre + 2.5, py - centre + 2.5) / radius)
			if hits:
				glow = light / hits * 0.6
				rgb = [min(255, int(c + (255 - c) * glow)) for c in colour]
				row += rgb + [int(255 * hits / (SUB * SUB))]
			else:
				row += [0, 0, 0, 0]
		rows.append(row)
	return rows


for name, colour in COLOURS.items():
	png("led-%s.png" % name, led(colour))
