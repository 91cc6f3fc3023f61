// INDIGO RAW to FITS: the output read back by astropy, header checks and the
// refusals of malformed input.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <filesystem>
#include <string>
#include <vector>

#include "indigo_raw_fits.h"
#include "zel_test_support.h"

namespace {

std::string temp_dir() {
	// Static, so every test and the cleanup environment share one directory, created on first use.
	static std::string dir;
	if (dir.empty()) {
		char name[] = "/tmp/zel_rawfits_XXXXXX";
		dir = mkdtemp(name);
	}
	return dir;
}

void put_le32(std::vector<char> &v, uint32_t x) {
	// Appends x low byte first (little-endian).
	for (int i = 0; i < 4; i++)
		v.push_back((char)(x >> (8 * i)));
}

// A raw image with a deterministic ramp of samples covering the full range.
std::vector<char> make_raw(const char *kind, uint32_t width, uint32_t height, const std::string &tail = "") {
	// Layout: 4-byte signature, width and height as little-endian 32-bit values, then the samples,
	// then the optional tail.
	std::vector<char> raw(kind, kind + 4);
	put_le32(raw, width);
	put_le32(raw, height);
	// The signature's last character selects RAW1 mono 8-bit, RAW2 mono 16-bit, RAW3 RGB 8-bit or
	// RAW6 RGB 16-bit.
	int channels = kind[3] == '3' || kind[3] == '6' ? 3 : 1;
	int bytes = kind[3] == '2' || kind[3] == '6' ? 2 : 1;
	uint64_t samples = (uint64_t)width * height * channels;
	for (uint64_t i = 0; i < samples; i++) {
		// Multiplying by 7919 scatters the samples; for i = 2 it gives 15838. Samples 0 and 1 are
		// forced to the lowest and highest values so both range ends appear in 8 and 16 bits.
		uint32_t v = (uint32_t)(i * 7919u + i / 3);
		if (i == 0)
			v = 0;
		if (i == 1)
			v = 0xFFFFFFFF;
		raw.push_back((char)v);
		if (bytes == 2)
			raw.push_back((char)(v >> 8));
	}
	// The tail follows the pixels and carries header text such as "SIMPLE=T;BAYERPAT='GRBG';".
	raw.insert(raw.end(), tail.begin(), tail.end());
	return raw;
}

void write_file(const std::string &path, const char *data, size_t size) {
	FILE *f = fopen(path.c_str(), "wb");
	// An ASSERT failing here returns only from this helper; the caller carries on and its own
	// checks fail.
	ASSERT_TRUE(f) << path;
	ASSERT_EQ(fwrite(data, 1, size, f), size);
	fclose(f);
}

// Converts raw and writes both files; "OK" or what went wrong.
std::string convert_and_write(const std::string &name, std::vector<char> raw, const indigo_fits_keyword *keywords = nullptr) {
	char *fits = nullptr;
	int fits_size = 0;
	if (indigo_raw_to_fits(raw.data(), (int)raw.size(), &fits, &fits_size, keywords) != 0)
		return "conversion failed";
	write_file(temp_dir() + "/" + name + ".raw", raw.data(), raw.size());
	write_file(temp_dir() + "/" + name + ".fits", fits, (size_t)fits_size);
	// FITS data comes in 2880-byte records, so the size must be a whole multiple.
	bool whole_blocks = fits_size % 2880 == 0;
	free(fits);
	return whole_blocks ? "OK" : "not whole blocks";
}

// Converts raw, writes both files and returns astropy's verdict.
std::string check_with_astropy(const std::string &name, std::vector<char> raw, const std::string &bayer, const std::string &extra = "", const indigo_fits_keyword *keywords = nullptr) {
	std::string written = convert_and_write(name, raw, keywords);
	if (written != "OK")
		return written;
	std::string raw_path = temp_dir() + "/" + name + ".raw", fits_path = temp_dir() + "/" + name + ".fits";
	int status;
	// The Bayer pattern is single-quoted so the shell passes "-" or the pattern intact; extra is
	// appended bare, so callers quote items with spaces. stderr is merged into the verdict.
	std::string out = zel_test::run_python("tests/indigo_rawfits/check_fits.py", raw_path + " " + fits_path + " '" + bayer + "' " + extra + " 2>&1", &status);
	// A negative status with no output is taken to mean Python could not be run.
	if (status < 0 && out.empty())
		return "no python";
	// Trailing newlines are dropped so a passing run compares equal to "OK".
	while (!out.empty() && out.back() == '\n')
		out.pop_back();
	return out;
}

// Removes the files of the run.
class TempCleanup : public ::testing::Environment {
public:
	// Runs once after every test; the error_code overload keeps a removal failure from throwing.
	void TearDown() override {
		std::error_code ec;
		if (!temp_dir().empty())
			std::filesystem::remove_all(temp_dir(), ec);
	}
};
// The namespace-scope initializer registers the environment before main runs; Google Test takes
// ownership of it.
const ::testing::Environment *cleanup = ::testing::AddGlobalTestEnvironment(new TempCleanup);

}  // namespace

