// Bilinear debayering of 8-, 16-, 32-bit and float mosaics, split over row bands:
// interior rows in SSE2 blocks, the border pixel by pixel.
#include "debayer.h"

#include <emmintrin.h>
#include <math.h>
#include <stddef.h>
#include <type_traits>
#include <vector>

#include "utils.h"
#include "work_pool.h"

// Site kinds (cfa_offsets XOR (x & 1) << 4 | (y & 1)).
enum { SITE_RED = 0, SITE_BLUE = 17, SITE_GREEN_RED_COLUMN = 1, SITE_GREEN_RED_ROW = 16 };

// ---- means ------------------------------------------------------------------

// Running sum of up to four neighbours: exact for integers, single precision
// in the given order for floats.
template <typename T> struct Sum {
	using acc_t = typename std::conditional<std::is_floating_point<T>::value, float, uint64_t>::type;
	acc_t sum = 0;
	int count = 0;
	inline void add(T v) { sum += v; count++; }
	inline T mean() const {
		if (count == 0)
			return 0;   // the mosaic has no sample of this colour near the pixel
		if constexpr (std::is_floating_point<T>::value) {
			switch (count) {
				case 1: return (T)sum;
				case 2: return (T)(sum * 0.5f);
				case 3: return (T)(sum / 3.0f);
				default: return (T)(sum * 0.25f);
			}
		}
		return (T)(sum / (acc_t)count);
	}
};

// Neighbour sets of pixel (x, y), only those inside the image.
template <typename T> struct Neighbours {
	const T *p;
	int width;
	bool left, right, above, below;
	inline T at(int dx, int dy) const { return p[(ptrdiff_t)dy * width + dx]; }
	T sides() const {
		Sum<T> s;
		if (left) s.add(at(-1, 0));
		if (right) s.add(at(1, 0));
		if (below) s.add(at(0, 1));
		if (above) s.add(at(0, -1));
		return s.mean();
	}
	T diagonals() const {
		Sum<T> s;
		if (above && left) s.add(at(-1, -1));
		if (above && right) s.add(at(1, -1));
		if (below && left) s.add(at(-1, 1));
		if (below && right) s.add(at(1, 1));
		return s.mean();
	}
	T vertical() const {
		Sum<T> s;
		if (above) s.add(at(0, -1));
		if (below) s.add(at(0, 1));
		return s.mean();
	}
	T horizontal() const {
		Sum<T> s;
		if (left) s.add(at(-1, 0));
		if (right) s.add(at(1, 0));
		return s.mean();
	}
};

// Writes R, G, B of one pixel from the neighbours that lie inside the image.
template <typename T> static void debayer_pixel(const T *input, int width, int height, int cfa, int x, int y, T *out) {
	Neighbours<T> n { input + (size_t)y * width + x, width, x > 0, x < width - 1, y > 0, y < height - 1 };
	T own = n.p[0];
	switch (cfa ^ ((x & 1) << 4 | (y & 1))) {
		case SITE_RED: out[0] = own; out[1] = n.sides(); out[2] = n.diagonals(); break;
		case SITE_BLUE: out[0] = n.diagonals(); out[1] = n.sides(); out[2] = own; break;
		case SITE_GREEN_RED_COLUMN: out[0] = n.vertical(); out[1] = own; out[2] = n.horizontal(); break;
		default: out[0] = n.horizontal(); out[1] = own; out[2] = n.vertical(); break;
	}
}

// ---- interior: scalar pixels -----------------------------------------------

template <typename T> struct Wide { using type = uint32_t; };
template <> struct Wide<uint32_t> { using type = uint64_t; };
template <> struct Wide<float> { using type = float; };

template <typename T> static inline T mean2(T a, T b) {
	if constexpr (std::is_floating_point<T>::value)
		return (T)((a + b) * 0.5f);
	else
		return (T)(((typename Wide<T>::type)a + b) >> 1);
}

