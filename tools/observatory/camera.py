"""Frames and solutions of the simulated observatory, made by the project's
own tools: the star tables (the catalogue's stars and a seeded synthetic patch
of sky), index files made once from the same stars (zel_index_maker), frames
drawn in memory by frame_renderer.cpp (the projection and star model of
zel_render_field, which stays the fallback) and solved by zel_solve. Frames
are FITS; XISF and INDIGO RAW are written here from the same pixels."""

import ctypes
import hashlib
import math
import os
import shutil
import struct
import subprocess
import threading

import numpy

INDEX_SCALES = ("0.5", "1")


class Tools:
    def __init__(self, folder):
        self.folder = folder

    def path(self, name):
        return os.path.join(self.folder, name)

    def run(self, name, args, timeout=600):
        result = subprocess.run([self.path(name)] + [str(a) for a in args], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout)
        return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


class StarField:
    """The star tables and index files of one sky, made once into a folder that
    is named by what made them."""

    def __init__(self, tools, work, catalogue, options):
        ra, dec, radius = options.patch
        key = "sky_%d_%g_%g_%g_%d" % (options.seed, ra, dec, radius, options.patch_stars)
        self.folder = os.path.join(work, key)
        self.table = os.path.join(self.folder, "stars.txt")
        self.index_folder = os.path.join(self.folder, "index")
        self.tables = threading.Event()   # the star table can be rendered
        self.ready = threading.Event()    # the index files are made (or failed)
        self.error = ""
        self.tools, self.catalogue, self.options = tools, catalogue, options
        threading.Thread(target=self.make, daemon=True).start()

    def make(self):
        try:
            os.makedirs(self.folder, exist_ok=True)
            if not os.path.exists(self.table):
                self.make_tables()
            self.tables.set()
            if not os.path.isdir(self.index_folder):
                self.make_index()
        except (OSError, subprocess.SubprocessError, ValueError) as error:
            self.error = str(error)
        self.tables.set()
        self.ready.set()

    # Several servers may share the folder: each file is written under a name of
    # its own and renamed into place; the same seed gives the same files.
    def make_tables(self):
        ra, dec, radius = self.options.patch
        synthetic = os.path.join(self.folder, "synthetic-%d.txt" % os.getpid())
        code, _, err = self.tools.run("zel_synthetic_sky", ["-n", self.options.patch_stars, "-S", self.options.seed,
                                                            "-m", "6,14", "-c", "%g,%g,%g" % (ra * 15, dec, radius), synthetic])
        if code:
            raise OSError("zel_synthetic_sky: " + err.strip())
        stars = read_catalogue(self.catalogue)
        added = []
        with open(synthetic) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3 and not line.startswith("#"):
                    added.append((float(parts[0]), float(parts[1]), float(parts[2])))
        os.remove(synthetic)
        patch = [s for s in stars if separation(s[0], s[1], ra * 15, dec) <= radius] + added
        part = ".part-%d" % os.getpid()
        write_table(os.path.join(self.folder, "index_stars.txt") + part, patch)
        os.replace(os.path.join(self.folder, "index_stars.txt") + part, os.path.join(self.folder, "index_stars.txt"))
        write_table(self.table + part, stars + added)
        os.replace(self.table + part, self.table)

    def make_index(self):
        scratch = self.index_folder + "-%d" % os.getpid()
        os.makedirs(scratch, exist_ok=True)
        args = ["-o", scratch]
        for s in INDEX_SCALES:
            args += ["-s", s]
        code, _, err = self.tools.run("zel_index_maker", args + [os.path.join(self.folder, "index_stars.txt")])
        if code:
            shutil.rmtree(scratch, ignore_errors=True)
            raise OSError("zel_index_maker: " + err.strip())
        try:
            os.rename(scratch, self.index_folder)
        except OSError:
            shutil.rmtree(scratch, ignore_errors=True)
            if not os.path.isdir(self.index_folder):
                raise


def read_catalogue(path):
    """The catalogue layer's star table: RA in hours, Dec and magnitude."""
    stars = []
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            try:
                stars.append((float(parts[1]) * 15.0, float(parts[2]), float(parts[3])))
            except (IndexError, ValueError):
                continue
    return stars


def write_table(path, stars):
    with open(path, "w") as f:
        f.write("# RA Dec magnitude (degrees, J2000)\n")
        for ra, dec, mag in stars:
            f.write("%.7f %.7f %.3f\n" % (ra, dec, mag))


def separation(ra1, dec1, ra2, dec2):
    a, b = math.radians(dec1), math.radians(dec2)
    c = math.sin(a) * math.sin(b) + math.cos(a) * math.cos(b) * math.cos(math.radians(ra1 - ra2))
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


# ---- frames ------------------------------------------------------------------------

class Frame:
    """Rendered pixels (uint16, rows from the top) with their header cards."""

    def __init__(self, pixels, cards):
        self.pixels, self.cards = pixels, cards

    def card(self, key, default=None):
        for k, v in self.cards:
            if k == key:
                return v
        return default


