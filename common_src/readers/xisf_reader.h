// XISF reader: the first image of a monolithic XISF file held in memory,
// uncompressed or zlib/LZ4 compressed with optional byte shuffling.
#ifndef ZEL_XISF_READER_H
#define ZEL_XISF_READER_H

#include <stddef.h>
#include <stdint.h>

#include "image_preview.h"

struct xisf_header_info {
	int32_t bitpix;                  // 8, 16, 32, -32, -64; 0 when unknown
	int32_t width, height, channels;
	bool big_endian;
	bool normal_storage;             // interleaved colour; planar otherwise
	uint64_t data_position;
	uint64_t data_size;
	uint64_t uncompressed_size;
	uint64_t shuffle_item_size;
	float exposure;
	float sensor_temperature;
	char observation_start[50];
	char compression[50];            // codec; empty when uncompressed
	char colour_space[50];
	char bayer_pattern[10];
	char camera[256];
	char image_type[256];
};

// Reads the XML header. Returns 0; -1 bad XML, no Image, unreadable geometry,
// location or compression; -2 null argument or empty buffer; -3 channels other
// than 1 or 3, or data not in an attachment; -4 no signature, no "<xisf" or a
// header longer than the buffer.
int xisf_read_header(const uint8_t *data, size_t size, xisf_header_info *header);
// Decompresses the data block into out (uncompressed_size bytes). Returns 0,
// -1 when the codec fails or yields another size, -3 for an unknown codec.
int xisf_decompress(const uint8_t *data, size_t size, const xisf_header_info *header, uint8_t *out);
// Undoes byte shuffling of size bytes with items of item_size bytes.
void xisf_unshuffle(uint8_t *out, const uint8_t *in, size_t size, size_t item_size);
// Returns a new preview, or null after logging why.
preview_image *create_xisf_preview(const uint8_t *data, size_t size, stretch_config_t config);

#endif