template <typename T> static inline T mean4(T a, T b, T c, T d) {
	if constexpr (std::is_floating_point<T>::value)
		return (T)((((a + b) + c) + d) * 0.25f);
	else
		return (T)(((typename Wide<T>::type)a + b + c + d) >> 2);
}

// One interior pixel of a known kind; a, c, b are the rows above, current, below.
template <typename T, int K> static inline void interior_pixel(const T *a, const T *c, const T *b, int x, T *out) {
	if (K == SITE_RED || K == SITE_BLUE) {
		T side = mean4(c[x - 1], c[x + 1], b[x], a[x]);
		T diag = mean4(a[x - 1], a[x + 1], b[x - 1], b[x + 1]);
		out[0] = K == SITE_RED ? c[x] : diag;
		out[1] = side;
		out[2] = K == SITE_RED ? diag : c[x];
	} else {
		T vert = mean2(a[x], b[x]);
		T horiz = mean2(c[x - 1], c[x + 1]);
		out[0] = K == SITE_GREEN_RED_COLUMN ? vert : horiz;
		out[1] = c[x];
		out[2] = K == SITE_GREEN_RED_COLUMN ? horiz : vert;
	}
}

// ---- interior: SSE2 blocks --------------------------------------------------

static inline __m128i load(const void *p) { return _mm_loadu_si128((const __m128i *)p); }

// The nine samples around a block of pixels, one vector each.
struct Taps {
	__m128i ul, up, ur, left, own, right, dl, down, dr;
};

// Writes R0 G0 B0 R1 G1 B1 ... of three vectors of four 32-bit lanes; Stream
// bypasses the cache and needs a 16-byte aligned out.
template <bool Stream> static inline void store_interleaved(void *out, __m128i r, __m128i g, __m128i b) {
	__m128 R = _mm_castsi128_ps(r), G = _mm_castsi128_ps(g), B = _mm_castsi128_ps(b);
	__m128 rg_lo = _mm_unpacklo_ps(R, G), rg_hi = _mm_unpackhi_ps(R, G);      // R0 G0 R1 G1, R2 G2 R3 G3
	__m128 t0 = _mm_shuffle_ps(B, rg_lo, _MM_SHUFFLE(2, 2, 0, 0));            // B0 B0 R1 R1
	__m128 t1 = _mm_shuffle_ps(rg_lo, B, _MM_SHUFFLE(1, 1, 3, 3));            // G1 G1 B1 B1
	__m128 t2 = _mm_shuffle_ps(B, rg_hi, _MM_SHUFFLE(2, 2, 2, 2));            // B2 B2 R3 R3
	__m128 t3 = _mm_shuffle_ps(rg_hi, B, _MM_SHUFFLE(3, 3, 3, 3));            // G3 G3 B3 B3
	__m128 o0 = _mm_shuffle_ps(rg_lo, t0, _MM_SHUFFLE(2, 0, 1, 0));   // R0 G0 B0 R1
	__m128 o1 = _mm_shuffle_ps(t1, rg_hi, _MM_SHUFFLE(1, 0, 2, 0));   // G1 B1 R2 G2
	__m128 o2 = _mm_shuffle_ps(t2, t3, _MM_SHUFFLE(2, 0, 2, 0));      // B2 R3 G3 B3
	float *o = (float *)out;
	if (Stream) {
		_mm_stream_ps(o, o0);
		_mm_stream_ps(o + 4, o1);
		_mm_stream_ps(o + 8, o2);
	} else {
		_mm_storeu_ps(o, o0);
		_mm_storeu_ps(o + 4, o1);
		_mm_storeu_ps(o + 8, o2);
	}
}

