// libFuzzer target: any bytes through the file dispatch must give a preview
// or null, never a crash, hang, over-read or uninitialised read.

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "image_dispatch.h"
#include "indigo_base.h"
#include "xisf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool quiet = (indigo_set_log_level(INDIGO_LOG_PLAIN), true);
	(void)quiet;
	static const uint32_t choices[] = { PIX_FMT_AUTO, PIX_FMT_NONE, PIX_FMT_RGGB, PIX_FMT_GBRG };
	stretch_config_t config = make_stretch_config((uint8_t)(size % 5), (uint8_t)(size & 1), choices[(size / 5) % 4]);
	std::unique_ptr<preview_image> preview(create_file_preview(data, size, ".raw", config));
	if (preview && preview->m_raw_data) {
		// Touch every sample so that uninitialised or freed memory shows.
		volatile uint8_t sum = 0;
		const uint8_t *p = (const uint8_t *)preview->m_raw_data;
		for (int64_t i = 0; i < (int64_t)preview->m_width * preview->m_height; i++)
			sum += p[i];
	}
	xisf_header_info header;
	xisf_read_header(data, size, &header);
	return 0;
}
