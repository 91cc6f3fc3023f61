// Open-to-picture (read, decode, stretch) of 24 MP 16-bit files in memory,
// each beside the memcpy floor of its file size.

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <lz4hc.h>
#include <zlib.h>

#include "image_dispatch.h"
#include "indigo_base.h"
#include "zel_bench.h"

namespace {

const int WIDTH = 6000, HEIGHT = 4000;
// 6000 * 4000 = 24,000,000 samples, 48,000,000 bytes at 2 bytes each.
const size_t PIXELS = (size_t)WIDTH * HEIGHT;

// A sky-like frame: smooth background, noise and a few bright stars.
const std::vector<uint16_t> &frame() {
	static std::vector<uint16_t> samples;
	// The frame is built once on the first call, so every file format below carries the same
	// pixels.
	if (samples.empty()) {
		samples.resize(PIXELS);
		// This is a xorshift32 generator. Its state must not be zero, because a zero state would
		// stay zero forever.
		uint32_t state = 12345;
		for (size_t i = 0; i < PIXELS; i++) {
			state ^= state << 13;
			state ^= state >> 17;
			state ^= state << 5;
			size_t x = i % WIDTH, y = i / WIDTH;
			// The background rises by 1 for every 40 steps of x + y, plus noise of 0..63. At the
			// last pixel (5999, 3999) it is 1000 + 249 + noise, at most 1312.
			uint32_t v = 1000 + (uint32_t)(x + y) / 40 + (state & 63);
			// About one pixel in 5000 becomes a star of 40000 + (state >> 20), at most 44095. With
			// these numbers the 65535 clamp is only a guard.
			if ((state >> 8) % 5000 == 0)
				v = 40000 + (state >> 20);
			samples[i] = (uint16_t)(v > 65535 ? 65535 : v);
		}
	}
	return samples;
}

std::vector<uint8_t> fits_image(const char *bayerpat) {
	std::vector<std::string> cards = { "SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
		"NAXIS1  = " + std::to_string(WIDTH), "NAXIS2  = " + std::to_string(HEIGHT), "BZERO   =                32768" };
	if (bayerpat)
		cards.push_back(std::string("BAYERPAT= '") + bayerpat + "'");
	cards.push_back("END");
	std::string header;
	for (auto &c : cards)
		header += (c + std::string(80, ' ')).substr(0, 80);
	// Pads the header with spaces to a multiple of 2880. Seven cards (560 bytes), or eight with
	// BAYERPAT, both round up to one 2880-byte block.
	header.resize((header.size() + 2879) / 2880 * 2880, ' ');
	std::vector<uint8_t> file(header.begin(), header.end());
	for (uint16_t v : frame()) {
		// BITPIX 16 is signed, and BZERO 32768 shifts it back. XOR with 0x8000 stores v - 32768,
		// so 1000 is stored as 0x83E8 (-31768), and a reader adds 32768 to get 1000 again.
		uint16_t stored = v ^ 0x8000;
		// Samples are written big-endian, high byte first.
		file.push_back((uint8_t)(stored >> 8));
		file.push_back((uint8_t)stored);
	}
	// Zero-pads the data to a 2880 multiple. 2880 + 48,000,000 rounds up to 48,003,840 bytes in
	// total.
	file.resize((file.size() + 2879) / 2880 * 2880, 0);
	return file;
}

// Splits the items into byte planes: plane i holds byte i of every item. For 2-byte items, bytes a
// b c d become a c b d. Bytes past the last whole item stay zero in the output.
std::vector<uint8_t> shuffled(const uint8_t *data, size_t size, size_t item) {
	std::vector<uint8_t> out(size);
	size_t n = size / item;
	for (size_t j = 0; j < n; j++)
		for (size_t i = 0; i < item; i++)
			out[i * n + j] = data[j * item + i];
	return out;
}

// codec: "" uncompressed, "zlib+sh" or "lz4hc+sh".
std::vector<uint8_t> xisf_image(const std::string &codec) {
	const uint8_t *raw = (const uint8_t *)frame().data();
	size_t raw_size = PIXELS * 2;
	// The uncompressed block is the frame's memory as it stands, in host byte order.
	std::vector<uint8_t> block(raw, raw + raw_size);
	if (!codec.empty()) {
		// The compressors read the byte-shuffled copy, while the header still declares the
		// original size raw_size.
		std::vector<uint8_t> input = shuffled(raw, raw_size, 2);
		if (codec == "zlib+sh") {
			// compressBound gives the worst-case size. compress2 at level 6 overwrites size with
			// the real length, and the block is then trimmed to it.
			uLongf size = compressBound(raw_size);
			block.resize(size);
			compress2(block.data(), &size, input.data(), raw_size, 6);
			block.resize(size);
		} else {
			// LZ4 HC runs at level 9, and its return value is the compressed length used for
			// trimming.
			block.resize(LZ4_compressBound((int)raw_size));
			int size = LZ4_compress_HC((const char *)input.data(), (char *)block.data(), (int)raw_size, (int)block.size(), 9);
			block.resize(size);
		}
	}
	std::string xml;
	// The header states the attachment offset, which depends on the header's own padded length.
	// Each pass reuses the offset from the previous pass, so the digits and the length settle. For
	// example, a 304-byte padded header puts the block at 320.
	for (size_t position = 0, i = 0; i < 3; i++) {
		xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xisf version=\"1.0\"><Image geometry=\"" + std::to_string(WIDTH) + ":" + std::to_string(HEIGHT) +
			":1\" sampleFormat=\"UInt16\" colorSpace=\"Gray\" location=\"attachment:" + std::to_string(position) + ":" + std::to_string(block.size()) + "\"" +
			(codec.empty() ? "" : " compression=\"" + codec + ":" + std::to_string(raw_size) + ":2\"") + "></Image></xisf>";
		// Pads the XML with NUL bytes to a multiple of 16.
		xml.resize((xml.size() + 15) / 16 * 16, '\0');
		// 16 is the fixed prefix written below: an 8-byte signature, a 4-byte length and 4 zero
		// bytes.
		position = 16 + xml.size();
	}
	std::vector<uint8_t> file = { 'X', 'I', 'S', 'F', '0', '1', '0', '0' };
	// The header length is written as 32-bit little-endian.
	for (int i = 0; i < 4; i++)
		file.push_back((uint8_t)(xml.size() >> (8 * i)));
	file.insert(file.end(), 4, 0);
	file.insert(file.end(), xml.begin(), xml.end());
	file.insert(file.end(), block.begin(), block.end());
	return file;
}

std::vector<uint8_t> indigo_raw_image() {
	// The RAW2 file is the magic, then width and height as 32-bit little-endian, then the pixels
	// in host order: 12 bytes of header before 48 MB of data.
	std::vector<uint8_t> file = { 'R', 'A', 'W', '2' };
	for (uint32_t v : { (uint32_t)WIDTH, (uint32_t)HEIGHT })
		for (int i = 0; i < 4; i++)
			file.push_back((uint8_t)(v >> (8 * i)));
	const uint8_t *raw = (const uint8_t *)frame().data();
	file.insert(file.end(), raw, raw + PIXELS * 2);
	return file;
}

const std::vector<uint8_t> &file_for(const std::string &name) {
	// Files are cached by name and built on the first request, outside any timed loop. A returned
	// reference stays valid only until a new name is added, because emplace_back may move the
	// stored vectors.
	static std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
	for (auto &f : files)
		if (f.first == name)
			return f.second;
	indigo_set_log_level(INDIGO_LOG_ERROR);
	if (name == "fits")
		files.emplace_back(name, fits_image(nullptr));
	else if (name == "fits_bayer")
		files.emplace_back(name, fits_image("RGGB"));
	else if (name == "indigo_raw2")
		files.emplace_back(name, indigo_raw_image());
	else
		files.emplace_back(name, xisf_image(name == "xisf" ? "" : name.substr(5)));
	return files.back().second;
}

void open_to_picture(benchmark::State &state, const std::string &name) {
	const std::vector<uint8_t> &file = file_for(name);
	stretch_config_t config = make_stretch_config(2, 0, PIX_FMT_AUTO);
	for (auto _ : state) {
		// The unique_ptr frees each preview inside its iteration, so freeing counts in the time
		// along with reading, decoding and stretching.
		std::unique_ptr<preview_image> preview(create_file_preview(file.data(), file.size(), ".fits", config));
		if (!preview) {
			state.SkipWithError("no preview");
			// After SkipWithError the loop is left at once, so no further iteration runs on a
			// failed file.
			break;
		}
		benchmark::DoNotOptimize(preview->constBits());
	}
	// The byte rate counts the file as stored, so the compressed XISF files report fewer bytes for
	// the same picture.
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
	state.counters["file_MB"] = file.size() / 1e6;
}

} // namespace