// R, G, B of a site kind from its taps, given the two means of the element type.
template <int K, typename Ops> static inline void site_rgb(const Taps &t, __m128i rgb[3]) {
	if (K == SITE_RED || K == SITE_BLUE) {
		__m128i side = Ops::mean4(t.left, t.right, t.down, t.up);
		__m128i diag = Ops::mean4(t.ul, t.ur, t.dl, t.dr);
		rgb[0] = K == SITE_RED ? t.own : diag;
		rgb[1] = side;
		rgb[2] = K == SITE_RED ? diag : t.own;
	} else {
		__m128i vert = Ops::mean2(t.up, t.down);
		__m128i horiz = Ops::mean2(t.left, t.right);
		rgb[0] = K == SITE_GREEN_RED_COLUMN ? vert : horiz;
		rgb[1] = t.own;
		rgb[2] = K == SITE_GREEN_RED_COLUMN ? horiz : vert;
	}
}

// Means of samples widened to 32-bit lanes (8- and 16-bit mosaics): exact sums.
struct WideOps {
	static inline __m128i mean2(__m128i a, __m128i b) { return _mm_srli_epi32(_mm_add_epi32(a, b), 1); }
	static inline __m128i mean4(__m128i a, __m128i b, __m128i c, __m128i d) {
		return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(a, b), _mm_add_epi32(c, d)), 2);
	}
};

// Means of 32-bit samples without overflow: the quotients of the parts, then of the remainders.
struct U32Ops {
	static inline __m128i mean2(__m128i a, __m128i b) {
		__m128i both_odd = _mm_and_si128(_mm_and_si128(a, b), _mm_set1_epi32(1));
		return _mm_add_epi32(_mm_add_epi32(_mm_srli_epi32(a, 1), _mm_srli_epi32(b, 1)), both_odd);
	}
	static inline __m128i mean4(__m128i a, __m128i b, __m128i c, __m128i d) {
		const __m128i three = _mm_set1_epi32(3);
		__m128i quarters = _mm_add_epi32(_mm_add_epi32(_mm_srli_epi32(a, 2), _mm_srli_epi32(b, 2)),
			_mm_add_epi32(_mm_srli_epi32(c, 2), _mm_srli_epi32(d, 2)));
		__m128i rest = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(a, three), _mm_and_si128(b, three)),
			_mm_add_epi32(_mm_and_si128(c, three), _mm_and_si128(d, three)));
		return _mm_add_epi32(quarters, _mm_srli_epi32(rest, 2));
	}
};

// Single-precision means, summed in the same order as the scalar pixels.
struct FloatOps {
	static inline __m128i mean2(__m128i a, __m128i b) {
		return _mm_castps_si128(_mm_mul_ps(_mm_add_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b)), _mm_set1_ps(0.5f)));
	}
	static inline __m128i mean4(__m128i a, __m128i b, __m128i c, __m128i d) {
		__m128 s = _mm_add_ps(_mm_add_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b)), _mm_castsi128_ps(c));
		return _mm_castps_si128(_mm_mul_ps(_mm_add_ps(s, _mm_castsi128_ps(d)), _mm_set1_ps(0.25f)));
	}
};

// Sample k of every 32-bit lane holding 4 / sizeof(T) samples, widened.
template <typename T, int k> static inline __m128i lane_part(__m128i v) {
	const int bits = 8 * sizeof(T);
	__m128i shifted = k ? _mm_srli_epi32(v, bits * k) : v;
	return (k + 1) * bits == 32 ? shifted : _mm_and_si128(shifted, _mm_set1_epi32((1 << bits) - 1));
}

// Taps of phase k: the pixels x0 + k, x0 + k + P, ... of a block starting at x0.
template <typename T, int k> static inline Taps taps_of(const __m128i v[3][3]) {
	return Taps { lane_part<T, k>(v[0][0]), lane_part<T, k>(v[0][1]), lane_part<T, k>(v[0][2]),
		lane_part<T, k>(v[1][0]), lane_part<T, k>(v[1][1]), lane_part<T, k>(v[1][2]),
		lane_part<T, k>(v[2][0]), lane_part<T, k>(v[2][1]), lane_part<T, k>(v[2][2]) };
}

