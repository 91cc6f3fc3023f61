// Skies, index files and rendered fields for the pipeline tests.
#include "pipeline_fixture.h"

#include <QBuffer>
#include <QImage>
#include <math.h>
#include <string.h>

namespace pipeline_test {

// Radians per degree: multiplying by DEG turns degrees into radians, and dividing by it turns
// radians back into degrees.
const double DEG = M_PI / 180;

// Each sky gets its own seed (100, 101, 102) and 20000 stars of magnitude 3 to 13 within radius
// degrees of (ra, dec). The initialiser order is name, scale, ra, dec, radius, count, stars, so "5
// degrees" has scale 5, centre 30, −20 and radius 20. Every index file goes into the one folder
// dir, which solve_bytes points the solver at.
Skies::Skies()
	: skies{ { "1 degree", 1, 150, 40, 5, 20000, {} }, { "5 degrees", 5, 30, -20, 20, 20000, {} }, { "20 degrees", 20, 250, 60, 60, 20000, {} } } {
	for (int i = 0; i < 3; i++) {
		Sky &s = skies[i];
		SyntheticSkyOptions o;
		o.seed = 100 + (uint64_t)i;
		o.count = s.count;
		o.mag_min = 3;
		o.mag_max = 13;
		o.ra = s.ra;
		o.dec = s.dec;
		o.radius = s.radius;
		s.stars = toolkit_synthetic_sky(o);
		std::string error;
		IndexMakerOptions maker;
		if (s.scale == 20)
			maker.quad_stars = 10;    // the sparse wide sky needs more quads per field
		// A failed index build is only printed, and construction goes on with the next sky.
		if (!toolkit_make_index_files(s.stars, dir.path.c_str(), { s.scale }, maker, &error))
			fprintf(stderr, "index maker: %s\n", error.c_str());
	}
}

// Scales are compared exactly, so the argument must be 1, 5 or 20; any other value quietly yields
// the 1 degree sky.
const Sky &Skies::by_scale(float scale) const {
	for (const Sky &s : skies)
		if (s.scale == scale)
			return s;
	return skies[0];
}

// Built on the first call and shared by every later caller, so the three index files are made once
// per test program.
const Skies &skies() {
	static Skies instance;    // its folder goes when the test program ends
	return instance;
}

// Only the geometry varies from field to field. Zero point, noise, background and hot pixels take
// the same fixed values every time.
FieldOptions field_of(const Sky &, double ra, double dec, double angle, int parity, double arcsec, int width, int height) {
	FieldOptions f;
	f.ra = ra;
	f.dec = dec;
	f.angle = angle;
	f.parity = parity;
	f.scale = arcsec;
	f.width = width;
	f.height = height;
	f.zero_point = 16;
	f.noise = 8;
	f.background = 800;
	f.hot_pixels = 20;
	return f;
}

namespace {

struct Cards {
	std::string text;
	// Builds one 80-column card. %-8.8s pads or cuts the keyword to 8 columns, and the value is
	// right-aligned in 20 columns after "= ", so it ends at column 30. For example, BITPIX 16
	// gives 30 characters followed by 50 spaces.
	void add(const char *keyword, const std::string &value) {
		char line[81];
		snprintf(line, sizeof(line), "%-8.8s= %20s", keyword, value.c_str());
		text += line;
		text.append(80 - strlen(line), ' ');
	}
	void end() {
		text += "END";
		text.append(77, ' ');
		// Pads the header to whole 2880-byte blocks, and the outer modulo makes the padding 0 when
		// the header is already aligned. Eight cards are 640 bytes, so 2240 spaces follow.
		text.append((2880 - text.size() % 2880) % 2880, ' ');
	}
};

// Writes the header, then each plane in turn as a full copy of pixels in row order, with every
// value big-endian. For 16 bits, BZERO 32768 lets unsigned pixels be stored as signed: XOR with
// 0x8000 equals subtracting 32768, so 800 (0x0320) is stored as 0x8320, and the 65535 clamp keeps
// a plane weighted 1.1 from wrapping. For −32 each value becomes pixel / 65535 − 0.25, so 800
// becomes about −0.238.
std::vector<uint8_t> fits_bytes(const FieldOptions &f, int bitpix, int planes, const std::vector<uint16_t> &pixels) {
	Cards c;
	c.add("SIMPLE", "T");
	c.add("BITPIX", std::to_string(bitpix));
	c.add("NAXIS", planes > 1 ? "3" : "2");
	c.add("NAXIS1", std::to_string(f.width));
	c.add("NAXIS2", std::to_string(f.height));
	if (planes > 1)
		c.add("NAXIS3", std::to_string(planes));
	if (bitpix == 16)
		c.add("BZERO", "32768");
	c.end();
	std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
	// Each plane a slightly different weight of the same field.
	const double weights[3] = { 0.9, 1.0, 1.1 };
	for (int p = 0; p < planes; p++)
		for (uint16_t v : pixels) {
			double w = planes > 1 ? weights[p] * v : v;
			if (bitpix == 16) {
				uint16_t s = (uint16_t)((uint16_t)std::min(65535.0, w) ^ 0x8000);
				bytes.push_back((uint8_t)(s >> 8));
				bytes.push_back((uint8_t)s);
			} else {
				float value = (float)(w / 65535.0 - 0.25);
				uint32_t bits;
				memcpy(&bits, &value, 4);
				for (int k = 3; k >= 0; k--)
					bytes.push_back((uint8_t)(bits >> (8 * k)));
			}
		}
	// Rounds the data up to whole 2880-byte blocks of zeros: a 1200 × 800 16-bit image is 2880 +
	// 1920000 bytes, padded to 1923840.
	bytes.resize((bytes.size() + 2879) / 2880 * 2880, 0);
	return bytes;
}

std::vector<uint8_t> jpeg_bytes(const FieldOptions &f, const std::vector<uint16_t> &pixels) {
	QImage image(f.width, f.height, QImage::Format_Grayscale8);
	for (int y = 0; y < f.height; y++) {
		uchar *row = image.scanLine(y);
		// Each 16-bit value is shifted and halved into 8 bits: 800 becomes (800 − 760) × 0.5 = 20,
		// anything at or below 760 becomes 0, and anything from 1270 up saturates at 255.
		for (int x = 0; x < f.width; x++)
			row[x] = (uchar)std::min(255.0, std::max(0.0, (pixels[(size_t)y * f.width + x] - 760.0) * 0.5));
	}
	QByteArray data;
	QBuffer buffer(&data);
	buffer.open(QIODevice::WriteOnly);
	image.save(&buffer, "JPEG", 95);
	return std::vector<uint8_t>(data.begin(), data.end());
}

}

std::vector<uint8_t> render_file(const std::vector<ToolStar> &stars, const FieldOptions &field, FileKind kind) {
	std::vector<uint16_t> pixels;
	std::string error;
	// A render failure gives an empty vector and the error text is dropped, so callers test for
	// emptiness.
	if (!toolkit_render_field(stars, field, &pixels, &error))
		return {};
	switch (kind) {
	case FITS16:
		return fits_bytes(field, 16, 1, pixels);
	case FITS_FLOAT:
		return fits_bytes(field, -32, 1, pixels);
	case FITS_RGB:
		return fits_bytes(field, 16, 3, pixels);
	case JPEG:
		return jpeg_bytes(field, pixels);
	}
	return {};
}

void field_sky(const FieldOptions &f, double x, double y, double *ra, double *dec) {
	// Both parities include a half turn, but the rotation runs the opposite way for negative
	// parity; xi is then mirrored below for that parity as well.
	double theta = f.parity >= 0 ? f.angle * DEG - M_PI : M_PI - f.angle * DEG;
	double scale = f.scale / 3600 * DEG;
	// X grows rightwards and Y upwards, in pixels; for a width of 1200 the centre is x = 599.5.
	double X = x - (f.width - 1) * 0.5, Y = (f.height - 1) * 0.5 - y;   // the field centre on the image centre
	double xi = (cos(theta) * X + sin(theta) * Y) * scale, eta = (-sin(theta) * X + cos(theta) * Y) * scale;
	if (f.parity < 0)
		xi = -xi;
	double ra0 = f.ra * DEG, dec0 = f.dec * DEG;
	// Inverse gnomonic projection of the standard coordinates (xi, eta, in radians) about (ra0,
	// dec0). At the image centre xi = eta = 0, so e = cos dec0, ra = ra0 and dec = atan2(sin dec0,
	// cos dec0) = dec0. RA is then wrapped into [0, 360).
	double e = cos(dec0) - eta * sin(dec0);
	*ra = fmod((ra0 + atan2(xi, e)) / DEG + 360, 360);
	*dec = atan2(sin(dec0) + eta * cos(dec0), sqrt(xi * xi + e * e)) / DEG;
}

// Builds 25 exact pairs on a 5 × 5 grid at 10 %, 30 % … 90 % of width − 1 and height − 1 (119.9 to
// 1079.1 for a width of 1200). Each pixel is paired with its sky position from field_sky, in
// radians, and one vote. The solver then fits at the image centre, and its angle and scale are
// converted to degrees; both outputs stay 0 if the fit fails.
void centre_orientation(const FieldOptions &f, double *angle, double *scale) {
	std::vector<SolverStar> image;
	std::vector<CatalogStar> catalog;
	for (int j = 0; j < 5; j++)
		for (int i = 0; i < 5; i++) {
			SolverStar s = {};
			s.x = (float)((f.width - 1) * (0.1 + 0.2 * i));
			s.y = (float)((f.height - 1) * (0.1 + 0.2 * j));
			double ra, dec;
			field_sky(f, s.x, s.y, &ra, &dec);
			image.push_back(s);
			catalog.push_back({ (float)(ra * DEG), (float)(dec * DEG) });
		}
	std::vector<StarMatch> pairs;
	// The pairs point into image and catalog, so they are taken only after both vectors are
	// complete, since a later push_back could move the elements.
	for (size_t k = 0; k < image.size(); k++)
		pairs.push_back({ &image[k], &catalog[k], 1 });
	float ra, dec, a, s;
	*angle = *scale = 0;
	if (indigo_solver_compute_center_at(pairs.data(), (int)pairs.size(), (float)((f.width - 1) * 0.5), (float)((f.height - 1) * 0.5), &ra, &dec, &a, &s, nullptr, nullptr,
			nullptr)) {
		*angle = a / DEG;
		*scale = s / DEG;
	}
}

SolverHints no_hints() {
	SolverHints h = {};
	h.epoch = 2000;
	return h;
}

SolverSolveResult solve_bytes(const std::vector<uint8_t> &bytes, const char *extension, const SolverHints &hints, const std::vector<float> &scales,
	const std::atomic<bool> *abort_flag) {
	// A fresh cache per call keeps loaded indexes from carrying over between solves, and it is
	// unloaded before returning. Calling skies() here builds the skies on first use.
	SolverIndexCache cache = {};
	SolverContext context = { skies().dir.path.c_str(), &cache, abort_flag };
	SolverSolveResult result;
	indigo_solver_run_solve(bytes.data(), bytes.size(), extension, &hints, scales.data(), (int)scales.size(), &context, &result);
	indigo_solver_unload_index(&cache);
	return result;
}

}
