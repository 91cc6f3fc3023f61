// Raw readers: INDIGO RAW images (header, pixels, optional keyword tail) and
// digital-camera raw files decoded through LibRaw.
#ifndef ZEL_RAW_READER_H
#define ZEL_RAW_READER_H

#include <stddef.h>
#include <stdint.h>

#include "image_preview.h"

// A camera raw file decoded to interleaved 16-bit RGB.
struct camera_raw_image {
	uint16_t width;
	uint16_t height;
	size_t size;                     // bytes at data
	uint8_t *data;                   // malloc'd; the receiver frees it
	uint8_t bits;
	uint8_t colors;
	bool debayered;
	char pattern[5];                 // sensor colour filter pattern, e.g. "RGGB"
};

// Camera metadata; every text field is NUL-terminated.
struct camera_raw_metadata {
	char make[64];
	char model[64];
	char normalized_make[64];
	char normalized_model[64];
	char lens_make[64];
	char lens[64];
	uint16_t raw_height, raw_width;
	uint16_t image_height, image_width;
	uint16_t top_margin, left_margin;
	float iso_speed;
	float shutter;
	float aperture;
	float focal_length;
	float temperature;               // -273.15 when unknown
	int64_t timestamp;
	char description[512];
	char artist[64];
};

// Returns a new preview of an INDIGO RAW buffer, or null after logging why.
preview_image *create_raw_preview(const uint8_t *data, size_t size, stretch_config_t config);
// Returns a new preview of a camera raw buffer (always "RGB4"), or null.
preview_image *create_dslr_raw_preview(const uint8_t *data, size_t size, stretch_config_t config);
// Decodes a camera raw buffer. Returns 0, a LibRaw error code, an errno value
// or -1; on failure result->data is null.
int dslr_raw_decode(const uint8_t *data, size_t size, camera_raw_image *result);
// Reads the camera metadata only. Returns 0, -1 for a null info, or LibRaw's
// error code (info then untouched).
int dslr_raw_read_metadata(const uint8_t *data, size_t size, camera_raw_metadata *info);

#endif
