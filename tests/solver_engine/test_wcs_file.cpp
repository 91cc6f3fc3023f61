// .wcs files: card composition, golden bytes, the CD matrix of each parity,
// printable COMMENT cards, saving, and astropy reading the file back.
#include "engine_test_util.h"
#include "indigo_solver.h"
#include "wcs_file.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <sys/resource.h>
#include <sstream>

using namespace engine_test;

namespace {

// The card text padded with blanks to 80 bytes.
QByteArray card(const char *text) {
	// The check fails for text longer than 80 bytes, and the padding then stays empty.
	QByteArray bytes(text);
	EXPECT_LE(bytes.size(), 80) << text;
	return bytes + QByteArray(80 - bytes.size(), ' ');
}

// Compares the first 8 bytes, trimmed, with key (for example "CD1_1   " matches CD1_1); it returns
// an empty array when no card matches.
QByteArray card_of(const QByteArray &header, const char *key) {
	for (int i = 0; i + 80 <= header.size(); i += 80)
		if (header.mid(i, 8).trimmed() == key)
			return header.mid(i, 80);
	return QByteArray();
}

// 5.5 h is 82.5° for CRVAL1, 4000 × 3000 puts CRPIX at 2000.5 and 1500.5, and 1/3600° rotated by
// 30° gives CD terms of 0.000277778 × cos 30° = 0.000240563 and 0.000277778 × sin 30° =
// 0.000138889.
SolverSolution field_solution() {
	SolverSolution s = indigo_solver_default_solution();
	s.j2000_ra = 5.5;
	s.j2000_dec = -5.25;
	s.image_width = 4000;
	s.image_height = 3000;
	s.scale = 1.0 / 3600;
	s.parity = 1;
	s.angle = 30;
	return s;
}

// A fixed UTC creation time keeps the DATE card the same on every run.
const QDateTime created(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);

}

TEST(FitsCard, PadsAlignsAndCuts) {
	// Values are right-aligned to byte 30, comments follow " / ", a key longer than 8 bytes pushes
	// the "=" back, a long value runs past byte 30, and END has no "=".
	struct { QString key, value, comment; const char *text; } cases[] = {
		{ "NAXIS", "0", QString(), "NAXIS   =                    0" },
		{ "CTYPE1", "'RA---TAN'", "c", "CTYPE1  = 'RA---TAN'           / c" },
		{ "K", "", QString(), "K       =                     " },
		{ "END", QString(), QString(), "END" },
		{ "LONGERKEY", "1", "", "LONGERKEY=                    1" },
		{ "V", "123456789012345678901234", QString(), "V       = 123456789012345678901234" },
	};
	for (auto &c : cases)
		EXPECT_EQ(fits_card(c.key, c.value, c.comment), card(c.text)) << c.text;
	// A comment of 200 bytes is cut so that the card stays at 80 bytes.
	QByteArray cut = fits_card("HISTORY", QString(), QString(200, 'x'));
	EXPECT_EQ(cut.size(), 80);
	EXPECT_TRUE(cut.startsWith("HISTORY  / xxx"));
}

TEST(WcsHeader, GoldenBytes) {
	const char *cards[] = {
		"SIMPLE  =                    T / file does conform to FITS standard",
		"BITPIX  =                    8 / no image data, the WCS header only",
		"NAXIS   =                    0",
		"WCSAXES =                    2 / number of WCS axes",
		"CTYPE1  = 'RA---TAN'           / TAN (gnomonic) projection",
		"CTYPE2  = 'DEC--TAN'           / TAN (gnomonic) projection",
		"CUNIT1  = 'deg'                / unit of CRVAL1 and CD1_n",
		"CUNIT2  = 'deg'                / unit of CRVAL2 and CD2_n",
		"RADESYS = 'ICRS'               / reference system of the catalogs",
		"EQUINOX =               2000.0 / equinox of the coordinates",
		"CRVAL1  =                 82.5 / RA of the reference pixel, degrees",
		"CRVAL2  =                -5.25 / Dec of the reference pixel, degrees",
		"CRPIX1  =               2000.5 / X of the reference pixel, the image center",
		"CRPIX2  =               1500.5 / Y of the reference pixel, the image center",
		"CD1_1   =   -0.000240562612162 / transformation matrix, degrees per pixel",
		"CD1_2   =    0.000138888888889 / transformation matrix, degrees per pixel",
		"CD2_1   =    0.000138888888889 / transformation matrix, degrees per pixel",
		"CD2_2   =    0.000240562612162 / transformation matrix, degrees per pixel",
		"IMAGEW  =                 4000 / image width, pixels",
		"IMAGEH  =                 3000 / image height, pixels",
		"PLTSOLVD=                    T / plate solved",
		"DATE    = '2026-03-04T05:06:07' / creation date of this file, UTC",
		"CREATOR = 'Zel Platesolver'    / software that solved the image",
		"COMMENT Solution of m42.fits",
		"END",
	};
	QByteArray expected;
	for (const char *text : cards)
		expected += card(text);
	// 25 cards × 80 bytes is 2000; 880 blanks fill out one 2880-byte FITS block.
	ASSERT_EQ(expected.size(), 2000);
	expected += QByteArray(880, ' ');
	EXPECT_EQ(wcs_header(field_solution(), "m42.fits", created), expected);
}

