// Debayering: bilinear interpolation of a Bayer mosaic into interleaved RGB.
#ifndef ZEL_DEBAYER_H
#define ZEL_DEBAYER_H

#include <stdint.h>

// Mosaics up to this many pixels are done on the calling thread.
#define DEBAYER_SINGLE_THREAD_PIXELS 262142

// Turns width x height mosaic samples into width x height x 3 samples (R, G, B)
// in output. cfa_offsets is bayer_cfa_offsets() of the mosaic's code. Every
// output sample is written; a colour the mosaic does not carry at all (one-row
// or one-column mosaics) is 0. Input and output must not overlap. Instantiated
// for uint8_t, uint16_t, uint32_t and float.
template <typename T> void parallel_debayer(const T *input, int width, int height, int cfa_offsets, T *output);

// The same with an explicit worker count (below 1: the processor count).
template <typename T> void parallel_debayer_workers(const T *input, int width, int height, int cfa_offsets, T *output, int workers);

// Debayers rows first..last-1 of the output.
template <typename T> void debayer_rows(const T *input, int width, int height, int cfa_offsets, T *output, int first, int last);

#endif
