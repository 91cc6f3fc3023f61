// HEALPix in the RING numbering: equal-area cells of the sphere for the index
// maker. Angles in single precision, arithmetic in double.
#include "indigo_solver_sky.h"

#include <math.h>

// Row of each base face (in units of nside) and its first column.
static const int face_row[12] = { 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4 };
// With face_row, this table places the 12 base faces. Faces 0-3 sit in row 2 (north), faces 4-7 in
// row 3 (equator) and faces 8-11 in row 4 (south).
static const int face_column[12] = { 1, 3, 5, 7, 0, 2, 4, 6, 1, 3, 5, 7 };

// The estimate comes from double precision and is then corrected in both directions, so the result
// is the exact floor square root even where double rounding is off.
static int64_t isqrt64(int64_t v) {
	int64_t r = (int64_t)sqrt((double)v);
	while (r * r > v)
		r--;
	while ((r + 1) * (r + 1) <= v)
		r++;
	return r;
}

// Pixels run from 0 to 12 nside² - 1. For nside 4, that is 0 to 191.
static bool valid(uint32_t nside, int64_t pixel) {
	return nside >= 1 && nside <= HEALPIX_MAX_NSIDE && pixel >= 0 && pixel < 12 * (int64_t)nside * nside;
}

// Returns the smallest power of two that is at least `wanted`, capped at HEALPIX_MAX_NSIDE. For
// example, a resolution of 0.01 gives wanted = 103, so nside is 128. A non-positive or NaN
// resolution returns the maximum.
uint32_t healpix_nside_for_resolution(double resolution) {
	if (!(resolution > 0))
		return HEALPIX_MAX_NSIDE;
	double wanted = ceil(1.0233267079464885 / resolution);
	uint32_t nside = 1;
	while (nside < HEALPIX_MAX_NSIDE && (double)nside < wanted)
		nside <<= 1;
	return nside;
}

int64_t healpix_ang2pix_ring(uint32_t nside, float ra, float dec) {
	if (nside < 1 || nside > HEALPIX_MAX_NSIDE || !isfinite(ra) || !isfinite(dec))
		return -1;
	int64_t ns = nside;
	// dec is clamped to ±π/2, and ra is wrapped into [0, 2π) and then scaled so that tt counts
	// quarter turns in [0, 4).
	double lat = dec > M_PI_2 ? M_PI_2 : (dec < -M_PI_2 ? -M_PI_2 : (double)dec);
	double z = sin(lat);
	double za = fabs(z);
	double tt = fmod((double)ra, 2 * M_PI);
	if (tt < 0)
		tt += 2 * M_PI;
	tt *= M_2_PI;    // 0 .. 4
	// Rounding can make tt exactly 4, which is the same direction as 0.
	if (tt >= 4)
		tt = 0;
	// In the equatorial belt (|z| ≤ 2/3), each ring holds 4 nside pixels, after the 2 nside (nside
	// - 1) pixels of the north cap.
	if (za <= 2.0 / 3.0) {
		double t1 = ns * (0.5 + tt);
		double t2 = ns * z * 0.75;
		int64_t jp = (int64_t)(t1 - t2);
		int64_t jm = (int64_t)(t1 + t2);
		int64_t ring = ns + 1 + jp - jm;    // 1 .. 2 nside + 1
		// Rings are offset by half a pixel on alternate rows.
		int64_t shift = 1 - (ring & 1);
		int64_t ip = (jp + jm - ns + shift + 1) / 2;
		ip %= 4 * ns;
		return 2 * ns * (ns - 1) + (ring - 1) * 4 * ns + ip;
	}
	// In the caps, tp is the position within the quadrant, and tmp measures the distance from the
	// pole in rings.
	double tp = tt - (int64_t)tt;
	double tmp;
	// Close to the pole, 1 - za loses precision, so cos(lat) is used instead.
	if (za < 0.99)
		tmp = ns * sqrt(3 * (1 - za));
	else
		tmp = ns * cos(lat) / sqrt((1 + za) / 3);    // sin theta near the poles
	int64_t jp = (int64_t)(tp * tmp);
	int64_t jm = (int64_t)((1 - tp) * tmp);
	int64_t ring = jp + jm + 1;    // counted from the nearer pole
	int64_t ip = (int64_t)(tt * ring);
	ip %= 4 * ring;
	// North-cap pixels count from 0. South-cap pixels count back from the end. With nside 1 and
	// ring 1, the north cap gives pixels 0 to 3.
	if (z > 0)
		return 2 * ring * (ring - 1) + ip;
	return 12 * ns * ns - 2 * ring * (ring + 1) + ip;
}

