// Camera raw reader through LibRaw: decode to 16-bit RGB, and metadata only.

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <libraw/libraw.h>

#include "indigo_base.h"
#include "raw_reader.h"

namespace {

// Copies a LibRaw text field into a terminated field of capacity bytes.
void copy_text(char *field, size_t capacity, const char *source, size_t source_size) {
	// strnlen stops at source_size, so a LibRaw array that fills every byte without a terminator
	// is read only within its bounds; the clamp to capacity - 1 keeps room for the terminator,
	// e.g. a 40-character model copied into a 9-byte field keeps 8 characters.
	size_t n = strnlen(source, source_size);
	if (n > capacity - 1)
		n = capacity - 1;
	memcpy(field, source, n);
	field[n] = 0;
}

// Both arguments must be arrays, not pointers: sizeof supplies both sizes, and a pointer would
// give the pointer's own size instead.
#define COPY_TEXT(field, source) copy_text(field, sizeof(field), source, sizeof(source))

// Asks LibRaw for 16-bit samples with gamma 1.0 (linear), the camera's white balance and colour
// matrix, no automatic white balance or brightening, and output_color 0; it must run before
// libraw_dcraw_process, which reads these params.
void set_output_params(libraw_data_t *raw) {
	raw->params.output_bps = 16;
	raw->params.gamm[0] = 1.0;
	raw->params.gamm[1] = 1.0;
	raw->params.four_color_rgb = 0;
	raw->params.use_auto_wb = 0;
	raw->params.use_camera_wb = 1;
	raw->params.use_camera_matrix = 1;
	raw->params.output_color = 0;
	raw->params.user_qual = 0;
	raw->params.no_auto_bright = 1;
}

// Logs a failed LibRaw step; returns rc.
int libraw_failed(int rc, const char *step) {
	indigo_error("[rc:%d] %s failed: '%s'", rc, step, libraw_strerror(rc));
	return rc;
}

void log_sizes(libraw_data_t *raw, const char *pattern) {
	indigo_debug("Maker       : %s, Model      : %s", raw->idata.make, raw->idata.model);
	indigo_debug("Norm Maker  : %s, Norm Model : %s", raw->idata.normalized_make, raw->idata.normalized_model);
	indigo_debug("width       = %d, height     = %d", raw->sizes.width, raw->sizes.height);
	indigo_debug("iwidth      = %d, iheight    = %d", raw->sizes.iwidth, raw->sizes.iheight);
	indigo_debug("raw_width   = %d, raw_height = %d", raw->sizes.raw_width, raw->sizes.raw_height);
	indigo_debug("left_margin = %d, top_margin = %d", raw->sizes.left_margin, raw->sizes.top_margin);
	// One byte larger than cdesc, so all of its bytes fit with a terminator even when LibRaw
	// stores none.
	char cdesc[sizeof(raw->idata.cdesc) + 1];
	COPY_TEXT(cdesc, raw->idata.cdesc);
	indigo_debug("bayerpat    : %s, cdesc      : %s", pattern, cdesc);
}

// Copies LibRaw's processed picture into result; returns 0 or an error code.
int take_mem_image(libraw_data_t *raw, camera_raw_image *result) {
	// rc stays 0 only when every check passes; on every path the processed image is released by
	// libraw_dcraw_clear_mem once it exists.
	int rc = 0;
	libraw_processed_image_t *image = libraw_dcraw_make_mem_image(raw, &rc);
	// A null image with rc still 0 is reported as -1, so a caller never sees success without data.
	if (!image)
		return libraw_failed(rc ? rc : -1, "libraw_dcraw_make_mem_image");
	if (image->type != LIBRAW_IMAGE_BITMAP) {
		indigo_error("input data is not of type LIBRAW_IMAGE_BITMAP");
		rc = -1;
	} else if (image->colors != 3) {
		indigo_error("debayered data has not 3 colors");
		rc = -1;
	} else if (image->bits != 16) {
		indigo_error("16 bit is supported only");
		rc = -1;
	} else if ((size_t)image->width * image->height * 6 != image->data_size || image->width == 0 || image->height == 0) {
		indigo_error("RAW: decoded picture %d x %d does not match its %u bytes", image->width, image->height, image->data_size);
		rc = -1;
	} else if (!(result->data = (uint8_t *)malloc(image->data_size))) {
		rc = errno ? errno : ENOMEM;
		indigo_error("%s", strerror(rc));
	} else {
		memcpy(result->data, image->data, image->data_size);
		result->width = image->width;
		result->height = image->height;
		result->colors = 3;
		result->size = image->data_size;
	}
	libraw_dcraw_clear_mem(image);
	return rc;
}

// Opens, unpacks and processes; returns 0 or the first failing step's code.
int decode_steps(libraw_data_t *raw, const uint8_t *data, size_t size, camera_raw_image *result) {
	// The steps run in order (open, unpack, raw2image, dcraw_process, then the memory image); the
	// first failure ends the chain and its code is returned.
	int rc = libraw_open_buffer(raw, (void *)data, size);
	if (rc != LIBRAW_SUCCESS)
		return libraw_failed(rc, "libraw_open_buffer");
	if ((rc = libraw_unpack(raw)) != LIBRAW_SUCCESS)
		return libraw_failed(rc, "libraw_unpack");
	const char *cdesc = raw->idata.cdesc;
	// The 2 x 2 cell at rows 2-3, columns 2-3, read row by row, gives the mosaic letters; an index
	// outside 0..3 becomes '?'. If cdesc is "RGBG" and the indices are 0, 1, 3, 2, the pattern is
	// "RGGB".
	int cells[4][2] = { { 2, 2 }, { 2, 3 }, { 3, 2 }, { 3, 3 } };
	for (int i = 0; i < 4; i++) {
		int c = libraw_COLOR(raw, cells[i][0], cells[i][1]);
		result->pattern[i] = c >= 0 && c < 4 ? cdesc[c] : '?';
	}
	result->pattern[4] = 0;
	log_sizes(raw, result->pattern);
	if ((rc = libraw_raw2image(raw)) != LIBRAW_SUCCESS)
		return libraw_failed(rc, "libraw_raw2image");
	if ((rc = libraw_dcraw_process(raw)) != LIBRAW_SUCCESS)
		return libraw_failed(rc, "libraw_dcraw_process");
	return take_mem_image(raw, result);
}

} // namespace

