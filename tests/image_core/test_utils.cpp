// Utilities: plane conversions, projection, times, data folder, host suffixes
// and the writer of saved files.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "safe_write.h"
#include "utils.h"
#include "zel_test_support.h"

// Mapping forward and then back must return the start point for both mirror parities and for
// angles beyond ±180. Parity 2 is accepted as well.
TEST(SkyCoordinates, PlaneRoundTrip) {
	for (int parity : { 1, -1, 2 })
		for (double angle : { 0.0, 37.5, -120.0, 181.0 }) {
			double u, v, dx, dy;
			ASSERT_EQ(image_to_tan_plane(12.5, -7.25, angle, parity, &u, &v), 0);
			ASSERT_EQ(tan_plane_to_image(u, v, angle, parity, &dx, &dy), 0);
			EXPECT_NEAR(dx, 12.5, 1e-9) << parity << " " << angle;
			EXPECT_NEAR(dy, -7.25, 1e-9) << parity << " " << angle;
		}
	// The outputs start at marker values so the check can see that a rejected parity 0 leaves them
	// unwritten.
	double u = 11, v = 22;
	EXPECT_EQ(image_to_tan_plane(1, 2, 0, 0, &u, &v), -1);
	EXPECT_EQ(tan_plane_to_image(1, 2, 0, 0, &u, &v), -1);
	EXPECT_EQ(u, 11);
	EXPECT_EQ(v, 22);
	// parity -1 mirrors y: (0, 1) at angle 0 goes to (0, 1) rotated by 180 after negation
	ASSERT_EQ(image_to_tan_plane(0, 1, 0, -1, &u, &v), 0);
	EXPECT_NEAR(u, 0, 1e-12);
	EXPECT_NEAR(v, 1, 1e-12);
}

TEST(SkyCoordinates, Projection) {
	// Zero pixels or a zero scale is rejected with -1.
	EXPECT_EQ(tan_plane_distance(0, 0.001), -1);
	EXPECT_EQ(tan_plane_distance(10, 0), -1);
	// Worked number: 100 pixels at 0.001 degrees each span 0.1 degrees, so D = 50 / tan(0.05°) =
	// 50 / 0.000872665 ≈ 57295.8.
	double D = tan_plane_distance(100, 0.001);
	// 100 pixels seen at 0.1 degrees: half of them at half the angle
	EXPECT_NEAR(D, 50 / tan(0.05 * M_PI / 180), 1e-6);
	double ra, dec;
	// The reference pixel itself maps to the centre coordinates, in both directions.
	tan_plane_to_radec(5, 6, 5, 6, 83.8, -5.4, D, &ra, &dec);
	EXPECT_NEAR(ra, 83.8, 1e-9);
	EXPECT_NEAR(dec, -5.4, 1e-9);
	double u, v;
	radec_to_tan_plane(83.8, -5.4, 83.8, -5.4, 5, 6, D, &u, &v);
	EXPECT_NEAR(u, 5, 1e-9);
	EXPECT_NEAR(v, 6, 1e-9);
	// round trip through the sky, and a point just west of 0 h comes out below 360
	struct { double ra, dec; } points[] = { { 84.0, -5.0 }, { 83.5, -5.9 }, { 359.95, 0.02 }, { 0.05, 0.0 } };
	for (auto &p : points) {
		// Points near 0 h are projected about a centre at 0, 0 so that the angle stays small.
		// 359.95 must come back as 359.95, not as −0.05.
		double cra = p.ra > 300 || p.ra < 1 ? 0.0 : 83.8, cdec = p.ra > 300 || p.ra < 1 ? 0.0 : -5.4;
		radec_to_tan_plane(p.ra, p.dec, cra, cdec, 0, 0, D, &u, &v);
		tan_plane_to_radec(u, v, 0, 0, cra, cdec, D, &ra, &dec);
		EXPECT_NEAR(ra, p.ra, 1e-9) << p.ra;
		EXPECT_NEAR(dec, p.dec, 1e-9) << p.ra;
		EXPECT_GE(ra, 0);
		EXPECT_LT(ra, 360);
	}
	// u grows toward decreasing right ascension
	radec_to_tan_plane(83.7, -5.4, 83.8, -5.4, 0, 0, D, &u, &v);
	EXPECT_GT(u, 0);
}

