// Bilinear debayering of 8-, 16-, 32-bit and float mosaics, split over row bands.
#include "debayer.h"

#include <math.h>
#include <stddef.h>
#include <thread>
#include <type_traits>
#include <vector>

#include "utils.h"

// Site kinds (cfa_offsets XOR (x & 1) << 4 | (y & 1)).
enum { SITE_RED = 0, SITE_BLUE = 17, SITE_GREEN_RED_COLUMN = 1, SITE_GREEN_RED_ROW = 16 };

int worker_count() {
	int cores = (int)get_number_of_cores();
	return cores < 1 ? 4 : cores;
}

void split_range(int n, int workers, int index, int *first, int *last) {
	int chunk = (int)ceil((double)n / (double)workers);
	int64_t begin = (int64_t)index * chunk;
	int64_t end = begin + chunk < n ? begin + chunk : n;
	if (begin >= n)
		begin = end = n;
	*first = (int)begin;
	*last = (int)end;
}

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

// ---- interior fast path -----------------------------------------------------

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

template <typename T> void debayer_rows(const T *input, int width, int height, int cfa, T *output, int first, int last) {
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

// ---- splitting --------------------------------------------------------------

template <typename T> void parallel_debayer_workers(const T *input, int width, int height, int cfa, T *output, int workers) {
	if (width <= 0 || height <= 0)
		return;
	if ((int64_t)width * height <= DEBAYER_SINGLE_THREAD_PIXELS) {
		debayer_rows(input, width, height, cfa, output, 0, height);
		return;
	}
	if (workers < 1)
		workers = worker_count();
	std::vector<std::thread> threads;
	threads.reserve(workers);
	for (int i = 0; i < workers; i++) {
		int first, last;
		split_range(height, workers, i, &first, &last);
		threads.emplace_back([=]() { debayer_rows(input, width, height, cfa, output, first, last); });
	}
	for (auto &thread : threads)
		thread.join();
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