// Phase k's R, G, B, packed into the 32-bit output units u: output sample e of
// a lane's group goes to unit e / P at position e % P.
template <typename T, int k, int K0, int K1> static inline void pack_phase(const __m128i v[3][3], __m128i u[3]) {
	const int P = 4 / sizeof(T), bits = 8 * sizeof(T);
	__m128i rgb[3];
	site_rgb<(k & 1) ? K1 : K0, WideOps>(taps_of<T, k>(v), rgb);
	for (int ch = 0; ch < 3; ch++) {
		int e = 3 * k + ch;
		u[e / P] = _mm_or_si128(u[e / P], _mm_slli_epi32(rgb[ch], bits * (e % P)));
	}
}

// 8- and 16-bit interior columns from x on, 16 / sizeof(T) pixels a step; K0
// is the kind of column x, K1 of column x + 1. Returns the first column left.
template <typename T, int K0, int K1, bool Stream> static int packed_block_row(const T *a, const T *c, const T *b, int width, int x, T *out) {
	const int L = 16 / sizeof(T);
	for (; x + L <= width - 1; x += L) {
		_mm_prefetch((const char *)(b + x) + 512, _MM_HINT_T0);
		const __m128i v[3][3] = {
			{ load(a + x - 1), load(a + x), load(a + x + 1) },
			{ load(c + x - 1), load(c + x), load(c + x + 1) },
			{ load(b + x - 1), load(b + x), load(b + x + 1) } };
		__m128i u[3] = { _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128() };
		pack_phase<T, 0, K0, K1>(v, u);
		pack_phase<T, 1, K0, K1>(v, u);
		if (sizeof(T) == 1) {
			pack_phase<T, 2, K0, K1>(v, u);
			pack_phase<T, 3, K0, K1>(v, u);
		}
		store_interleaved<Stream>(out + 3 * x, u[0], u[1], u[2]);
	}
	return x;
}

// 32-bit and float interior columns from x on, four pixels a step: lanes 0 and
// 2 are of kind K0, lanes 1 and 3 of kind K1.
template <typename T, int K0, int K1, bool Stream> static int single_block_row(const T *a, const T *c, const T *b, int width, int x, T *out) {
	using Ops = typename std::conditional<std::is_floating_point<T>::value, FloatOps, U32Ops>::type;
	const __m128i odd_lanes = _mm_set_epi32(-1, 0, -1, 0);
	for (; x + 4 <= width - 1; x += 4) {
		_mm_prefetch((const char *)(b + x) + 512, _MM_HINT_T0);
		Taps t { load(a + x - 1), load(a + x), load(a + x + 1), load(c + x - 1), load(c + x), load(c + x + 1),
			load(b + x - 1), load(b + x), load(b + x + 1) };
		__m128i first[3], second[3], rgb[3];
		site_rgb<K0, Ops>(t, first);
		site_rgb<K1, Ops>(t, second);
		for (int ch = 0; ch < 3; ch++)
			rgb[ch] = _mm_or_si128(_mm_andnot_si128(odd_lanes, first[ch]), _mm_and_si128(odd_lanes, second[ch]));
		store_interleaved<Stream>(out + 3 * x, rgb[0], rgb[1], rgb[2]);
	}
	return x;
}

// Vector blocks from column x on; K0 is the kind of column x. Returns the first column left.
template <typename T, int K0, int K1, bool Stream> static inline int block_row(const T *a, const T *c, const T *b, int width, int x, T *out) {
	if constexpr (sizeof(T) < 4)
		return packed_block_row<T, K0, K1, Stream>(a, c, b, width, x, out);
	else
		return single_block_row<T, K0, K1, Stream>(a, c, b, width, x, out);
}

template <typename T, int KE, int KO> static inline void scalar_interior(const T *a, const T *c, const T *b, int x, T *out) {
	if (x & 1)
		interior_pixel<T, KO>(a, c, b, x, out + 3 * x);
	else
		interior_pixel<T, KE>(a, c, b, x, out + 3 * x);
}

