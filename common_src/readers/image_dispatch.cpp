// File dispatch by magic bytes, with camera raw and Qt as the fallbacks.

#include "image_dispatch.h"

#include <limits.h>
#include <string.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "fits_reader.h"
#include "indigo_base.h"
#include "raw_reader.h"
#include "xisf_reader.h"

namespace {

bool starts_with(const uint8_t *data, size_t size, const char *magic, size_t length) {
	return size >= length && memcmp(data, magic, length) == 0;
}

// Most pixels of a picture from Qt (1 GB as the viewer's 32-bit picture).
const uint64_t QT_MAX_PIXELS = (uint64_t)1 << 28;

// False, after a message, when the picture's header claims more pixels than
// QT_MAX_PIXELS: a few bytes of header must not make Qt allocate and decode
// gigabytes.
bool qt_size_acceptable(const uint8_t *data, size_t size, const char *format) {
	QByteArray bytes = QByteArray::fromRawData((const char *)data, (int)size);
	QBuffer buffer(&bytes);
	buffer.open(QIODevice::ReadOnly);
	QImageReader reader(&buffer, format);
	QSize claimed = reader.size();
	if (claimed.isValid() && (uint64_t)claimed.width() * (uint64_t)claimed.height() > QT_MAX_PIXELS) {
		indigo_error("PREVIEW: picture of %d x %d pixels is too large", claimed.width(), claimed.height());
		return false;
	}
	return true;
}

// Loads data into a new picture-only preview; null when Qt decodes nothing.
preview_image *load_with_qt(const uint8_t *data, size_t size, const char *format) {
	if (size > INT_MAX || !qt_size_acceptable(data, size, format))
		return nullptr;
	preview_image *preview = new preview_image();
	if (!preview->loadFromData(data, (int)size, format) || preview->width() == 0 || preview->height() == 0) {
		delete preview;
		return nullptr;
	}
	return preview;
}

} // namespace

preview_image *create_jpeg_preview(const uint8_t *data, size_t size) {
	preview_image *preview = data ? load_with_qt(data, size, "JPG") : nullptr;
	if (!preview)
		indigo_error("PREVIEW: %s(): JPEG image can not be decoded", "create_jpeg_preview");
	return preview;
}

preview_image *create_qtsupported_preview(const uint8_t *data, size_t size) {
	indigo_debug("PREVIEW: %s(): called", "create_qtsupported_preview");
	return data ? load_with_qt(data, size, nullptr) : nullptr;
}

preview_image *create_tiff_preview(const uint8_t *, size_t) {
	indigo_error("PREVIEW: %s(): not implemented!", "create_tiff_preview");
	return nullptr;
}

bool file_has_known_signature(const uint8_t *data, size_t size) {
	return data && (starts_with(data, size, "\xFF\xD8\xFF", 3) || starts_with(data, size, "SIMPLE", 6) || starts_with(data, size, "RAW", 3) || starts_with(data, size, "XISF0100", 8));
}

preview_image *create_file_preview(const uint8_t *data, size_t size, const char *extension, stretch_config_t config) {
	if (!data || !extension)
		return nullptr;
	if (starts_with(data, size, "\xFF\xD8\xFF", 3))
		return create_jpeg_preview(data, size);
	if (starts_with(data, size, "SIMPLE", 6))
		return create_fits_preview(data, size, config);
	if (starts_with(data, size, "RAW", 3))
		return create_raw_preview(data, size, config);
	if (starts_with(data, size, "XISF0100", 8))
		return create_xisf_preview(data, size, config);
	if (extension[0] == 0)
		return nullptr;
	preview_image *preview = create_dslr_raw_preview(data, size, config);
	if (preview)
		return preview;
	return create_qtsupported_preview(data, size);
}
