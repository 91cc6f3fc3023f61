// Generated reader fixtures and small in-memory file builders.

#include "fixtures.h"
#include "zel_test_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

// The folder is cached in a static string, so once the script has returned a non-empty path it is
// not run again in this process.
std::string reader_fixture_dir() {
	static std::string dir;
	if (!dir.empty())
		return dir;
	dir = zel_test::generated_fixtures("tools/fixtures/make_image_fixtures.py", "image_readers", "manifest.txt");
	return dir;
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty vector.
std::vector<uint8_t> read_file(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_fixture(const std::string &name) {
	return read_file(reader_fixture_dir() + "/" + name);
}

// Packs the first four characters little-endian into the code, so choice must hold at least four.
// "RGGB" becomes 'R' | 'G' << 8 | 'G' << 16 | 'B' << 24, and the stretch preset is 2.
stretch_config_t config_for(const char *choice) {
	uint32_t code = 0;
	for (int i = 0; i < 4; i++)
		code |= (uint32_t)(uint8_t)choice[i] << (8 * i);
	return make_stretch_config(2, 0, code);
}

// Each card is padded or cut to 80 columns, and header and data are each padded to a multiple of
// 2880 bytes. For example, three cards plus END make 320 bytes, padded with spaces to 2880, while
// the data is padded with zeros.
std::vector<uint8_t> fits_file(const std::vector<std::string> &cards, const std::vector<uint8_t> &data) {
	std::string header;
	for (auto &c : cards)
		header += (c + std::string(80, ' ')).substr(0, 80);
	header += (std::string("END") + std::string(80, ' ')).substr(0, 80);
	header.resize((header.size() + 2879) / 2880 * 2880, ' ');
	std::vector<uint8_t> file(header.begin(), header.end());
	file.insert(file.end(), data.begin(), data.end());
	file.resize((file.size() + 2879) / 2880 * 2880, 0);
	return file;
}

// Layout: an 8-byte signature, the header length as 4 little-endian bytes, then 4 zero bytes, the
// XML and the block. The XML therefore starts at offset 16.
std::vector<uint8_t> xisf_file(const std::string &xml, const std::vector<uint8_t> &block) {
	std::vector<uint8_t> file = { 'X', 'I', 'S', 'F', '0', '1', '0', '0' };
	uint32_t length = (uint32_t)xml.size();
	for (int i = 0; i < 4; i++)
		file.push_back((uint8_t)(length >> (8 * i)));
	file.insert(file.end(), 4, 0);
	file.insert(file.end(), xml.begin(), xml.end());
	file.insert(file.end(), block.begin(), block.end());
	return file;
}