TEST(WcsHeader, MatrixOfEachParityAndAngle) {
	// The expected values keep rounding residues such as 3.4E-20 and 1.7E-21 rather than zero, so
	// any change in how the matrix is computed shows up; parity 0 gives the same signs as parity
	// 1.
	struct { int parity; double angle; double scale; const char *cd11, *cd12, *cd21, *cd22; } cases[] = {
		{ 1, 0, 1.0 / 3600, "-0.000277777777778", "0", "0", "0.000277777777778" },
		{ -1, 0, 1.0 / 3600, "0.000277777777778", "-3.4017966643E-20", "3.4017966643E-20", "0.000277777777778" },
		{ 1, 90, 1.0 / 36000, "-1.70089833215E-21", "2.77777777778E-05", "2.77777777778E-05", "1.70089833215E-21" },
		{ 0, 0, 0.001, "-0.001", "0", "0", "0.001" },
	};
	for (auto &c : cases) {
		SolverSolution s = field_solution();
		s.parity = c.parity;
		s.angle = c.angle;
		s.scale = c.scale;
		QByteArray header = wcs_header(s, "x.fits", created);
		const char *keys[] = { "CD1_1", "CD1_2", "CD2_1", "CD2_2" };
		const char *values[] = { c.cd11, c.cd12, c.cd21, c.cd22 };
		for (int i = 0; i < 4; i++)
			EXPECT_EQ(card_of(header, keys[i]).mid(10, 20).trimmed(), QByteArray(values[i])) << keys[i] << " parity " << c.parity << " angle " << c.angle;
	}
}

TEST(WcsHeader, CommentIsPrintableAsciiAndCut) {
	// Each non-ASCII or control character becomes one "?", the emoji included; a 70-character name
	// is cut to 60 because "COMMENT Solution of " already takes 20 of the 80 bytes.
	struct { QString name; QByteArray comment; } cases[] = {
		{ QString::fromUtf8("M42 Orion–Nebel ä.fits"), "COMMENT Solution of M42 Orion?Nebel ?.fits" },
		{ QString::fromUtf8("tab\there 😀.fits"), "COMMENT Solution of tab?here ?.fits" },
		{ QString(70, 'n'), "COMMENT Solution of " + QByteArray(60, 'n') },
	};
	for (auto &c : cases) {
		QByteArray header = wcs_header(field_solution(), c.name, created);
		ASSERT_EQ(header.size(), 2880);
		for (char ch : header)
			ASSERT_TRUE(ch >= 32 && ch <= 126) << c.comment.constData();
		// The comment is card 23, counting from 0, with END right after it.
		EXPECT_EQ(header.mid(23 * 80, 80), card(c.comment.constData())) << c.comment.constData();
		EXPECT_EQ(header.mid(24 * 80, 80), card("END"));
	}
}

TEST(WcsFile, PathNextToTheImage) {
	// Only the last suffix is replaced, and a name without a suffix gets .wcs added.
	struct { const char *image; const char *wcs; } cases[] = {
		{ "/data/m42.fits", "/data/m42.wcs" },
		{ "/data/m42.old.fit", "/data/m42.old.wcs" },
		{ "/data/noext", "/data/noext.wcs" },
	};
	for (auto &c : cases)
		EXPECT_EQ(wcs_file_path(c.image), QString(c.wcs)) << c.image;
	// A relative image path is resolved against the current directory.
	EXPECT_EQ(wcs_file_path("rel/a.fits"), QDir::currentPath() + "/rel/a.wcs");
}

TEST(WcsFile, SaveReplacesWholeAndReportsFailure) {
	ScratchDir dir;
	QString path = QString::fromStdString(dir.file("m42.wcs"));
	// At 10000 bytes the old file is longer than the header, so a write in place would leave its
	// tail behind.
	write_text(dir.file("m42.wcs"), std::string(10000, 'o'));
	QString error;
	ASSERT_TRUE(save_wcs_file(path, field_solution(), "m42.fits", &error));
	std::vector<uint8_t> bytes = read_file(dir.file("m42.wcs"));
	ASSERT_EQ(bytes.size(), 2880u);
	EXPECT_EQ(memcmp(bytes.data(), "SIMPLE  =", 9), 0);
	// A few "o"s come from the header's own words; the old file's 10000 would go far beyond 100.
	EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'o') < 100, true);
	EXPECT_FALSE(save_wcs_file(QString::fromStdString(dir.file("no/such/folder.wcs")), field_solution(), "m42.fits", &error));
	EXPECT_FALSE(error.isEmpty());
}

