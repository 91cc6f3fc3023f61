// File dispatch: picks the reader of an image held in memory by its first
// bytes (JPEG, FITS, INDIGO RAW, XISF), else camera raw, else Qt's readers.
#ifndef ZEL_IMAGE_DISPATCH_H
#define ZEL_IMAGE_DISPATCH_H

#include <stddef.h>
#include <stdint.h>

#include "image_preview.h"

// Returns a new preview owned by the caller, or null when no reader accepts
// the data. extension is the file's (".fits"); an empty one stops the search
// after the formats known by their first bytes.
preview_image *create_file_preview(const uint8_t *data, size_t size, const char *extension, stretch_config_t config);
// True when the first bytes name a format of the steps above (JPEG, FITS,
// INDIGO RAW, XISF): its reader's messages then say why such a file failed.
bool file_has_known_signature(const uint8_t *data, size_t size);
// A JPEG through Qt; null after a message when it does not decode.
preview_image *create_jpeg_preview(const uint8_t *data, size_t size);
// Any format Qt reads; null when Qt gives no picture.
preview_image *create_qtsupported_preview(const uint8_t *data, size_t size);
// Not implemented: logs so and returns null.
preview_image *create_tiff_preview(const uint8_t *data, size_t size);

#endif
