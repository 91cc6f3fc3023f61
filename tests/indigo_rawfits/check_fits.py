#!/usr/bin/python3
"""Checks FITS files made from INDIGO RAW files with astropy.

Usage: check_fits.py RAW FITS BAYERPAT|- [KEY=VALUE ...]
       check_fits.py --list FILE   (one case a line: NAME RAW FITS BAYERPAT|-, tab-separated)
The raw pixels are decoded here with numpy; astropy's data must equal them
(colour as planes R, G, B). Prints OK or the first difference (with --list,
"NAME: verdict" for each case); exit 0 when all are OK.
"""
import sys
import numpy as np
from astropy.io import fits


def check(raw_path, fits_path, bayer, extras):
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
			return 'shape %s, expected %s' % (data.shape, expected.shape)
		if not np.array_equal(data.astype(np.int64), expected.astype(np.int64)):
			return 'pixels differ'
		if bayer == '-':
			if 'BAYERPAT' in header:
				return 'unexpected BAYERPAT %r' % header['BAYERPAT']
		elif header.get('BAYERPAT') != bayer:
			return 'BAYERPAT %r, expected %r' % (header.get('BAYERPAT'), bayer)
		for item in extras:
			key, value = item.split('=', 1)
			if str(header.get(key)) != value:
				return '%s is %r, expected %r' % (key, header.get(key), value)
	return 'OK'


def verdict(args):
	try:
		return check(args[0], args[1], args[2], args[3:])
	except Exception as e:
		return 'error: %s' % e


if sys.argv[1] == '--list':
	ok = True
	for line in open(sys.argv[2]):
		fields = line.rstrip('\n').split('\t')
		result = verdict(fields[1:])
		ok = ok and result == 'OK'
		print('%s: %s' % (fields[0], result))
	sys.exit(0 if ok else 1)
result = verdict(sys.argv[1:])
print(result)
sys.exit(0 if result == 'OK' else 1)
