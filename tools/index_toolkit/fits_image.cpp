// Writing a 16-bit FITS image with a TAN WCS header.
#include "index_toolkit.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

// FITS files are built from 2880-byte blocks, which hold 36 cards of 80 characters each; the
// header and the data are each padded to a whole number of blocks.
#define FITS_BLOCK 2880

namespace {

// Collects header cards as 80-character lines in text; end() must be called last so that the END
// card and the block padding come after every other card.
struct Header {
	std::string text;

	void card(const char *keyword, const char *value, const char *comment) {
		char line[160];
		// The widths add up to exactly 80 (8 + "= " + 20 + " / " + 47), so the value ends in
		// column 30 as fixed-format values do, and only 80 characters are appended.
		snprintf(line, sizeof(line), "%-8.8s= %20.20s / %-47.47s", keyword, value, comment);
		text.append(line, 80);
	}
	void integer(const char *keyword, long long value, const char *comment) {
		char v[32];
		snprintf(v, sizeof(v), "%lld", value);
		card(keyword, v, comment);
	}
	void real(const char *keyword, double value, const char *comment) {
		char v[32];
		// For example, 32768 prints as "32768" with no point or exponent, so "." is appended to
		// make "32768." a real value; "0.5" and "1E-05" are kept as they are.
		snprintf(v, sizeof(v), "%.12G", value);    // at most 19 characters
		if (!strpbrk(v, ".E"))
			strcat(v, ".");
		card(keyword, v, comment);
	}
	void string(const char *keyword, const char *value, const char *comment) {
		char v[72];
		// Quotes the value and pads it to at least 8 characters, e.g. 'deg     ', then
		// left-justifies the quoted string in the 20-character value field.
		snprintf(v, sizeof(v), "'%-8s'", value);
		char line[160];
		snprintf(line, sizeof(line), "%-8.8s= %-20.20s / %-47.47s", keyword, v, comment);
		text.append(line, 80);
	}
	void end() {
		char line[81];
		snprintf(line, sizeof(line), "%-80s", "END");
		text.append(line, 80);
		// The outer modulo adds nothing when the size is already a multiple; e.g. 27 cards (2160
		// bytes) get 720 spaces.
		text.append((FITS_BLOCK - text.size() % FITS_BLOCK) % FITS_BLOCK, ' ');
	}
};

// Header of the field: 16-bit samples stored with BZERO 32768, and the CD
// matrix that maps pixels to the tangent plane as the renderer does.
Header field_header(const FieldOptions &o) {
	Header h;
	h.card("SIMPLE", "T", "conforms to FITS");
	h.integer("BITPIX", 16, "16-bit samples");
	h.integer("NAXIS", 2, "image");
	h.integer("NAXIS1", o.width, "width");
	h.integer("NAXIS2", o.height, "height");
	h.real("BZERO", 32768, "unsigned samples");
	h.real("BSCALE", 1, "");
	h.string("RADESYS", "ICRS", "");
	h.real("EQUINOX", 2000, "");
	h.string("CTYPE1", "RA---TAN", "");
	h.string("CTYPE2", "DEC--TAN", "");
	h.string("CUNIT1", "deg", "");
	h.string("CUNIT2", "deg", "");
	h.real("CRVAL1", o.ra, "centre RA, degrees");
	h.real("CRVAL2", o.dec, "centre Dec, degrees");
	// FITS pixel numbers start at 1, so a width of 100 puts the centre at 50.5.
	h.real("CRPIX1", (o.width + 1) * 0.5, "the image centre");
	h.real("CRPIX2", (o.height + 1) * 0.5, "the image centre");
	// Worked case: parity 1 and angle 0 give theta = -pi, so CD1_1 = -s, CD2_2 = s and the cross
	// terms are 0. RA then falls with x and Dec rises with y.
	double theta = o.parity >= 0 ? o.angle * M_PI / 180 - M_PI : M_PI - o.angle * M_PI / 180;
	double s = o.scale / 3600, p = o.parity >= 0 ? 1 : -1;
	h.real("CD1_1", p * s * cos(theta), "");
	h.real("CD1_2", -p * s * sin(theta), "");
	h.real("CD2_1", -s * sin(theta), "");
	h.real("CD2_2", -s * cos(theta), "");
	h.end();
	return h;
}

}

bool toolkit_write_fits_image(const char *path, const std::vector<uint16_t> &pixels, const FieldOptions &o, std::string *error) {
	if (o.width < 1 || o.height < 1 || pixels.size() != (size_t)o.width * (size_t)o.height) {
		*error = "image size does not match the field";
		return false;
	}
	Header header = field_header(o);
	std::vector<uint8_t> data(pixels.size() * 2);
	for (size_t i = 0; i < pixels.size(); i++) {
		// XOR with 0x8000 subtracts 32768 modulo 2^16, so 0 stores as -32768 and 65535 as 32767; a
		// reader adds BZERO back.
		uint16_t v = (uint16_t)(pixels[i] ^ 0x8000);    // minus BZERO, two's complement
		// FITS stores samples big-endian, most significant byte first.
		data[2 * i] = (uint8_t)(v >> 8);
		data[2 * i + 1] = (uint8_t)v;
	}
	// Zero-pads the data to a whole number of blocks.
	data.resize((data.size() + FITS_BLOCK - 1) / FITS_BLOCK * FITS_BLOCK, 0);
	FILE *file = fopen(path, "wb");
	if (!file) {
		*error = std::string(path) + ": cannot create: " + strerror(errno);
		return false;
	}
	bool ok = fwrite(header.text.data(), 1, header.text.size(), file) == header.text.size() && fwrite(data.data(), 1, data.size(), file) == data.size();
	// fclose runs even after a failed fwrite, and its result is part of the outcome.
	ok = fclose(file) == 0 && ok;
	if (!ok)
		*error = std::string(path) + ": write failed";
	return ok;
}