class FastRenderer:
    """The observatory's frame renderer library (frame_renderer.cpp) over the star
    table held in memory; None when the library is not built."""

    def __init__(self, tools, table):
        path = tools.path("libzel_observatory_render.so")
        self.library = ctypes.CDLL(path)
        f = self.library.zel_observatory_render
        d, i = ctypes.c_double, ctypes.c_int
        f.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, i, d, d, d, d, i, i, i, d, d, d, d, i, ctypes.c_ulonglong, ctypes.c_void_p]
        f.restype = i
        stars = numpy.loadtxt(table, comments="#", dtype=numpy.float64, ndmin=2)
        self.ra, self.dec, self.mag = (numpy.ascontiguousarray(stars[:, k]) for k in range(3))

    @staticmethod
    def make(tools, table):
        try:
            return FastRenderer(tools, table)
        except (OSError, ValueError, IndexError):
            return None

    def render(self, ra, dec, angle, scale, parity, width, height, fwhm, background, noise, zero_point, hot, seed):
        pixels = numpy.empty((height, width), dtype=numpy.uint16)
        code = self.library.zel_observatory_render(self.ra.ctypes.data, self.dec.ctypes.data, self.mag.ctypes.data, len(self.ra), ra, dec,
                                                   angle, scale, parity, width, height, fwhm, background, noise, zero_point, hot,
                                                   seed & 0xFFFFFFFFFFFFFFFF, pixels.ctypes.data)
        if code < 0:
            raise OSError("frame renderer: bad field")
        return Frame(pixels, wcs_cards(ra, dec, angle, scale, parity, width, height))


def wcs_cards(ra, dec, angle, scale, parity, width, height):
    """The TAN WCS of a rendered field, as zel_render_field writes it."""
    theta = math.radians(angle) - math.pi if parity >= 0 else math.pi - math.radians(angle)
    s, p = scale / 3600.0, 1.0 if parity >= 0 else -1.0
    number = lambda v: "%.15G" % v      # FITS wants an upper-case exponent
    return [("RADESYS", "ICRS"), ("EQUINOX", number(2000)), ("CTYPE1", "RA---TAN"), ("CTYPE2", "DEC--TAN"), ("CUNIT1", "deg"),
            ("CUNIT2", "deg"), ("CRVAL1", number(ra)), ("CRVAL2", number(dec)), ("CRPIX1", number((width + 1) * 0.5)),
            ("CRPIX2", number((height + 1) * 0.5)), ("CD1_1", number(p * s * math.cos(theta))), ("CD1_2", number(-p * s * math.sin(theta))),
            ("CD2_1", number(-s * math.sin(theta))), ("CD2_2", number(-s * math.cos(theta)))]


def render(tools, table, path, ra, dec, angle, scale, parity, width, height, fwhm, background, noise, zero_point, hot, seed):
    code, _, err = tools.run("zel_render_field", ["-c", "%.8f,%.8f" % (ra, dec), "-r", "%.6f" % angle, "-s", "%.6f" % scale,
                                                  "-p", parity, "-z", "%d,%d" % (width, height), "-f", "%.4f" % fwhm,
                                                  "-b", "%.3f" % background, "-N", "%.3f" % noise, "-Z", "%.3f" % zero_point,
                                                  "-H", hot, "-S", seed, table, path])
    if code:
        raise OSError("zel_render_field: " + err.strip())
    with open(path, "rb") as f:
        data = f.read()
    return read_fits(data)


