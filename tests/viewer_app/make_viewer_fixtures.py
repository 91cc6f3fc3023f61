#!/usr/bin/python3
"""Writes the viewer window fixtures into OUT_DIR.

FITS files are written by astropy (their header cards, as astropy reads
them back from the file, go to NAME.cards, one per line); an XISF file written here from its
format; a DNG written by tifffile with camera metadata; a JPEG by PIL.
Run with Debian's python3.
"""
import os
import struct
import sys

import numpy as np
from astropy.io import fits

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(7)


def star_field(width, height, shift=(0.0, 0.0)):
	y, x = np.mgrid[0:height, 0:width]
	image = 1000 + 30 * rng.standard_normal((height, width))
	stars = [(0.2, 0.3, 9000), (0.7, 0.2, 15000), (0.5, 0.6, 30000), (0.3, 0.8, 7000), (0.8, 0.75, 12000),
		(0.15, 0.55, 8000), (0.6, 0.4, 10000), (0.9, 0.5, 6000), (0.4, 0.15, 11000), (0.65, 0.85, 9500)]
	for fx, fy, peak in stars:
		cx, cy = fx * width + shift[0], fy * height + shift[1]
		image += peak * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / 4.0)
	return image.clip(0, 65535).astype(np.uint16)


def write_fits(name, data, cards=()):
	hdu = fits.PrimaryHDU(data)
	for key, value, comment in cards:
		hdu.header[key] = (value, comment)
	hdu.writeto(os.path.join(out, name), overwrite=True)
	with open(os.path.join(out, name + '.cards'), 'w') as f:
		text = fits.getheader(os.path.join(out, name)).tostring()
		f.write('\n'.join(text[i:i + 80] for i in range(0, len(text), 80)) + '\n')


cards = [('OBJECT', 'M 42', 'target'), ('EXPTIME', 30.0, 'seconds'), ('INSTRUME', 'Zel Cam', None)]
write_fits('a.fits', star_field(96, 64), cards)
write_fits('b.fits', star_field(96, 64, (1.0, 0.5)), cards)
write_fits('c.FITS', star_field(96, 64, (-0.5, 1.0)), cards)
write_fits('small.fits', star_field(48, 32))
# Three colour planes: the reader serves events once per row while it interleaves them.
write_fits('colour.fits', np.stack([star_field(60, 40, (d, d)) for d in (0.0, 0.3, 0.6)]))
# Coarse blocks for comparing the saved view with the preview.
blocks = np.kron(rng.integers(500, 60000, (6, 8)), np.ones((16, 16))).astype(np.uint16)
write_fits('blocks.fits', blocks)

# A FITS file of exactly one block whose END is the tenth card.
header = ['SIMPLE  =                    T', 'BITPIX  =                    8', 'NAXIS   =                    0']
header += ['COMMENT card %d' % i for i in range(4, 10)] + ['END']
with open(os.path.join(out, 'block.fits'), 'wb') as f:
	f.write(''.join(c.ljust(80) for c in header).ljust(2880).encode('ascii'))

# XISF: 16-bit grey, exposure 2.5 s, sensor at -10 degrees (not listed), camera and time.
pixels = star_field(40, 30)
block = pixels.astype('<u2').tobytes()
def xisf_bytes(offset):
	xml = ('<?xml version="1.0" encoding="UTF-8"?><xisf version="1.0" xmlns="http://www.pixinsight.com/xisf">'
		'<Image geometry="40:30:1" sampleFormat="UInt16" colorSpace="Gray" location="attachment:%d:%d" imageType="Light">'
		'<Property id="Instrument:Camera:Name" type="String">Zel XISF Cam</Property>'
		'<Property id="Instrument:ExposureTime" type="Float32" value="2.5"/>'
		'<Property id="Instrument:Sensor:Temperature" type="Float32" value="-10"/>'
		'<Property id="Observation:Time:Start" type="TimePoint" value="2024-03-01T22:10:00Z"/>'
		'</Image></xisf>') % (offset, len(block))
	return xml.encode('utf-8')
offset = 4096
xml = xisf_bytes(offset)
head = b'XISF0100' + struct.pack('<I', len(xml)) + b'\0' * 4 + xml
with open(os.path.join(out, 'image.xisf'), 'wb') as f:
	f.write(head.ljust(offset, b'\0') + block)

# Camera raw: a DNG with exposure 1/250 s, ISO 800, f/2.8, 50 mm, artist and description.
import tifffile
mosaic = rng.integers(2000, 60000, (32, 48)).astype(np.uint16)
tags = [
	(271, 's', 0, 'Zel', True),
	(272, 's', 0, 'Test Camera', True),
	(315, 's', 0, 'A. Observer', True),
	(33421, 'H', 2, (2, 2), True),
	(33422, 'B', 4, (0, 1, 1, 2), True),
	(33434, '2I', 1, (1, 250), True),
	(33437, '2I', 1, (28, 10), True),
	(34855, 'H', 1, 800, True),
	(37386, '2I', 1, (50, 1), True),
	(50706, 'B', 4, (1, 4, 0, 0), True),
	(50708, 's', 0, 'Zel Test Camera', True),
	(50710, 'B', 3, (0, 1, 2), True),
	(50711, 'H', 1, 1, True),
	(50717, 'I', 1, 65535, True),
	(50721, '2i', 9, (10000, 10000, 0, 10000, 0, 10000, 0, 10000, 10000, 10000, 0, 10000, 0, 10000, 0, 10000, 10000, 10000), True),
	(50778, 'H', 1, 21, True),
	(50728, '2I', 3, (1, 2, 1, 1, 2, 3), True),
]
tifffile.imwrite(os.path.join(out, 'camera.dng'), mosaic, photometric=32803, planarconfig=1, extratags=tags,
	metadata=None, software=False, description='Orion test')

from PIL import Image
Image.fromarray(rng.integers(0, 255, (32, 48, 3), dtype=np.uint8), 'RGB').save(os.path.join(out, 'picture.jpg'), 'JPEG')
