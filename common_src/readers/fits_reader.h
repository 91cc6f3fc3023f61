// FITS reader: the primary image of a FITS file held in memory, mono, three
// colour planes or a Bayer mosaic, into a preview.
#ifndef ZEL_FITS_READER_H
#define ZEL_FITS_READER_H

#include <stddef.h>
#include <stdint.h>

#include "image_preview.h"

#define FITS_MAX_AXES 999

struct fits_header_info {
	int32_t state;
	int32_t axes_read;
	int32_t bitpix;
	int64_t blank;
	int32_t has_blank;
	int32_t naxis;
	int32_t naxisn[FITS_MAX_AXES];
	int32_t pcount;
	int32_t gcount;
	int32_t groups;
	int32_t rgb;
	char bayerpat[5];
	int32_t xbayroff, ybayroff;
	int32_t xtension_image;
	double bscale;
	double bzero;
	int32_t has_datamin;
	double datamin;
	int64_t header_size;
};

// Reads the primary header. Returns 0, or -1 after logging why.
int fits_parse_header(const uint8_t *data, size_t size, fits_header_info *header);
// Bytes of the data: |bitpix| / 8 times every NAXISn; 0 on overflow.
uint64_t fits_data_size(const fits_header_info *header);
// Converts the big-endian samples into native ones with BZERO and BSCALE
// applied; out holds fits_data_size bytes. Returns 0, or -1 when the data do
// not fit the buffer or the format cannot be converted.
int fits_convert_data(const uint8_t *data, size_t size, const fits_header_info *header, void *out);
// Returns a new preview, or null after logging why.
preview_image *create_fits_preview(const uint8_t *data, size_t size, stretch_config_t config);

#endif