// A save that fails part-way (here the file-size limit stops the write) keeps
// the file it was to replace whole and leaves nothing beside it.
TEST(WcsFile, FailedSaveKeepsTheOldFile) {
	ScratchDir dir;
	const std::string old_text(100, 'o');
	write_text(dir.file("m42.wcs"), old_text);
	struct rlimit saved;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
	struct rlimit small = saved;
	// 1000 bytes is below the 2880 that a header needs, so the write stops part-way.
	small.rlim_cur = 1000;
	// With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
	// process.
	void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	QString error;
	const bool saved_ok = save_wcs_file(QString::fromStdString(dir.file("m42.wcs")), field_solution(), "m42.fits", &error);
	setrlimit(RLIMIT_FSIZE, &saved);
	signal(SIGXFSZ, handler);
	EXPECT_FALSE(saved_ok);
	EXPECT_FALSE(error.isEmpty());
	std::vector<uint8_t> bytes = read_file(dir.file("m42.wcs"));
	EXPECT_EQ(std::string(bytes.begin(), bytes.end()), old_text);
	// No temporary or hidden file is left beside the old one.
	EXPECT_EQ(QDir(QString::fromStdString(dir.path)).entryList(QDir::Files | QDir::Hidden), QStringList({ "m42.wcs" }));
}

// astropy's WCS maps the centre and the corner pixels to sky positions that the
// solver's own sky-to-pixel mapping takes back to the same pixels.
TEST(WcsFile, AstropyReadsTheSolutionBack) {
	struct { double ra, dec, angle, arcsec; int parity, width, height; } cases[] = {
		{ 5.5, -5.25, 30, 10, 1, 1200, 800 },
		{ 12.25, 41.0, 123.4, 2.5, -1, 1000, 1500 },
		{ 23.99, 80.0, 270, 20, -1, 640, 480 },
		{ 0.01, -60.0, 0, 5, 1, 999, 333 },
	};
	ScratchDir dir;
	for (auto &c : cases) {
		SolverSolution s = indigo_solver_default_solution();
		s.j2000_ra = c.ra;
		s.j2000_dec = c.dec;
		s.angle = c.angle;
		s.scale = c.arcsec / 3600;
		s.parity = c.parity;
		s.image_width = c.width;
		s.image_height = c.height;
		std::string path = dir.file("f.wcs");
		QString error;
		ASSERT_TRUE(save_wcs_file(QString::fromStdString(path), s, "f.fits", &error));
		// 1-based FITS pixel positions: centre, then the four corner pixels.
		double points[5][2] = { { (c.width + 1) * 0.5, (c.height + 1) * 0.5 }, { 1, 1 }, { (double)c.width, 1 }, { 1, (double)c.height }, { (double)c.width, (double)c.height } };
		// The path is quoted for the command line.
		std::string arguments = "'" + path + "'";
		for (auto &p : points)
			arguments += " " + std::to_string(p[0]) + "," + std::to_string(p[1]);
		int status;
		std::istringstream out(zel_test::run_python("tests/solver_engine/wcs_reference.py", arguments, &status));
		ASSERT_EQ(status, 0);
		double sky[5][2] = {};
		int read = 0;
		// Stops early if the script prints fewer than five pairs; the next check catches that.
		while (read < 5 && out >> sky[read][0] >> sky[read][1])
			read++;
		ASSERT_EQ(read, 5) << c.ra;
		// The centre must map to the solution's centre, with RA in degrees.
		EXPECT_NEAR(sky[0][0], 15 * c.ra, 1e-7);
		EXPECT_NEAR(sky[0][1], c.dec, 1e-7);
		// indigo_solver_sky_to_pixel takes radians.
		const double r = M_PI / 180;
		for (int i = 0; i < 5; i++) {
			float x, y;
			ASSERT_TRUE(indigo_solver_sky_to_pixel(15 * c.ra * r, c.dec * r, c.angle * r, s.scale * r, c.width, c.height, c.parity, sky[i][0] * r, sky[i][1] * r, &x, &y));
			// The solver's pixel grid has its edges at whole numbers.
			EXPECT_NEAR(x, points[i][0] - 0.5, 0.1) << "point " << i << " ra " << c.ra;
			EXPECT_NEAR(y, points[i][1] - 0.5, 0.1) << "point " << i << " ra " << c.ra;
		}
	}
}