def read_fits(data):
    """The 16-bit primary image of a FITS file (as zel_render_field writes it)."""
    cards, at = [], 0
    while at + 80 <= len(data):
        card = data[at:at + 80].decode("ascii", "replace")
        at += 80
        key = card[:8].strip()
        if key == "END":
            break
        if card[8:10] == "= ":
            value = card[10:].split("/")[0].strip()
            if value.startswith("'"):
                value = card[10:].strip()[1:].split("'")[0].rstrip()
            cards.append((key, value))
    at = (at + 2879) // 2880 * 2880
    get = dict(cards)
    width, height = int(get["NAXIS1"]), int(get["NAXIS2"])
    raw = numpy.frombuffer(data, dtype=">i2", count=width * height, offset=at).reshape(height, width)
    zero = float(get.get("BZERO", 0))
    pixels = (raw.astype(numpy.int32) + int(zero)).astype(numpy.uint16)
    keep = [(k, v) for k, v in cards if k not in ("SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "BZERO", "BSCALE", "EXTEND")]
    return Frame(pixels, keep)


def crop(frame, left, top, width, height):
    h, w = frame.pixels.shape
    left, top = max(0, min(int(left), w - 1)), max(0, min(int(top), h - 1))
    width, height = max(1, min(int(width), w - left)), max(1, min(int(height), h - top))
    if (left, top, width, height) == (0, 0, w, h):
        return frame
    cards = []
    for k, v in frame.cards:
        if k == "CRPIX1":
            v = "%.10G" % (float(v) - left)
        elif k == "CRPIX2":
            v = "%.10G" % (float(v) - top)
        cards.append((k, v))
    return Frame(frame.pixels[top:top + height, left:left + width].copy(), cards)


def is_number(text_value):
    try:
        float(text_value)
        return text_value.strip() not in ("nan", "inf", "-inf", "+inf")
    except ValueError:
        return False


def fits_card(key, value, comment=""):
    if isinstance(value, bool):
        text = "%20s" % ("T" if value else "F")
    elif isinstance(value, (int, float)):
        text = "%20s" % ("%.12G" % value if isinstance(value, float) else "%d" % value)
    elif isinstance(value, str) and not is_number(value):
        text = "'%-8s'" % value.replace("'", "''")
    else:
        text = "%20s" % value
    card = "%-8s= %s" % (key, text)
    if comment:
        card += " / " + comment
    return card[:80].ljust(80)


def fits_bytes(frame, extra):
    h, w = frame.pixels.shape
    cards = [fits_card("SIMPLE", True), fits_card("BITPIX", 16), fits_card("NAXIS", 2), fits_card("NAXIS1", w),
             fits_card("NAXIS2", h), fits_card("BZERO", 32768), fits_card("BSCALE", 1)]
    cards += [fits_card(k, v) for k, v in frame.cards]
    cards += [fits_card(k, v) for k, v in extra]
    cards.append("END".ljust(80))
    header = "".join(cards).encode("ascii", "replace")
    header += b" " * (-len(header) % 2880)
    data = numpy.ascontiguousarray((frame.pixels ^ numpy.uint16(0x8000)).astype(">u2"))    # minus BZERO, two's complement
    return b"".join((header, memoryview(data).cast("B"), b"\0" * (-data.nbytes % 2880)))


def xisf_bytes(frame, extra):
    h, w = frame.pixels.shape
    data = frame.pixels.astype("<u2").tobytes()
    keywords = "".join("<FITSKeyword name='%s' value='%s' comment=''/>" % (k, str(v).replace("'", "")) for k, v in frame.cards + list(extra))

    def header(offset):
        return ("<?xml version='1.0' encoding='UTF-8'?><xisf version='1.0' xmlns='http://www.pixinsight.com/xisf'>"
                "<Image geometry='%d:%d:1' sampleFormat='UInt16' colorSpace='Gray' location='attachment:%d:%d'>%s</Image></xisf>"
                % (w, h, offset, len(data), keywords)).encode()
    offset = 4096
    while 16 + len(header(offset)) > offset:
        offset *= 2
    text = header(offset)
    out = b"XISF0100" + struct.pack("<II", len(text), 0) + text
    return out + b"\0" * (offset - len(out)) + data


def raw_bytes(frame):
    h, w = frame.pixels.shape
    return b"RAW2" + struct.pack("<ii", w, h) + frame.pixels.astype("<u2").tobytes()


def encode(frame, extra, kind):
    """(bytes, format) of the frame in the chosen container."""
    if kind == "XISF":
        return xisf_bytes(frame, extra), ".xisf"
    if kind == "RAW":
        return raw_bytes(frame), ".raw"
    return fits_bytes(frame, extra), ".fits"


def md5_partial(data):
    return hashlib.md5(data[:4096]).hexdigest()


# ---- solving -----------------------------------------------------------------------

def solve(tools, image_path, index_folder, hints):
    """Solves with zel_solve; returns a dict of the solution or (None, message)."""
    args = []
    if hints.get("RADIUS", 0) > 0 and (hints.get("RA", 0) or hints.get("DEC", 0)):
        args += ["-c", "%.8f,%.8f" % (hints["RA"], hints["DEC"]), "-R", "%g" % hints["RADIUS"]]
    if hints.get("SCALE", 0) > 0:
        args += ["-s", "%g" % (hints["SCALE"] * 3600)]
    if int(hints.get("PARITY", 0)) in (-1, 1):
        args += ["-p", "%d" % int(hints["PARITY"])]
    if hints.get("DOWNSAMPLE", 0) >= 1:
        args += ["-d", "%d" % int(hints["DOWNSAMPLE"])]
    if hints.get("DEPTH", 0) > 0:
        args += ["-D", "%d" % int(hints["DEPTH"])]
    if hints.get("CPULIMIT", 0) > 0:
        args += ["-t", "%d" % int(hints["CPULIMIT"])]
    code, out, err = tools.run("zel_solve", args + [image_path, index_folder])
    if code != 0:
        return None, (out.strip() or err.strip() or "no solution")
    solution = {}
    for pair in out.split():
        key, _, value = pair.partition("=")
        try:
            solution[key] = float(value)
        except ValueError:
            pass
    return solution, "solved"
