#!/usr/bin/env python3
"""Builds the sky catalogue tables of resources/catalog/ from Debian data packages.

Run by hand when the tables need renewing; the build never runs it. Inputs (defaults
are the Debian paths):
  kstars-data      /usr/share/kstars/OpenNGC.kscat          deep-sky objects (SQLite)
  kstars-data      /usr/share/kstars/namedstars.dat, unnamedstars.dat  stars to mag 8 with
                   HD numbers, positions at epoch J1991.25 with proper motions
  xplanet          /usr/share/xplanet/stars/BSC             Bright Star Catalogue, J2000
  stellarium-data  /usr/share/stellarium/stars/default/cross-id.dat   HIP <-> HD, HR
                   /usr/share/stellarium/stars/default/hip_pm.dat     HIP proper motions
                   /usr/share/stellarium/skycultures/western/star_names.fab  proper names

Outputs, tab-separated UTF-8 text with '#' comment lines:
  dso.tsv    id, type, RA (h), Dec (deg), mag, major ('), minor ('), PA (deg), names
  stars.tsv  HIP, RA (h), Dec (deg), mag, pmRA* (mas/yr), pmDec (mas/yr), name
"""

import argparse
import math
import os
import re
import sqlite3
import struct
import sys

# Type codes of the deep-sky table: index into the library's type names.
DSO_TYPES = [
	"Galaxy", "Open cluster", "Globular cluster", "Nebula", "Planetary nebula",
	"Supernova remnant", "Dark nebula", "Galaxy cluster", "Asterism", "Star",
	"Multiple star", "Unknown", "Quasar", "Radio source", "Supernova",
]

# KStars object types in OpenNGC.kscat -> our type code.
KSTARS_TYPES = {
	8: 0, 3: 1, 4: 2, 5: 3, 6: 4, 7: 5, 15: 6, 14: 7, 13: 8, 0: 9, 1: 9,
	17: 10, 255: 11, 16: 12, 18: 13, 20: 14,
}

DESIGNATION = re.compile(r"^(NGC|IC)\s*0*(\d+)(.*)$")
MESSIER = re.compile(r"^M\s*0*(\d+)$")
DROPPED_NAMES = re.compile(r"^(PGC|UGC|MCG|ESO|CGCG)\b")


def clean(text):
	"""Text fit for one field: no tabs, newlines or surrounding blanks."""
	return re.sub(r"[\t\r\n]+", " ", text or "").strip()


def compact_designation(text):
	"""'NGC 0205' -> 'NGC205', 'IC0080 NED01' -> 'IC80 NED01', 'M 45' -> 'M45'."""
	text = clean(text)
	m = DESIGNATION.match(text)
	if m:
		return m.group(1) + m.group(2) + m.group(3).rstrip()
	m = MESSIER.match(text)
	if m:
		return "M" + m.group(1)
	return text


def dso_names(row_id, short_name, long_name):
	"""Other names of an object: Messier number first, then common names and NGC/IC
	cross identifiers; never the id itself, PGC/UGC-style numbers dropped."""
	names = []
	m = MESSIER.match(clean(short_name))
	if m and "M" + m.group(1) != row_id:
		names.append("M" + m.group(1))
	for part in (long_name or "").split(","):
		part = clean(part)
		if not part or DROPPED_NAMES.match(part):
			continue
		if DESIGNATION.match(part) or MESSIER.match(part):
			part = compact_designation(part)
		if part != row_id and part not in names:
			names.append(part)
	return ", ".join(names)


def dso_sort_key(row_id):
	m = re.match(r"^(NGC|IC|M)(\d+)(.*)$", row_id)
	if not m:
		return (3, 0, row_id)
	return ({"NGC": 0, "IC": 1, "M": 2}[m.group(1)], int(m.group(2)), m.group(3))


def hours(value, decimals):
	"""Hours rounded as written, in 0 <= h < 24."""
	value = round(value % 24.0, decimals)
	return 0.0 if value >= 24.0 else value


def number(value):
	return 0.0 if value is None else float(value)


def read_dso(path):
	db = sqlite3.connect("file:" + path + "?mode=ro", uri=True)
	rows = []
	query = "select type, ra, dec, magnitude, name, long_name, catalog_identifier, major_axis, minor_axis, position_angle from cat"
	for kind, ra, dec, mag, short_name, long_name, ident, major, minor, pa in db.execute(query):
		row_id = compact_designation(ident)
		if not row_id or ra is None or dec is None:
			continue
		code = KSTARS_TYPES.get(kind, 11)
		pa = number(pa) % 360.0
		rows.append((row_id, code, hours(float(ra) / 15.0, 6), float(dec), number(mag), number(major),
			number(minor), pa, dso_names(row_id, short_name, long_name)))
	db.close()
	rows.sort(key=lambda r: dso_sort_key(r[0]))
	return rows


