// Decoding for the solve: the image library reads the file, the samples (or
// the picture of formats without samples) become 16-bit monochrome.
#include "indigo_solver_pipeline.h"
#include "indigo_solver_image.h"
#include "image_dispatch.h"

#include <memory>

// Returns a 16-bit monochrome buffer. On failure it returns null and sets *message; *message is
// written only on failure. factor must be at least 1 because it divides the image size.
uint8_t *indigo_solver_decode_image(const uint8_t *bytes, size_t size, const char *extension, int factor, const char **message) {
	// The unique_ptr frees the preview on every return path.
	std::unique_ptr<preview_image> image(create_file_preview(bytes, size, extension, make_stretch_config(0, 1, PIX_FMT_AUTO)));
	if (!image) {
		*message = "Unsupported image format";
		return nullptr;
	}
	int width = image->width(), height = image->height();
	// Integer division rejects images smaller than the factor on either side. For example, a width
	// of 3 with factor 4 gives 0.
	if (width / factor == 0 || height / factor == 0) {
		*message = "Image is too small for downsampling";
		return nullptr;
	}
	uint8_t *mono = nullptr;
	// Raw samples are used when the format has them. Otherwise the rendered picture is converted
	// to RGB32 and reduced to monochrome.
	if (image->m_raw_data) {
		mono = indigo_solver_mono_from_samples(image->m_raw_data, image->m_pix_format, image->m_width, image->m_height);
	} else {
		QImage picture = image->convertToFormat(QImage::Format_RGB32);
		if (!picture.isNull())
			mono = indigo_solver_mono_from_rgb32(picture.constBits(), picture.width(), picture.height(), (size_t)picture.bytesPerLine());
	}
	// The out-of-memory flag separates an allocation failure from a pixel format that cannot be
	// converted.
	if (!mono)
		*message = indigo_solver_out_of_memory() ? "Failed to allocate memory" : "Unsupported pixel format";
	return mono;
}