TEST(Times, FormatsAndNightDate) {
	char buffer[UTILS_TIME_BUFFER_SIZE];
	// The timestamp is 23 characters with a dot at index 19, leaving three characters after it.
	get_timestamp(buffer);
	EXPECT_EQ(strlen(buffer), 23u) << buffer;
	EXPECT_EQ(buffer[19], '.');
	get_time(buffer);
	EXPECT_EQ(strlen(buffer), 12u) << buffer;
	get_date(buffer);
	EXPECT_EQ(strlen(buffer), 10u) << buffer;
	get_utc_time(buffer, 0, "%H");
	EXPECT_EQ(strlen(buffer), 2u);
	// A null format falls back to a 19-character default.
	get_utc_time(buffer, 0, nullptr);
	EXPECT_EQ(strlen(buffer), 19u);
	std::string long_format(400, 'x');
	// A 400-character format is cut to 254 characters.
	get_utc_time(buffer, 0, long_format.c_str());
	EXPECT_EQ(strlen(buffer), 254u);

	struct tm noon = {};
	noon.tm_year = 124;
	noon.tm_mon = 2;
	noon.tm_mday = 15;
	noon.tm_hour = 12;
	// tm_isdst -1 lets mktime work out daylight saving itself, so at_noon is local noon.
	noon.tm_isdst = -1;
	time_t at_noon = mktime(&noon);
	// The night date rolls over at local noon: noon itself belongs to that day, and one minute
	// earlier belongs to the night before.
	get_night_date_at(buffer, at_noon);
	EXPECT_STREQ(buffer, "2024-03-15");
	get_night_date_at(buffer, at_noon - 60);
	EXPECT_STREQ(buffer, "2024-03-14");
}

TEST(OutputDir, PathsAndFailure) {
	QTemporaryDir temp;
	ASSERT_TRUE(temp.isValid());
	char night[UTILS_TIME_BUFFER_SIZE], buffer[UTILS_PATH_BUFFER_SIZE];
	get_night_date(night);
	std::string base = temp.path().toStdString();
	// A trailing slash is ignored, and a base that already ends in zel_data/ is not doubled. The
	// match is case-sensitive, so Zel_Data gets its own zel_data below it.
	struct { std::string base, expect; } cases[] = {
		{ base, base + "/zel_data/" + night + "/" },
		{ base + "/", base + "/zel_data/" + night + "/" },
		{ base + "/zel_data/", base + "/zel_data/" + night + "/" },
		{ base + "/Zel_Data", base + "/Zel_Data/zel_data/" + night + "/" },
	};
	for (auto &c : cases) {
		EXPECT_TRUE(get_output_dir(buffer, c.base.c_str())) << c.base;
		EXPECT_EQ(std::string(buffer), c.expect);
		EXPECT_TRUE(QDir(QString::fromStdString(c.expect)).exists()) << c.expect;
	}
	// a base below a plain file cannot be created: reported, path still written
	std::string file = base + "/plain";
	FILE *f = fopen(file.c_str(), "w");
	ASSERT_NE(f, nullptr);
	fclose(f);
	// Creating a folder below a plain file fails, yet the path is still written to buffer.
	EXPECT_FALSE(get_output_dir(buffer, file.c_str()));
	EXPECT_EQ(std::string(buffer), file + "/zel_data/" + night + "/");
}

TEST(HostSuffix, Table) {
	std::string long_name(127, 'N');
	// The host is the text after the last @. Nothing, or only a space, after it gives an empty
	// host.
	struct { const char *name; const char *host; } gets[] = {
		{ "CCD Imager @ server1", "server1" },
		{ "A @ b @ c", "c" },
		{ "No host", "" },
		{ "Ends with @", "" },
		{ "Ends with @ ", "" },
	};
	char host[UTILS_NAME_BUFFER_SIZE];
	for (auto &g : gets) {
		get_host_suffix(host, g.name);
		EXPECT_STREQ(host, g.host) << g.name;
	}
	std::string long_host = "x @ " + std::string(300, 'h');
	// Filling the buffer with z first makes a missing terminator show. A 300-character host is cut
	// to UTILS_NAME_BUFFER_SIZE − 1 characters.
	memset(host, 'z', sizeof(host));
	get_host_suffix(host, long_host.c_str());
	EXPECT_EQ(strlen(host), sizeof(host) - 1);

	// count is the number of suffixes to strip from the end. Asking for more than exist stops at
	// the bare name, and a name that starts with @ keeps it.
	struct { const char *name; int count; const char *result; } removes[] = {
		{ "A @ b @ c", 2, "A" },
		{ "A @ b @ c", 1, "A @ b" },
		{ "A @ b @ c", 5, "A" },
		{ "@ first", 1, "@ first" },
		{ "plain", 1, "plain" },
	};
	for (auto &r : removes) {
		char name[UTILS_NAME_BUFFER_SIZE];
		strcpy(name, r.name);
		remove_host_suffix(name, r.count);
		EXPECT_STREQ(name, r.result) << r.name << " " << r.count;
	}

	// appending never runs past a 128-byte name, even for a 127-character name
	struct { std::string name; const char *host; std::string result; } adds[] = {
		{ "CCD Imager", "server1", "CCD Imager @ server1" },
		{ long_name, "server1", long_name },
		{ std::string(120, 'n'), "server1", std::string(120, 'n') + " @ serv" },
	};
	// With a 128-byte name, 127 characters leave no room, so nothing is added. 120 characters take
	// only the 7 characters " @ serv", reaching 127.
	for (auto &a : adds) {
		// Eight guard bytes past the name hold #, so any write beyond UTILS_NAME_BUFFER_SIZE shows
		// up in the check below.
		char buffer[UTILS_NAME_BUFFER_SIZE + 8];
		memset(buffer, '#', sizeof(buffer));
		strcpy(buffer, a.name.c_str());
		add_host_suffix(buffer, a.host);
		EXPECT_EQ(std::string(buffer), a.result) << a.name.size();
		for (size_t i = UTILS_NAME_BUFFER_SIZE; i < sizeof(buffer); i++)
			EXPECT_EQ(buffer[i], '#') << "byte " << i << " written past the name";
	}
}