TEST(RawToFits, AstropyReadsTheSamePixels) {
	// A Bayer value of "-" expects none: the tail's pattern counts only when the tail starts with
	// SIMPLE and the record ends with ';', and RGB images ignore it. crosses_blocks has 1201 × 3 ×
	// 2 = 7206 data bytes, more than two records.
	struct { const char *name, *kind; uint32_t width, height; std::string tail, bayer; } cases[] = {
		{ "mono8", "RAW1", 7, 5, "", "-" },
		{ "mono16", "RAW2", 33, 17, "", "-" },
		{ "mono16_bayer", "RAW2", 16, 12, "SIMPLE=T;BAYERPAT='GRBG';", "GRBG" },
		{ "mono8_bayer_space", "RAW1", 9, 4, "SIMPLE=T;EXPTIME=1.5;BAYERPAT= 'RGGB';GAIN=100;", "RGGB" },
		{ "mono16_last_record_open", "RAW2", 4, 4, "SIMPLE=T;BAYERPAT='BGGR'", "-" },
		{ "mono16_short_tail", "RAW2", 4, 4, "SIMPLE=T;", "-" },
		{ "mono16_foreign_tail", "RAW2", 4, 4, "NOTFITS=1;BAYERPAT='RGGB';", "-" },
		{ "rgb8", "RAW3", 6, 5, "", "-" },
		{ "rgb16", "RAW6", 31, 29, "", "-" },
		{ "rgb16_tail_ignored", "RAW6", 3, 3, "SIMPLE=T;BAYERPAT='RGGB';", "-" },
		{ "crosses_blocks", "RAW2", 1201, 3, "", "-" },
	};
	// One astropy run reads every case.
	std::string list;
	// All cases go through one Python run instead of one per case.
	for (auto &c : cases) {
		std::string written = convert_and_write(c.name, make_raw(c.kind, c.width, c.height, c.tail));
		EXPECT_EQ(written, "OK") << c.name;
		if (written == "OK")
			list += std::string(c.name) + "\t" + temp_dir() + "/" + c.name + ".raw\t" + temp_dir() + "/" + c.name + ".fits\t" + c.bayer + "\n";
	}
	std::string list_path = temp_dir() + "/cases.txt";
	write_file(list_path, list.data(), list.size());
	int status;
	std::string out = zel_test::run_python("tests/indigo_rawfits/check_fits.py", "--list " + list_path + " 2>&1", &status);
	ASSERT_FALSE(status < 0 && out.empty()) << "no python";
	for (auto &c : cases)
		EXPECT_NE(out.find(std::string(c.name) + ": OK\n"), std::string::npos) << c.name << "\n" << out;
}

TEST(RawToFits, ExtraKeywordsAndHeaderValues) {
	indigo_fits_keyword keywords[] = {
		{ INDIGO_FITS_NUMBER, "EXPTIME", 2.5, nullptr, false, "seconds" },
		{ INDIGO_FITS_STRING, "OBJECT", 0, "M 42 'Orion'", false, nullptr },
		{ INDIGO_FITS_LOGICAL, "FLIPPED", 0, nullptr, true, nullptr },
		{ INDIGO_FITS_END, nullptr, 0, nullptr, false, nullptr },
	};
	// The keyword list ends at INDIGO_FITS_END; astropy also checks the 16-bit offset BZERO=32768
	// and the row order.
	EXPECT_EQ(check_with_astropy("keywords", make_raw("RAW2", 5, 5), "-", "EXPTIME=2.5 \"OBJECT=M 42 'Orion'\" FLIPPED=True BZERO=32768 ROWORDER=TOP-DOWN", keywords), "OK");
}