def read_kstars_stars(path):
	"""Records of a KStars star file ("KStars Star Data v1.0", little-endian): a
	124-byte text, "SK", version, the field descriptors (name, size, type, scale),
	the trixel index (id, offset, count) and 32-byte records. Returns dicts with
	RA (h) and Dec (deg) at epoch J1991.25, proper motions (mas/yr), HD and mag."""
	with open(path, "rb") as f:
		data = f.read()
	if len(data) < 129 or data[124:126] != b"SK":
		raise ValueError("%s: not a little-endian KStars star file" % path)
	count = struct.unpack_from("<H", data, 127)[0]
	pos, fields = 129, []
	for _ in range(count):
		name = data[pos:pos + 10].split(b"\0")[0].decode("ascii")
		fields.append((name, data[pos + 10], struct.unpack_from("<i", data, pos + 12)[0]))
		pos += 16
	expected = [("RA", 4), ("Dec", 4), ("dRA", 4), ("dDec", 4), ("parallax", 4), ("HD", 4), ("mag", 2),
		("bv_index", 2), ("spec_type", 2), ("flags", 1), ("unused", 1)]
	if [(n, size) for n, size, _ in fields] != expected:
		raise ValueError("%s: unexpected record fields %s" % (path, fields))
	scale = {n: sc for n, _, sc in fields}
	trixels = struct.unpack_from("<I", data, pos)[0]
	pos += 4
	stars = []
	for t in range(trixels):
		_, offset, records = struct.unpack_from("<III", data, pos + 12 * t)
		if offset + 32 * records > len(data):
			raise ValueError("%s: trixel %d runs past the end" % (path, t))
		for i in range(records):
			ra, dec, pmra, pmdec, _, hd, mag = struct.unpack_from("<iiiiiih", data, offset + 32 * i)
			stars.append({"ra": ra / scale["RA"], "dec": dec / scale["Dec"], "pmra": pmra / scale["dRA"],
				"pmdec": pmdec / scale["dDec"], "hd": hd, "mag": mag / scale["mag"]})
	return stars


def propagate(ra, dec, pmra, pmdec, years):
	"""Carries a position (h, deg) along its proper motion (mas/yr, pmRA*cos(Dec))."""
	a, d = math.radians(ra * 15.0), math.radians(dec)
	p = [math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d)]
	k = math.radians(years / 3600000.0)
	east, north = pmra * k, pmdec * k
	p[0] += -math.sin(a) * east - math.sin(d) * math.cos(a) * north
	p[1] += math.cos(a) * east - math.sin(d) * math.sin(a) * north
	p[2] += math.cos(d) * north
	r = math.sqrt(sum(x * x for x in p))
	return math.degrees(math.atan2(p[1], p[0])) / 15.0 % 24.0, math.degrees(math.asin(p[2] / r))


def separation(ra1, dec1, ra2, dec2):
	"""Angle in arc-seconds."""
	a1, d1, a2, d2 = math.radians(ra1 * 15), math.radians(dec1), math.radians(ra2 * 15), math.radians(dec2)
	c = math.sin(d1) * math.sin(d2) + math.cos(d1) * math.cos(d2) * math.cos(a1 - a2)
	return math.degrees(math.acos(max(-1.0, min(1.0, c)))) * 3600.0


def read_cross_ids(path):
	"""HR -> HIP and HD -> HIP, first HIP listed wins."""
	by_hr, by_hd = {}, {}
	with open(path, encoding="utf-8") as f:
		for line in f:
			if line.startswith("#"):
				continue
			fields = line.rstrip("\n").split("\t")
			if len(fields) < 5 or not fields[0].strip().isdigit():
				continue
			hip = int(fields[0])
			hd, hr = fields[3].strip(), fields[4].strip()
			if hr.isdigit():
				by_hr.setdefault(int(hr), hip)
			if hd.isdigit():
				by_hd.setdefault(int(hd), hip)
	return by_hr, by_hd


def read_proper_motions(path):
	pm = {}
	with open(path, encoding="utf-8") as f:
		for line in f:
			fields = line.split()
			if len(fields) >= 3 and fields[0].isdigit():
				pm[int(fields[0])] = (float(fields[1]), float(fields[2]))
	return pm


def read_star_names(path):
	"""HIP -> the first (main) proper name of the sky culture."""
	names = {}
	pattern = re.compile(r'^\s*(\d+)\|_\("([^"]+)"\)')
	with open(path, encoding="utf-8") as f:
		for line in f:
			m = pattern.match(line)
			if m:
				names.setdefault(int(m.group(1)), clean(m.group(2)))
	return names


BSC_LINE = re.compile(r'^\s*([-+]?\d+\.\d+)\s+(\d+\.\d+)\s+([-+]?\d+\.\d+)\s+"[^"]*"\s+(\d+)\s+(\d+)\s+(\d+)\s*$')


def read_bsc(path, by_hr, by_hd):
	"""HIP -> (RA h, Dec deg, mag) of the Bright Star Catalogue, brightest per HIP."""
	stars = {}
	with open(path, encoding="latin-1") as f:
		for line in f:
			m = BSC_LINE.match(line)
			if not m:
				continue
			dec, ra, mag = float(m.group(1)), float(m.group(2)), float(m.group(3))
			hr, hd = int(m.group(4)), int(m.group(5))
			hip = by_hr.get(hr) or (by_hd.get(hd) if hd else None)
			if hip and 0 < hip < 130000 and (hip not in stars or mag < stars[hip][2]):
				stars[hip] = (ra, dec, mag)
	return stars


