"""Drawing helpers shared by the icon scripts under resources/: shapes as
inside(x, y) tests on the unit square, layers painted in order with each pixel
sampled SUB x SUB times, and a plain RGBA PNG writer.

A script in a subfolder imports it with
	sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
"""
import math
import struct
import zlib

SUB = 4


def write_png(path, size, pixels):
	"""pixels: size rows of size (r, g, b, a) tuples of 0 to 255."""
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
	"""layers: list of (inside(x, y) -> bool, colour) painted in order. colour is
	(r, g, b), or a function (x, y) -> (r, g, b) taken at the pixel's centre."""
	out = []
	for y in range(size):
		row = []
		for x in range(size):
			r = g = b = a = 0.0
			for inside, colour in layers:
				hits = sum(1 for sy in range(SUB) for sx in range(SUB)
					if inside((x + (sx + 0.5) / SUB) / size, (y + (sy + 0.5) / SUB) / size))
				if hits:
					if callable(colour):
						colour = colour((x + 0.5) / size, (y + 0.5) / size)
					k = hits / (SUB * SUB)
					na = k + a * (1 - k)
					r = (colour[0] * k + r * a * (1 - k)) / na
					g = (colour[1] * k + g * a * (1 - k)) / na
					b = (colour[2] * k + b * a * (1 - k)) / na
					a = na
			row.append((int(r + 0.5), int(g + 0.5), int(b + 0.5), int(a * 255 + 0.5)))
		out.append(row)
	return out


def union(*shapes):
	return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, *holes):
	return lambda x, y: shape(x, y) and not any(h(x, y) for h in holes)


def disc(cx, cy, radius):
	return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def ring(cx, cy, radius, width):
	return lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) <= width / 2


def arc(cx, cy, radius, width, start, end):
	"""A ring from angle start to end (degrees, counter-clockwise from +x, y up)."""
	def inside(x, y):
		if abs(math.hypot(x - cx, y - cy) - radius) > width / 2:
			return False
		angle = math.degrees(math.atan2(cy - y, x - cx)) % 360
		return (angle - start) % 360 <= (end - start) % 360
	return inside


def bar(ax, ay, bx, by, width):
	def inside(x, y):
		dx, dy = bx - ax, by - ay
		t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
		return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2
	return inside


def rect(x0, y0, x1, y1, radius=0.0):
	"""A box with corners rounded by radius."""
	def inside(x, y):
		qx = max(x0 + radius - x, 0.0, x - x1 + radius)
		qy = max(y0 + radius - y, 0.0, y - y1 + radius)
		return math.hypot(qx, qy) <= radius if radius else x0 <= x <= x1 and y0 <= y <= y1
	return inside


def frame(x0, y0, x1, y1, width, radius=0.0):
	"""The outline of rect(x0, y0, x1, y1, radius), width wide inside it."""
	inner = max(radius - width, 0.0)
	return minus(rect(x0, y0, x1, y1, radius), rect(x0 + width, y0 + width, x1 - width, y1 - width, inner))


def polygon(points):
	def inside(x, y):
		n, hit = len(points), False
		for i in range(n):
			(ax, ay), (bx, by) = points[i], points[(i + 1) % n]
			if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
				hit = not hit
		return hit
	return inside