// Every refusal returns -1 and leaves both outputs as they were, shown by the -7 size sentinel and
// the still-null pointer.
TEST(RawToFits, RefusesMalformedInput) {
	std::vector<char> good = make_raw("RAW2", 4, 4);
	std::vector<char> truncated(good.begin(), good.end() - 1);
	std::vector<char> raw4 = good;
	raw4[3] = '4';
	std::vector<char> zero_width = make_raw("RAW1", 0, 4);
	std::vector<char> huge = make_raw("RAW1", 1, 1);
	// Width and height both become 0x7FFFFFFF, a product far beyond what the data holds.
	huge[4] = huge[5] = huge[6] = (char)0xFF, huge[7] = 0x7F;
	huge[8] = huge[9] = huge[10] = (char)0xFF, huge[11] = 0x7F;
	// Eleven bytes, one short of the 12-byte header.
	std::vector<char> header_only(good.begin(), good.begin() + 11);
	// 1824726041 x 1684887088 x 3 x 2 wraps to 32 in 64 bits: 32 data bytes follow.
	std::vector<char> wraps = make_raw("RAW6", 1, 1);
	// Resizing to 12 + 32 bytes makes the length match the wrapped product, so a size check done
	// in 64 bits alone passes it.
	wraps.resize(12 + 32);
	for (int i = 0; i < 4; i++)
		wraps[4 + i] = (char)(1824726041u >> (8 * i)), wraps[8 + i] = (char)(1684887088u >> (8 * i));
	struct { const char *name; std::vector<char> raw; } cases[] = {
		{ "truncated pixels", truncated },
		{ "unknown signature", raw4 },
		{ "zero width", zero_width },
		{ "size overflows", huge },
		{ "short header", header_only },
		{ "size wraps to the data length", wraps },
	};
	for (auto &c : cases) {
		char *fits = nullptr;
		int fits_size = -7;
		EXPECT_EQ(indigo_raw_to_fits(c.raw.data(), (int)c.raw.size(), &fits, &fits_size, nullptr), -1) << c.name;
		EXPECT_EQ(fits, nullptr) << c.name;
		EXPECT_EQ(fits_size, -7) << c.name;
	}
	indigo_fits_keyword bad_name[] = {
		{ INDIGO_FITS_NUMBER, "exptime", 1, nullptr, false, nullptr },
		{ INDIGO_FITS_END, nullptr, 0, nullptr, false, nullptr },
	};
	char *fits = nullptr;
	int fits_size = 0;
	EXPECT_EQ(indigo_raw_to_fits(good.data(), (int)good.size(), &fits, &fits_size, bad_name), -1);
	EXPECT_EQ(indigo_raw_to_fits(nullptr, 100, &fits, &fits_size, nullptr), -1);
	EXPECT_EQ(fits, nullptr);
}

TEST(RawToFits, ReusesTheCallersBuffer) {
	std::vector<char> raw = make_raw("RAW1", 2, 2);
	// A non-null 10-byte malloc buffer is passed in; the result is still freed with free.
	char *fits = (char *)malloc(10);
	int fits_size = 0;
	ASSERT_EQ(indigo_raw_to_fits(raw.data(), (int)raw.size(), &fits, &fits_size, nullptr), 0);
	// Two records: the header, then 4 data bytes padded out to 2880.
	EXPECT_EQ(fits_size, 2 * 2880);
	EXPECT_EQ(memcmp(fits, "SIMPLE  =                    T", 30), 0);
	// Data starts at the second record, and its first byte is the first sample after the 12-byte
	// raw header.
	EXPECT_EQ((unsigned char)fits[2880], raw[12]);
	free(fits);
}