def read_kstars(paths, by_hd):
	"""HIP -> (RA h, Dec deg at J2000.0, mag, pmRA, pmDec) of the KStars star files."""
	stars = {}
	for path in paths:
		for s in read_kstars_stars(path):
			hip = by_hd.get(s["hd"]) if s["hd"] > 0 else None
			if not hip or not 0 < hip < 130000 or (hip in stars and stars[hip][2] <= s["mag"]):
				continue
			ra, dec = propagate(s["ra"], s["dec"], s["pmra"], s["pmdec"], 2000.0 - 1991.25)
			stars[hip] = (ra, dec, s["mag"], s["pmra"], s["pmdec"])
	return stars


def read_stars(bsc, kstars, cross_id, pm_path, names_path):
	"""Stars of both sources by HIP: KStars' positions (finer) where it has the star,
	else the BSC's; Hipparcos proper motions where known."""
	by_hr, by_hd = read_cross_ids(cross_id)
	pm = read_proper_motions(pm_path)
	names = read_star_names(names_path)
	bright = read_bsc(bsc, by_hr, by_hd)
	deep = read_kstars(kstars, by_hd)
	offsets = sorted(separation(bright[h][0], bright[h][1], deep[h][0], deep[h][1]) for h in bright if h in deep)
	if offsets:
		median = offsets[len(offsets) // 2]
		print("make_catalog: %d stars in both sources, median offset %.2f\"" % (len(offsets), median))
		if median > 2.0:
			raise ValueError("KStars and BSC positions disagree (median %.2f\")" % median)
	stars = []
	for hip in sorted(set(bright) | set(deep)):
		if hip in deep:
			ra, dec, mag, pmra, pmdec = deep[hip]
		else:
			ra, dec, mag = bright[hip]
			pmra, pmdec = 0.0, 0.0
		pmra, pmdec = pm.get(hip, (pmra, pmdec))
		stars.append((hip, hours(ra, 6), dec, mag, pmra, pmdec, names.get(hip, "")))
	return stars


def write_dso(rows, path):
	with open(path, "w", encoding="utf-8", newline="\n") as f:
		f.write("# Deep-sky objects from OpenNGC (CC BY-SA 4.0), as shipped in KStars' OpenNGC.kscat.\n")
		f.write("# id\ttype\tRA J2000 (h)\tDec J2000 (deg)\tmag (0 = none)\tmajor (')\tminor (')\tPA (deg)\tnames\n")
		f.write("# types: " + ", ".join("%d %s" % (i, t) for i, t in enumerate(DSO_TYPES)) + "\n")
		for r in rows:
			f.write("%s\t%d\t%.6f\t%.5f\t%.2f\t%.2f\t%.2f\t%.0f\t%s\n" % r)


def write_stars(rows, path):
	with open(path, "w", encoding="utf-8", newline="\n") as f:
		f.write("# Stars with Hipparcos numbers from KStars' star files and the Bright Star Catalogue;\n")
		f.write("# proper motions from Hipparcos, names from Stellarium's western sky culture.\n")
		f.write("# HIP\tRA J2000 (h)\tDec J2000 (deg)\tmag\tpmRA*cos(Dec) (mas/yr)\tpmDec (mas/yr)\tname\n")
		for r in rows:
			f.write("%d\t%.6f\t%.5f\t%.2f\t%.2f\t%.2f\t%s\n" % r)


def main(argv):
	here = os.path.dirname(os.path.abspath(__file__))
	parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
	parser.add_argument("--ngc", default="/usr/share/kstars/OpenNGC.kscat")
	parser.add_argument("--bsc", default="/usr/share/xplanet/stars/BSC")
	parser.add_argument("--kstars-stars", nargs="+", default=["/usr/share/kstars/namedstars.dat", "/usr/share/kstars/unnamedstars.dat"])
	parser.add_argument("--cross-id", default="/usr/share/stellarium/stars/default/cross-id.dat")
	parser.add_argument("--proper-motions", default="/usr/share/stellarium/stars/default/hip_pm.dat")
	parser.add_argument("--names", default="/usr/share/stellarium/skycultures/western/star_names.fab")
	parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources", "catalog"))
	args = parser.parse_args(argv)
	for path in [args.ngc, args.bsc, args.cross_id, args.proper_motions, args.names] + args.kstars_stars:
		if not os.path.isfile(path):
			print("make_catalog: missing input %s" % path, file=sys.stderr)
			return 1
	os.makedirs(args.out, exist_ok=True)
	dso = read_dso(args.ngc)
	stars = read_stars(args.bsc, args.kstars_stars, args.cross_id, args.proper_motions, args.names)
	write_dso(dso, os.path.join(args.out, "dso.tsv"))
	write_stars(stars, os.path.join(args.out, "stars.tsv"))
	print("make_catalog: %d deep-sky objects, %d stars" % (len(dso), len(stars)))
	return 0


if __name__ == "__main__":
	sys.exit(main(sys.argv[1:]))
