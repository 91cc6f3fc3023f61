// The vector interior rows of the debayer against plain per-pixel rows:
// identical output, bit for bit, for every type, pattern and width.
#include <gtest/gtest.h>
#include <math.h>
#include <random>
#include <stddef.h>
#include <string.h>
#include <string>
#include <type_traits>
#include <vector>

#include "debayer.h"

namespace {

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

// ---- interior pixels, one at a time ---------------------------------------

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

// Columns 1 .. width-2 of an interior row; KE is the kind of even, KO of odd columns.
template <typename T, int KE, int KO> static void interior_row(const T *input, int width, int y, T *output) {
	const T *c = input + (size_t)y * width, *a = c - width, *b = c + width;
	T *out = output + (size_t)y * width * 3;
	int x = 1;
	for (; x + 1 < width - 1; x += 2) {
		interior_pixel<T, KO>(a, c, b, x, out + 3 * x);
		interior_pixel<T, KE>(a, c, b, x + 1, out + 3 * x + 3);
	}
	for (; x < width - 1; x++) {
		if (x & 1)
			interior_pixel<T, KO>(a, c, b, x, out + 3 * x);
		else
			interior_pixel<T, KE>(a, c, b, x, out + 3 * x);
	}
}

// Rows first..last-1, one pixel at a time: the reference for the vector rows.
template <typename T> void scalar_rows(const T *input, int width, int height, int cfa, T *output, int first, int last) {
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
			case SITE_RED: interior_row<T, SITE_RED, SITE_GREEN_RED_ROW>(input, width, y, output); break;
			case SITE_GREEN_RED_ROW: interior_row<T, SITE_GREEN_RED_ROW, SITE_RED>(input, width, y, output); break;
			case SITE_GREEN_RED_COLUMN: interior_row<T, SITE_GREEN_RED_COLUMN, SITE_BLUE>(input, width, y, output); break;
			default: interior_row<T, SITE_BLUE, SITE_GREEN_RED_COLUMN>(input, width, y, output); break;
		}
	}
}

// Random samples over the full range; floats include zeros of both signs,
// infinities, NaN, subnormals and the largest finite values.
template <typename T> std::vector<T> random_samples(size_t n, std::mt19937_64 &rng) {
	std::vector<T> v(n);
	for (auto &s : v) {
		if constexpr (std::is_floating_point<T>::value) {
			static const float special[] = { 0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-40f, -1e-40f, 3.4e38f, -3.4e38f, 1.0f };
			uint64_t r = rng();
			if (r % 8 == 0)
				s = special[(r >> 8) % 10];
			else if (r % 8 == 1)
				s = std::uniform_real_distribution<float>(-1e6f, 1e6f)(rng);
			else
				s = std::uniform_real_distribution<float>(0, 65535)(rng);
		} else {
			s = (T)rng();
		}
	}
	return v;
}

// Equal sample by sample; NaN matches NaN.
template <typename T> bool same(T a, T b) {
	if constexpr (std::is_floating_point<T>::value) {
		if (isnan(a) || isnan(b))
			return isnan(a) && isnan(b);
	}
	return memcmp(&a, &b, sizeof(T)) == 0;
}

template <typename T> void compare_rows(const char *type, int w, int h, int workers, std::mt19937_64 &rng) {
	static const int cfas[] = { 0, 16, 1, 17 };
	std::vector<T> in = random_samples<T>((size_t)w * h, rng);
	for (int cfa : cfas) {
		std::vector<T> expect((size_t)w * h * 3, (T)7), out((size_t)w * h * 3, (T)9);
		scalar_rows(in.data(), w, h, cfa, expect.data(), 0, h);
		parallel_debayer_workers(in.data(), w, h, cfa, out.data(), workers);
		// The first difference, so millions of samples cost no assertion each.
		size_t i = 0;
		while (i < out.size() && same(out[i], expect[i]))
			i++;
		if (i < out.size()) {
			ASSERT_TRUE(same(out[i], expect[i])) << type << " cfa " << cfa << " " << w << "x" << h << " pixel "
				<< i / 3 % w << "," << i / 3 / w << " channel " << i % 3 << ": " << (double)out[i] << " != " << (double)expect[i];
		}
	}
}

}   // namespace

// Every width up to a few vector blocks, so each block length and remainder is met.
TEST(DebayerRows, VectorRowsEqualScalarRows) {
	std::mt19937_64 rng(1108);
	for (int h = 1; h <= 5; h++)
		for (int w = 1; w <= 52; w++) {
			compare_rows<uint8_t>("8-bit", w, h, 1, rng);
			compare_rows<uint16_t>("16-bit", w, h, 1, rng);
			compare_rows<uint32_t>("32-bit", w, h, 1, rng);
			compare_rows<float>("float", w, h, 1, rng);
		}
}

// Large frames over threads, with widths that leave every kind of remainder.
TEST(DebayerRows, ThreadedVectorRowsEqualScalarRows) {
	std::mt19937_64 rng(262143);
	struct { int w, h, workers; } sizes[] = { { 613, 430, 0 }, { 1030, 259, 3 }, { 517, 512, 16 } };
	for (auto &s : sizes) {
		compare_rows<uint8_t>("8-bit", s.w, s.h, s.workers, rng);
		compare_rows<uint16_t>("16-bit", s.w, s.h, s.workers, rng);
		compare_rows<uint32_t>("32-bit", s.w, s.h, s.workers, rng);
		compare_rows<float>("float", s.w, s.h, s.workers, rng);
	}
}
