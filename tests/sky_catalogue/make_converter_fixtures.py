#!/usr/bin/python3
"""Writes small inputs in the formats of the Debian data packages that the catalogue
converter reads, into the folder given as the only argument."""
import os
import sqlite3
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

# kstars-data's OpenNGC.kscat: table "cat", RA and Dec in degrees, KStars type codes.
db = sqlite3.connect(os.path.join(out, "OpenNGC.kscat"))
db.execute("CREATE TABLE cat(hash, oid, type INT, ra REAL, dec REAL, magnitude REAL, name TEXT, long_name TEXT,"
	" catalog_identifier TEXT, major_axis REAL, minor_axis REAL, position_angle REAL, flux REAL, trixel INT,"
	" res_1, res_2, res_3, res_4, catalog INT)")
rows = [
	(5, 83.81866666666664, -5.389666666666667, 4.0, "M 42", "Great Orion Nebula, Orion Nebula, NGC 1976", "NGC1976", 90.0, 60.0, None),
	(8, 10.684791666666664, 41.26905555555555, 4.36, "M 31", "Andromeda Galaxy, PGC 2557, UGC 454, NGC 224", "NGC0224", 177.83, 69.66, 35.0),
	(4, 6.022333333333333, -72.08144444444444, 5.78, "NGC 104", "47 Tuc Cluster", "NGC0104", 31.8, None, None),
	(8, 2.753666666666666, -12.822861111111111, 15.46, "IC 2", "PGC 778", "IC0002", 0.98, 0.32, 142.0),
	(255, 209.43279166666665, -39.97841666666667, None, "IC 4347", "", "IC4347", None, None, None),
	(8, 20.0, 10.0, 14.0, "IC 80 NED01", "PGC 1, Tab\tName", "IC0080 NED01", 1.0, 0.5, -10.0),
	(3, 56.85, 24.116666666666667, 1.6, "M 45", "Pleiades", "M 45", 110.0, None, None),
	(42, 359.999999, 0.0, None, "NGC 9999", "", "NGC9999", None, None, None),
]
for kind, ra, dec, mag, name, long_name, ident, major, minor, pa in rows:
	db.execute("INSERT INTO cat(type, ra, dec, magnitude, name, long_name, catalog_identifier, major_axis, minor_axis,"
		" position_angle) VALUES (?,?,?,?,?,?,?,?,?,?)", (kind, ra, dec, mag, name, long_name, ident, major, minor, pa))
db.commit()
db.close()

# xplanet's stars/BSC: Dec, RA (h), mag, quoted name, HR, HD, SAO.
with open(os.path.join(out, "BSC"), "w") as f:
	f.write("#    Dec      RA   Mag         Name  BSN     HD    SAO\n")
	f.write('-16.7161  6.7525 -1.46 "  9Alp CMa" 2491  48915 151881\n')
	f.write('-60.8353 14.6600 -0.01 "   Alp1Cen" 5459 128620 252838\n')
	f.write(' 89.2642  2.5302  2.02 "  1Alp UMi"  424   8890    308\n')
	f.write('-44.2906  0.0053  6.29 "          "    1      3      0\n')  # found by HD only
	f.write(' 10.0000  1.0000  5.00 "          " 9999      0      0\n')  # no HIP
	f.write('-60.8356 14.6600  1.33 "   Alp2Cen" 5460 128621      0\n')  # same HIP, fainter
# stellarium-data's cross-id.dat: HIP, component, SAO, HD, HR.
with open(os.path.join(out, "cross-id.dat"), "w") as f:
	f.write("# HIP\t\tSAO\tHD\tHR\n")
	f.write("32349\t\t151881\t48915\t2491\n")
	f.write("71683\t\t252838\t128620\t5459\n")
	f.write("71683\t\t\t128621\t5460\n")
	f.write("11767\t\t308\t8890\t424\n")
	f.write("25\t\t\t3\t\n")
with open(os.path.join(out, "hip_pm.dat"), "w") as f:
	f.write("# Proper motion data\n# HIP\tpmRA(mas/yr)\tpmDE(mas/yr)\n")
	f.write("32349\t-546.01\t-1223.07\n71683\t-3678.19\t481.84\n11767\t44.48\t-11.85\n")
with open(os.path.join(out, "star_names.fab"), "w") as f:
	f.write("# star names by constellation\n")
	f.write(' 32349|_("Sirius") 1,2,6\n 32349|_("Canicula") 37\n')
	f.write(' 71683|_("Rigil Kentaurus") 1,2\n 11767|_("Polaris") 1,2\n')

# kstars-data's star files: header, field descriptors, trixel index, 32-byte records
# (RA h * 1e6, Dec deg * 1e5 at epoch J1991.25, pmRA and pmDec mas/yr * 10, parallax,
# HD, mag * 100, B-V, spectral type, flags, spare).
def kstars_file(path, trixels):
	fields = [("RA", 4, 5, 1000000), ("Dec", 4, 5, 100000), ("dRA", 4, 5, 10), ("dDec", 4, 5, 10),
		("parallax", 4, 5, 10), ("HD", 4, 5, 10), ("mag", 2, 3, 100), ("bv_index", 2, 3, 100),
		("spec_type", 2, 7, 0), ("flags", 1, 0, 0), ("unused", 1, 0, 100)]
	head = b"KStars Star Data v1.0. Test fixture.".ljust(124, b"\0") + b"SK" + bytes([1]) + struct.pack("<H", len(fields))
	for name, size, kind, scale in fields:
		head += name.encode().ljust(10, b"\0") + bytes([size, kind]) + struct.pack("<i", scale)
	head += struct.pack("<I", len(trixels))
	offset = len(head) + 12 * len(trixels) + 5
	index, body = b"", b""
	for t, records in enumerate(trixels):
		index += struct.pack("<III", t, offset + len(body), len(records))
		for ra, dec, pmra, pmdec, hd, mag in records:
			body += struct.pack("<iiiiiihh2sBB", ra, dec, pmra, pmdec, 0, hd, mag, 0, b"A0", 0, 0)
	with open(path, "wb") as f:
		f.write(head + index + b"\0" * 5 + body)


kstars_file(os.path.join(out, "namedstars.dat"), [
	[(6752569, -1671314, -5460, -12231, 48915, -144)],  # Sirius, 8.75 years before J2000
	[],
])
kstars_file(os.path.join(out, "unnamedstars.dat"), [
	[(1000000, 1000000, 0, 0, 500, 750),   # deeper star, HD 500 -> HIP 1000
	 (1000100, 1000000, 0, 0, 500, 790),   # fainter with the same HIP
	 (2000000, 2000000, 0, 0, 0, 700),     # no HD
	 (3000000, 3000000, 0, 0, 777777, 700)],  # HD without HIP
])
with open(os.path.join(out, "cross-id.dat"), "a") as f:
	f.write("1000\t\t\t500\t\n")
