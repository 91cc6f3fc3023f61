#!/usr/bin/env python3
"""Builds the sky catalogue tables of resources/catalog/ from Debian data packages.

Run by hand when the tables need renewing; the build never runs it. Inputs (defaults
are the Debian paths):
  kstars-data      /usr/share/kstars/OpenNGC.kscat          deep-sky objects (SQLite)
  xplanet          /usr/share/xplanet/stars/BSC             Bright Star Catalogue, J2000
  stellarium-data  /usr/share/stellarium/stars/default/cross-id.dat   HIP <-> HD, HR
                   /usr/share/stellarium/stars/default/hip_pm.dat     HIP proper motions
                   /usr/share/stellarium/skycultures/western/star_names.fab  proper names

Outputs, tab-separated UTF-8 text with '#' comment lines:
  dso.tsv    id, type, RA (h), Dec (deg), mag, major ('), minor ('), PA (deg), names
  stars.tsv  HIP, RA (h), Dec (deg), mag, pmRA* (mas/yr), pmDec (mas/yr), name
"""

import argparse
import os
import re
import sqlite3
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


def read_stars(bsc, cross_id, pm_path, names_path):
	by_hr, by_hd = read_cross_ids(cross_id)
	pm = read_proper_motions(pm_path)
	names = read_star_names(names_path)
	stars = {}
	with open(bsc, encoding="latin-1") as f:
		for line in f:
			m = BSC_LINE.match(line)
			if not m:
				continue
			dec, ra, mag = float(m.group(1)), float(m.group(2)), float(m.group(3))
			hr, hd = int(m.group(4)), int(m.group(5))
			hip = by_hr.get(hr) or (by_hd.get(hd) if hd else None)
			if not hip or not 0 < hip < 130000:
				continue
			if hip in stars and stars[hip][3] <= mag:
				continue
			pmra, pmdec = pm.get(hip, (0.0, 0.0))
			stars[hip] = (hip, hours(ra, 4), dec, mag, pmra, pmdec, names.get(hip, ""))
	return [stars[hip] for hip in sorted(stars)]


def write_dso(rows, path):
	with open(path, "w", encoding="utf-8", newline="\n") as f:
		f.write("# Deep-sky objects from OpenNGC (CC BY-SA 4.0), as shipped in KStars' OpenNGC.kscat.\n")
		f.write("# id\ttype\tRA J2000 (h)\tDec J2000 (deg)\tmag (0 = none)\tmajor (')\tminor (')\tPA (deg)\tnames\n")
		f.write("# types: " + ", ".join("%d %s" % (i, t) for i, t in enumerate(DSO_TYPES)) + "\n")
		for r in rows:
			f.write("%s\t%d\t%.6f\t%.5f\t%.2f\t%.2f\t%.2f\t%.0f\t%s\n" % r)


def write_stars(rows, path):
	with open(path, "w", encoding="utf-8", newline="\n") as f:
		f.write("# Bright Star Catalogue stars with Hipparcos numbers; proper motions from Hipparcos,\n")
		f.write("# names from Stellarium's western sky culture.\n")
		f.write("# HIP\tRA J2000 (h)\tDec J2000 (deg)\tmag\tpmRA*cos(Dec) (mas/yr)\tpmDec (mas/yr)\tname\n")
		for r in rows:
			f.write("%d\t%.4f\t%.4f\t%.2f\t%.2f\t%.2f\t%s\n" % r)


def main(argv):
	here = os.path.dirname(os.path.abspath(__file__))
	parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
	parser.add_argument("--ngc", default="/usr/share/kstars/OpenNGC.kscat")
	parser.add_argument("--bsc", default="/usr/share/xplanet/stars/BSC")
	parser.add_argument("--cross-id", default="/usr/share/stellarium/stars/default/cross-id.dat")
	parser.add_argument("--proper-motions", default="/usr/share/stellarium/stars/default/hip_pm.dat")
	parser.add_argument("--names", default="/usr/share/stellarium/skycultures/western/star_names.fab")
	parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources", "catalog"))
	args = parser.parse_args(argv)
	for path in (args.ngc, args.bsc, args.cross_id, args.proper_motions, args.names):
		if not os.path.isfile(path):
			print("make_catalog: missing input %s" % path, file=sys.stderr)
			return 1
	os.makedirs(args.out, exist_ok=True)
	dso = read_dso(args.ngc)
	stars = read_stars(args.bsc, args.cross_id, args.proper_motions, args.names)
	write_dso(dso, os.path.join(args.out, "dso.tsv"))
	write_stars(stars, os.path.join(args.out, "stars.tsv"))
	print("make_catalog: %d deep-sky objects, %d stars" % (len(dso), len(stars)))
	return 0


if __name__ == "__main__":
	sys.exit(main(sys.argv[1:]))