// Returns the centre of a pixel from the same three ranges: north cap, belt and south cap.
// atan2(z, sin θ) keeps dec accurate near the poles. ra is in [0, 2π).
bool healpix_pix2ang_ring(uint32_t nside, int64_t pixel, float *ra, float *dec) {
	if (!valid(nside, pixel))
		return false;
	int64_t ns = nside;
	int64_t ncap = 2 * ns * (ns - 1);
	int64_t npix = 12 * ns * ns;
	double z, sin_theta, phi;
	if (pixel < ncap) {
		// This inverts 2 r (r - 1) ≤ pixel. For nside 2 and pixel 3: isqrt(7) = 2, so ring = 1 and
		// iphi = 4, which gives phi = 3.5 · π/2 = 1.75π.
		int64_t ring = (1 + isqrt64(1 + 2 * pixel)) >> 1;
		int64_t iphi = pixel + 1 - 2 * ring * (ring - 1);
		double t = (double)(ring * ring) * 4.0 / (double)npix;
		z = 1 - t;
		sin_theta = sqrt(t * (2 - t));
		phi = (iphi - 0.5) * M_PI_2 / ring;
	} else if (pixel < npix - ncap) {
		int64_t ip = pixel - ncap;
		int64_t t = ip / (4 * ns);
		int64_t ring = t + ns;
		int64_t iphi = ip - t * 4 * ns + 1;
		// A ring where ring + nside is odd starts a whole pixel in. Otherwise it starts half a
		// pixel in.
		double odd = ((ring + ns) & 1) ? 1 : 0.5;
		z = (2 * ns - ring) * 2.0 / (3.0 * ns);
		sin_theta = sqrt((1 - z) * (1 + z));
		phi = (iphi - odd) * M_PI_2 / ns;
	} else {
		int64_t ip = npix - pixel;
		int64_t ring = (1 + isqrt64(2 * ip - 1)) >> 1;
		int64_t iphi = 4 * ring + 1 - (ip - 2 * ring * (ring - 1));
		double t = (double)(ring * ring) * 4.0 / (double)npix;
		z = t - 1;
		sin_theta = sqrt(t * (2 - t));
		phi = (iphi - 0.5) * M_PI_2 / ring;
	}
	*ra = (float)phi;
	*dec = (float)atan2(z, sin_theta);
	return true;
}

// Converts face coordinates to a RING index, or returns -1 for bad input. jr is the ring number
// counted from the north pole, from 1 to 4 nside - 1.
int64_t healpix_xyf2ring(uint32_t nside, int ix, int iy, int face) {
	if (nside < 1 || nside > HEALPIX_MAX_NSIDE || face < 0 || face > 11 || ix < 0 || iy < 0 || ix >= (int64_t)nside || iy >= (int64_t)nside)
		return -1;
	int64_t ns = nside;
	int64_t nl4 = 4 * ns;
	int64_t npix = 12 * ns * ns;
	int64_t jr = face_row[face] * ns - ix - iy - 1;
	int64_t nr, before, shift;
	// jr below nside is the north cap and above 3 nside is the south cap. Between them is the
	// belt, where alternate rings carry a half-pixel shift.
	if (jr < ns) {
		nr = jr;
		before = 2 * nr * (nr - 1);
		shift = 0;
	} else if (jr > 3 * ns) {
		nr = nl4 - jr;
		before = npix - 2 * (nr + 1) * nr;
		shift = 0;
	} else {
		nr = ns;
		before = 2 * ns * (ns - 1) + (jr - ns) * nl4;
		shift = (jr - ns) & 1;
	}
	int64_t jp = (face_column[face] * nr + ix - iy + 1 + shift) / 2;
	// Wraps jp into 1 .. 4 nside around the ring's start at phi = 0.
	if (jp > nl4)
		jp -= nl4;
	else if (jp < 1)
		jp += nl4;
	return before + jp - 1;
}

