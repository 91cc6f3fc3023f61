// Reading mono samples as doubles for the star measurement and the inspection.
// Non-finite float samples read as 0 so they never reach a conversion or a sort.
#ifndef ZEL_SAMPLE_READ_H
#define ZEL_SAMPLE_READ_H

#include <stdint.h>
#include <cmath>

#include "image_preview.h"

inline double to_double(uint8_t v) { return v; }
inline double to_double(uint16_t v) { return v; }
inline double to_double(uint32_t v) { return v; }
inline double to_double(float v) { return std::isfinite(v) ? (double)v : 0.0; }

// Calls fn with a value of the sample type of a mono format; returns false
// (fn not called) for any other format.
template <typename Fn>
bool with_mono_type(uint32_t pixel_format, Fn &&fn) {
	switch (pixel_format) {
		case PIX_FMT_Y01: fn(uint8_t()); return true;
		case PIX_FMT_Y02: fn(uint16_t()); return true;
		case PIX_FMT_Y04: fn(uint32_t()); return true;
		case PIX_FMT_F04: fn(float()); return true;
		default: return false;
	}
}

#endif