// Columns 1 .. width-2 of an interior row; KE is the kind of even, KO of odd
// columns. Streaming rows first reach a 16-byte aligned output pixel one pixel at a time.
template <typename T, int KE, int KO> static void interior_row(const T *input, int width, int y, T *output, bool stream) {
	const T *c = input + (size_t)y * width, *a = c - width, *b = c + width;
	T *out = output + (size_t)y * width * 3;
	int x = 1;
	if (stream) {
		for (; x < width - 1 && x <= 16 && ((uintptr_t)(out + 3 * x) & 15) != 0; x++)
			scalar_interior<T, KE, KO>(a, c, b, x, out);
		stream = ((uintptr_t)(out + 3 * x) & 15) == 0;
	}
	if (stream)
		x = x & 1 ? block_row<T, KO, KE, true>(a, c, b, width, x, out) : block_row<T, KE, KO, true>(a, c, b, width, x, out);
	else
		x = x & 1 ? block_row<T, KO, KE, false>(a, c, b, width, x, out) : block_row<T, KE, KO, false>(a, c, b, width, x, out);
	for (; x < width - 1; x++)
		scalar_interior<T, KE, KO>(a, c, b, x, out);
}

// Large frames are written past the cache: they outgrow it, and streaming
// saves reading every output line before it is written.
template <typename T> void debayer_rows(const T *input, int width, int height, int cfa, T *output, int first, int last) {
	bool stream = (int64_t)width * height > DEBAYER_SINGLE_THREAD_PIXELS;
	for (int y = first; y < last; y++) {
		T *row = output + (size_t)y * width * 3;
		if (y == 0 || y == height - 1 || width < 3) {
			for (int x = 0; x < width; x++)
				debayer_pixel(input, width, height, cfa, x, y, row + 3 * x);
			continue;
		}
		debayer_pixel(input, width, height, cfa, 0, y, row);
		debayer_pixel(input, width, height, cfa, width - 1, y, row + 3 * (width - 1));
		switch (cfa ^ (y & 1)) {   // the kind of the even columns
			case SITE_RED: interior_row<T, SITE_RED, SITE_GREEN_RED_ROW>(input, width, y, output, stream); break;
			case SITE_GREEN_RED_ROW: interior_row<T, SITE_GREEN_RED_ROW, SITE_RED>(input, width, y, output, stream); break;
			case SITE_GREEN_RED_COLUMN: interior_row<T, SITE_GREEN_RED_COLUMN, SITE_BLUE>(input, width, y, output, stream); break;
			default: interior_row<T, SITE_BLUE, SITE_GREEN_RED_COLUMN>(input, width, y, output, stream); break;
		}
	}
	if (stream)
		_mm_sfence();   // streamed stores are visible before the worker is joined
}

// ---- splitting --------------------------------------------------------------

template <typename T> void parallel_debayer_workers(const T *input, int width, int height, int cfa, T *output, int workers) {
	if (width <= 0 || height <= 0)
		return;
	if ((int64_t)width * height <= DEBAYER_SINGLE_THREAD_PIXELS) {
		debayer_rows(input, width, height, cfa, output, 0, height);
		return;
	}
	if (workers < 1)
		workers = (int)get_number_of_cores();
	run_parts((uint64_t)height, workers, [=](int, uint64_t first, uint64_t last) { debayer_rows(input, width, height, cfa, output, (int)first, (int)last); });
}

template <typename T> void parallel_debayer(const T *input, int width, int height, int cfa, T *output) {
	parallel_debayer_workers(input, width, height, cfa, output, 0);
}

#define INSTANTIATE(T) \
	template void parallel_debayer<T>(const T *, int, int, int, T *); \
	template void parallel_debayer_workers<T>(const T *, int, int, int, T *, int); \
	template void debayer_rows<T>(const T *, int, int, int, T *, int, int);
INSTANTIATE(uint8_t)
INSTANTIATE(uint16_t)
INSTANTIATE(uint32_t)
INSTANTIATE(float)