// This is the inverse of healpix_xyf2ring. It finds the ring and the position within it, picks the
// face, and then recovers ix and iy.
bool healpix_ring2xyf(uint32_t nside, int64_t pixel, int *ix, int *iy, int *face) {
	if (!valid(nside, pixel))
		return false;
	int64_t ns = nside;
	int64_t ncap = 2 * ns * (ns - 1);
	int64_t npix = 12 * ns * ns;
	int64_t ring, iphi, shift, nr;
	int f;
	if (pixel < ncap) {
		ring = (1 + isqrt64(1 + 2 * pixel)) >> 1;
		iphi = pixel + 1 - 2 * ring * (ring - 1);
		shift = 0;
		nr = ring;
		f = (int)((iphi - 1) / nr);
	} else if (pixel < npix - ncap) {
		int64_t ip = pixel - ncap;
		int64_t t = ip / (4 * ns);
		ring = t + ns;
		iphi = ip - t * 4 * ns + 1;
		shift = (ring + ns) & 1;
		nr = ns;
		int64_t ire = t + 1;
		int64_t irm = 2 * ns + 2 - ire;
		int64_t ifm = (iphi - ire / 2 + ns - 1) / ns;
		int64_t ifp = (iphi - irm / 2 + ns - 1) / ns;
		// The belt face comes from two diagonal indices. If they are equal, the face is equatorial
		// (4-7). Otherwise the smaller one picks a north face (0-3), or 8 plus the other picks a
		// south face (8-11).
		f = (int)(ifp == ifm ? (ifp | 4) : (ifp < ifm ? ifp : ifm + 8));
	} else {
		int64_t ip = npix - pixel;
		ring = (1 + isqrt64(2 * ip - 1)) >> 1;
		iphi = 4 * ring + 1 - (ip - 2 * ring * (ring - 1));
		shift = 0;
		nr = ring;
		// The south-cap ring is renumbered from the north pole so that the face_row arithmetic
		// below applies.
		ring = 4 * ns - ring;
		f = 8 + (int)((iphi - 1) / nr);
	}
	int64_t irt = ring - face_row[f] * ns + 1;
	int64_t ipt = 2 * iphi - face_column[f] * nr - shift - 1;
	// This wraps ipt for faces that straddle phi = 0.
	if (ipt >= 2 * ns)
		ipt -= 8 * ns;
	*ix = (int)((ipt - irt) >> 1);
	*iy = (int)((-ipt - irt) >> 1);
	*face = f;
	return true;
}

// Fills out[] with neighbours in the order shown below. At a face corner where only 7 neighbours
// exist, the missing one is -1. An invalid pixel returns false and leaves out[] unwritten.
bool healpix_neighbours_ring(uint32_t nside, int64_t pixel, int64_t out[8]) {
	// Offsets in the order SW, W, NW, N, NE, E, SE, S.
	static const int x_offset[8] = { -1, -1, 0, 1, 1, 1, 0, -1 };
	static const int y_offset[8] = { 0, 1, 1, 1, 0, -1, -1, -1 };
	// Face across each edge or corner (index 3 * dy + dx + 4 with dx, dy in -1..1); -1 = none.
	static const int face_across[9][12] = {
		{ 8, 9, 10, 11, -1, -1, -1, -1, 10, 11, 8, 9 },
		{ 5, 6, 7, 4, 8, 9, 10, 11, 9, 10, 11, 8 },
		{ -1, -1, -1, -1, 5, 6, 7, 4, -1, -1, -1, -1 },
		{ 4, 5, 6, 7, 11, 8, 9, 10, 11, 8, 9, 10 },
		{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },
		{ 1, 2, 3, 0, 0, 1, 2, 3, 5, 6, 7, 4 },
		{ -1, -1, -1, -1, 7, 4, 5, 6, -1, -1, -1, -1 },
		{ 3, 0, 1, 2, 3, 0, 1, 2, 4, 5, 6, 7 },
		{ 2, 3, 0, 1, -1, -1, -1, -1, 0, 1, 2, 3 } };
	// Axis flips and swap when crossing, by face row: bit 1 flip x, 2 flip y, 4 swap.
	static const int crossing[9][3] = {
		{ 0, 0, 3 }, { 0, 0, 6 }, { 0, 0, 0 }, { 0, 0, 5 }, { 0, 0, 0 },
		{ 5, 0, 0 }, { 0, 0, 0 }, { 6, 0, 0 }, { 3, 0, 0 } };
	int ix, iy, face;
	if (!healpix_ring2xyf(nside, pixel, &ix, &iy, &face))
		return false;
	int ns = (int)nside;
	for (int i = 0; i < 8; i++) {
		int x = ix + x_offset[i];
		int y = iy + y_offset[i];
		// across starts at 4, the same face. It is moved by ±1 for x and by ±3 for y when the step
		// leaves the face.
		int across = 4;
		if (x < 0) {
			x += ns;
			across -= 1;
		} else if (x >= ns) {
			x -= ns;
			across += 1;
		}
		if (y < 0) {
			y += ns;
			across -= 3;
		} else if (y >= ns) {
			y -= ns;
			across += 3;
		}
		int f = face_across[across][face];
		if (f < 0) {
			out[i] = -1;
			continue;
		}
		// face >> 2 is the face row: 0 north, 1 belt, 2 south.
		int bits = crossing[across][face >> 2];
		if (bits & 1)
			x = ns - x - 1;
		if (bits & 2)
			y = ns - y - 1;
		if (bits & 4) {
			int t = x;
			x = y;
			y = t;
		}
		// Coordinates are back in 0 .. nside - 1 on face f here.
		out[i] = healpix_xyf2ring(nside, x, y, f);
	}
	return true;
}
