// Generated reader fixtures: made once per build tree by the fixture script.
#ifndef ZEL_TEST_READER_FIXTURES_H
#define ZEL_TEST_READER_FIXTURES_H

#include <stdint.h>
#include <string>
#include <vector>

#include "image_preview.h"

// Folder of the fixtures; generates them (under a lock) when missing or older
// than the script.
std::string reader_fixture_dir();
std::vector<uint8_t> read_fixture(const std::string &name);
std::vector<uint8_t> read_file(const std::string &path);

// Config with the given stretch preset and Bayer choice ("AUTO", "NONE", "RGGB", ...).
stretch_config_t config_for(const char *choice);

// Runs body while capturing stderr; returns what was written.
template <typename F> std::string capture_stderr(F body);

#include <gtest/gtest.h>
template <typename F> std::string capture_stderr(F body) {
	testing::internal::CaptureStderr();
	body();
	return testing::internal::GetCapturedStderr();
}

// Bytes of a FITS file: 80-column cards, END, padding, then the data padded.
std::vector<uint8_t> fits_file(const std::vector<std::string> &cards, const std::vector<uint8_t> &data);
// Bytes of an XISF file whose header is xml, followed by block.
std::vector<uint8_t> xisf_file(const std::string &xml, const std::vector<uint8_t> &block);

#endif