// The count follows the processors this thread may run on.
TEST(Cores, CountFollowsTheAffinityMask) {
	cpu_set_t saved;
	ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
	// The count equals CPU_COUNT of this thread's affinity mask.
	EXPECT_EQ(get_number_of_cores(), (uint32_t)CPU_COUNT(&saved));
	std::vector<int> allowed;
	// Takes at most the first two allowed processors, then checks the count after restricting the
	// thread to one of them, then to two.
	for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; cpu++)
		if (CPU_ISSET(cpu, &saved))
			allowed.push_back(cpu);
	for (size_t n = 1; n <= allowed.size(); n++) {
		cpu_set_t some;
		CPU_ZERO(&some);
		for (size_t i = 0; i < n; i++)
			CPU_SET(allowed[i], &some);
		ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
		EXPECT_EQ(get_number_of_cores(), (uint32_t)n);
	}
	// Restores the saved mask so that later tests see every allowed processor again.
	ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
}

namespace {

mode_t mode_of(const std::string &path) {
	struct stat st;
	// Returns the permission bits of path, or 07777 when stat fails. No check expects 07777, so a
	// missing file fails the comparison.
	return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

}

// A saved file is readable as the user's umask allows (0666 less it), as any
// file the user makes; a replaced file keeps its own mode. Every way the
// programs save goes through this writer.
TEST(SavedFiles, ModeFollowsTheUmaskOrTheReplacedFile) {
	QTemporaryDir dir;
	ASSERT_TRUE(dir.isValid());
	const std::string folder = dir.path().toStdString() + "/";
	// Keeps the caller's umask so it can be restored at the end.
	mode_t before = umask(022);
	struct {
		mode_t mask;
		const char *writer;
	} cases[] = { { 022, "new" }, { 002, "new" }, { 077, "new" }, { 002, "replacing" }, { 027, "claimed" }, { 0, "replacing" } };
	int n = 0;
	// Each case writes a path that does not exist yet, so even the replacing writer creates a new
	// file here. A mask of 027, for example, must give 0666 & ~027 = 0640.
	for (auto &c : cases) {
		umask(c.mask);
		std::string path = folder + "file" + std::to_string(n++);
		std::string writer = c.writer;
		if (writer == "new") {
			ASSERT_TRUE(write_new_file(path.c_str(), "abc", 3)) << strerror(errno);
		} else if (writer == "replacing") {
			ASSERT_TRUE(write_file_replacing(path.c_str(), "abc", 3)) << strerror(errno);
		} else {
			// Writes the data under a temporary name with the prefix .t- and then moves it to
			// path. The same mode rule must hold.
			std::string temp;
			ASSERT_TRUE(write_temporary_file(folder + ".t-", "abc", 3, &temp)) << strerror(errno);
			ASSERT_TRUE(claim_file_name(temp.c_str(), path.c_str())) << strerror(errno);
		}
		EXPECT_EQ(mode_of(path), 0666 & ~c.mask) << std::oct << c.mask << " " << c.writer;
		EXPECT_EQ(zel_test::read_text_file(path), "abc");
	}

	// Replacing keeps the old file's mode whatever the umask; a new file never
	// replaces one.
	umask(077);
	std::string kept = folder + "kept";
	ASSERT_TRUE(write_file_replacing(kept.c_str(), "one", 3));
	ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
	// Under umask 077 a fresh file would get 0600, yet the replaced file keeps the 0640 set by
	// chmod.
	ASSERT_TRUE(write_file_replacing(kept.c_str(), "two", 3));
	EXPECT_EQ(mode_of(kept), 0640u);
	EXPECT_EQ(zel_test::read_text_file(kept), "two");
	errno = 0;
	// write_new_file refuses an existing path with EEXIST and leaves its content as it was.
	EXPECT_FALSE(write_new_file(kept.c_str(), "three", 5));
	EXPECT_EQ(errno, EEXIST);
	EXPECT_EQ(zel_test::read_text_file(kept), "two");
	// Seven files are expected: the six from the cases plus kept. The listing includes hidden
	// files, so a leftover .t- file would raise the count.
	umask(before);
	// Only the files named above, no temporary file left.
	EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 7);
}
