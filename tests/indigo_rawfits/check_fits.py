#!/usr/bin/python3
"""Checks a FITS file made from an INDIGO RAW file with astropy.

Usage: check_fits.py RAW FITS BAYERPAT|- [KEY=VALUE ...]
The raw pixels are decoded here with numpy; astropy's data must equal them
(colour as planes R, G, B). Prints OK or the first difference; exit 0 on OK.
"""
import sys
import numpy as np
from astropy.io import fits

raw_path, fits_path, bayer = sys.argv[1:4]
raw = open(raw_path, 'rb').read()
kind = raw[:4].decode()
width, height = np.frombuffer(raw[4:12], '<u4')
channels = 3 if kind in ('RAW3', 'RAW6') else 1
dtype = '<u2' if kind in ('RAW2', 'RAW6') else 'u1'
count = int(width) * int(height) * channels
pixels = np.frombuffer(raw[12:], dtype, count=count).reshape(int(height), int(width), channels)
expected = np.moveaxis(pixels, 2, 0) if channels == 3 else pixels[:, :, 0]

with fits.open(fits_path, mode='readonly') as hdul:
	hdul.verify('exception')
	header = hdul[0].header
	data = hdul[0].data
	if data.shape != expected.shape:
		sys.exit('shape %s, expected %s' % (data.shape, expected.shape))
	if not np.array_equal(data.astype(np.int64), expected.astype(np.int64)):
		sys.exit('pixels differ')
	if bayer == '-':
		if 'BAYERPAT' in header:
			sys.exit('unexpected BAYERPAT %r' % header['BAYERPAT'])
	elif header.get('BAYERPAT') != bayer:
		sys.exit('BAYERPAT %r, expected %r' % (header.get('BAYERPAT'), bayer))
	for item in sys.argv[4:]:
		key, value = item.split('=', 1)
		if str(header.get(key)) != value:
			sys.exit('%s is %r, expected %r' % (key, header.get(key), value))
print('OK')