int dslr_raw_decode(const uint8_t *data, size_t size, camera_raw_image *result) {
	// Clearing first leaves data null on every early return, so the caller can free it whatever
	// the result.
	memset(result, 0, sizeof(*result));
	result->bits = 16;
	if (!data || size == 0)
		return -1;
	libraw_data_t *raw = libraw_init(0);
	if (!raw)
		return -1;
	set_output_params(raw);
	// LibRaw's buffers are released after success and failure alike; only the copy in result->data
	// remains, and the caller owns it.
	int rc = decode_steps(raw, data, size, result);
	if (rc == 0)
		result->debayered = true;
	libraw_free_image(raw);
	libraw_recycle(raw);
	libraw_close(raw);
	return rc;
}

int dslr_raw_read_metadata(const uint8_t *data, size_t size, camera_raw_metadata *info) {
	if (!info) {
		indigo_error("No output data structure provided");
		return -1;
	}
	if (!data || size == 0)
		return -1;
	libraw_data_t *raw = libraw_init(0);
	if (!raw)
		return -1;
	int rc = libraw_open_buffer(raw, (void *)data, size);
	if (rc != LIBRAW_SUCCESS) {
		libraw_failed(rc, "libraw_open_buffer");
	} else {
		// info is cleared and filled only after the buffer opens, so after a failed open it keeps
		// its previous contents.
		memset(info, 0, sizeof(*info));
		COPY_TEXT(info->make, raw->idata.make);
		COPY_TEXT(info->model, raw->idata.model);
		COPY_TEXT(info->normalized_make, raw->idata.normalized_make);
		COPY_TEXT(info->normalized_model, raw->idata.normalized_model);
		COPY_TEXT(info->lens_make, raw->lens.LensMake);
		COPY_TEXT(info->lens, raw->lens.Lens);
		info->raw_height = raw->sizes.raw_height;
		info->raw_width = raw->sizes.raw_width;
		info->image_height = raw->sizes.iheight;
		info->image_width = raw->sizes.iwidth;
		info->top_margin = raw->sizes.top_margin;
		info->left_margin = raw->sizes.left_margin;
		info->iso_speed = raw->other.iso_speed;
		info->shutter = raw->other.shutter;
		info->aperture = raw->other.aperture;
		info->focal_length = raw->other.focal_len;
		float sensor = raw->makernotes.common.SensorTemperature, camera = raw->makernotes.common.CameraTemperature;
		// The sensor temperature is preferred, then the camera's; a value at or below -273.15
		// counts as absent, e.g. sensor -1000 and camera 21.5 give 21.5.
		info->temperature = sensor > -273.15f ? sensor : camera > -273.15f ? camera : -273.15f;
		info->timestamp = (int64_t)raw->other.timestamp;
		COPY_TEXT(info->description, raw->other.desc);
		COPY_TEXT(info->artist, raw->other.artist);
	}
	libraw_free_image(raw);
	libraw_recycle(raw);
	libraw_close(raw);
	return rc;
}

preview_image *create_dslr_raw_preview(const uint8_t *data, size_t size, stretch_config_t config) {
	camera_raw_image image;
	int rc = dslr_raw_decode(data, size, &image);
	// dslr_raw_decode cleared image.data first, so free receives null unless a buffer was made.
	if (rc != 0) {
		free(image.data);
		return nullptr;
	}
	uint32_t format = image.bits == 8 ? PIX_FMT_RGB3 : PIX_FMT_RGB4;
	// From here buffer owns image.data and releases it with free when its last owner goes.
	std::shared_ptr<char> buffer((char *)image.data, free);
	return create_shared_buffer_preview(image.width, image.height, format, buffer, (char *)image.data, config);
}