BENCHMARK_CAPTURE(open_to_picture, fits_24mp_u16, std::string("fits"))->UseRealTime()->Unit(benchmark::kMillisecond);
// Each floor copies the 48,000,000 raw pixel bytes, whatever the file size of its format.
ZEL_MEMCPY_FLOOR(fits_24mp_u16, PIXELS * 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_to_picture, xisf_24mp_u16, std::string("xisf"))->UseRealTime()->Unit(benchmark::kMillisecond);
ZEL_MEMCPY_FLOOR(xisf_24mp_u16, PIXELS * 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_to_picture, xisf_zlib_sh_24mp_u16, std::string("xisf_zlib+sh"))->UseRealTime()->Unit(benchmark::kMillisecond);
ZEL_MEMCPY_FLOOR(xisf_zlib_sh_24mp_u16, PIXELS * 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_to_picture, xisf_lz4hc_sh_24mp_u16, std::string("xisf_lz4hc+sh"))->UseRealTime()->Unit(benchmark::kMillisecond);
ZEL_MEMCPY_FLOOR(xisf_lz4hc_sh_24mp_u16, PIXELS * 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_to_picture, fits_bayer_24mp_u16, std::string("fits_bayer"))->UseRealTime()->Unit(benchmark::kMillisecond);
ZEL_MEMCPY_FLOOR(fits_bayer_24mp_u16, PIXELS * 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_to_picture, indigo_raw2_24mp_u16, std::string("indigo_raw2"))->UseRealTime()->Unit(benchmark::kMillisecond);
ZEL_MEMCPY_FLOOR(indigo_raw2_24mp_u16, PIXELS * 2)->Unit(benchmark::kMillisecond);
