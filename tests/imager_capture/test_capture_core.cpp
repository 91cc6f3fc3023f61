// The capture tab's screen-free parts: SyncUtils against md5sum and the
// whole-file check, the remote transfer queue and its removal rule, the
// local base names, the object name, the disk-usage line and the template
// placeholders.
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "capture_text.h"
#include "remote_transfer.h"
#include "sync_utils.h"
#include "zel_test_support.h"

namespace {

// Deterministic content: byte i is i*131 + seed*7 + (i >> 8), kept to 8 bits, so distinct seeds
// give distinct files and the pattern shifts every 256 bytes; e.g. seed 1 starts with byte 7.
std::string bytes(size_t n, unsigned seed) {
	std::string s(n, 0);
	for (size_t i = 0; i < n; i++)
		s[i] = (char)((i * 131 + seed * 7 + (i >> 8)) & 0xff);
	return s;
}

// Parent folders are made first; a failed open returns only from this helper, so the ASSERT does
// not stop the calling test.
void write_file(const QString &path, const std::string &data) {
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile f(path);
	ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
	f.write(data.data(), (qint64)data.size());
}

// The independent digest: md5sum of the file's first 4096 bytes.
QString md5sum_head(const QString &path) {
	// md5sum prints the digest followed by a file marker; left(32) below keeps only the 32 digest
	// characters.
	std::string command = "head -c 4096 '" + path.toStdString() + "' | md5sum";
	FILE *p = popen(command.c_str(), "r");
	// Starts empty so a failed popen or read gives an empty digest.
	char line[128] = "";
	if (p) {
		if (!fgets(line, sizeof(line), p))
			line[0] = 0;
		pclose(p);
	}
	return QString::fromLatin1(line).left(32);
}

}

TEST(SyncUtils, DigestsAgreeWithMd5sumAndDecideDownloadAndRemoval) {
	zel_test::ScratchDir dir;
	QString root = QString::fromStdString(dir.path);
	// Files in two dated folders, one of them in a nested subfolder, to show the scan goes down
	// into subfolders.
	QString big = root + "/2026-12-13/M42_Light_r001.fits", small = root + "/2026-12-14/sub/flat.fits";
	// The lower-case ".log" file is left out of the scan while "notes.LOG" is kept, as the checks
	// below expect.
	QString log = root + "/zel_indigo_2026-12-13.log", upper = root + "/notes.LOG";
	write_file(big, bytes(100000, 1));
	write_file(small, bytes(1000, 2));
	write_file(log, bytes(5000, 3));
	write_file(upper, bytes(5000, 4));

	SyncUtils sync(root);
	sync.scan_local_files();
	QString big_md5 = md5sum_head(big), small_md5 = md5sum_head(small);
	ASSERT_EQ(big_md5.size(), 32);
	EXPECT_EQ(sync.m_local_md5.value(big_md5), big);
	EXPECT_EQ(sync.m_local_md5.value(small_md5), small);  // subfolders count
	EXPECT_FALSE(sync.m_local_md5.contains(md5sum_head(log)));
	EXPECT_TRUE(sync.m_local_md5.contains(md5sum_head(upper)));
	// Three entries: big, small and upper; the log is the only file left out.
	EXPECT_EQ(sync.m_local_md5.size(), 3);
	// The in-memory partial digest of the same bytes matches md5sum of the file's head.
	EXPECT_EQ(md5_partial_of(bytes(100000, 1).data(), 100000), big_md5);

	// 32 characters that are no local file's digest.
	QString absent = "0123456789abcdef0123456789abcdef";
	// The digest is the 32 characters between the last "_" and the ".", or the whole name before
	// the "." when there is no "_"; e.g. "M42_" plus 31 characters has no digest, so it is neither
	// downloaded nor counted. A download is asked only for a digest not found locally.
	struct { QString name; bool download, has_md5; } cases[] = {
		{ "M42_Light_idx007_" + absent + ".fits", true, true },
		{ "M42_Light_idx007_" + big_md5 + ".fits", false, true },     // here: may be removed
		{ "flat_" + small_md5 + ".xisf", false, true },
		{ big_md5 + ".fits", false, true },                            // no "_": the name before its "."
		{ "M42.fits", false, false },
		{ "M42_" + absent.left(31) + ".fits", false, false },
		{ "M42_" + absent + "x.fits", false, false },
		{ "M42_" + absent.toUpper() + ".fits", true, true },           // case counts
		{ "M42_zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz.fits", true, true },   // not hexadecimal, still a digest
		{ "", false, false },
	};
	for (auto &c : cases) {
		EXPECT_EQ(sync.needs_download(c.name), c.download) << c.name.toStdString();
		EXPECT_EQ(sync.name_has_md5(c.name), c.has_md5) << c.name.toStdString();
	}
	// local_path_of finds the local file by the digest in a remote name, whatever its prefix.
	EXPECT_EQ(sync.local_path_of("x_" + big_md5 + ".fits"), big);

	// A folder that is not there: every digest needs downloading, nothing to remove.
	SyncUtils none(root + "/missing");
	// A missing folder leaves the digest map empty.
	none.scan_local_files();
	EXPECT_TRUE(none.needs_download("x_" + big_md5 + ".fits"));
	EXPECT_EQ(none.local_path_of("x_" + big_md5 + ".fits"), QString());
}

// Same first 4096 bytes is not the same file: only size and whole digest verify.
TEST(SyncUtils, WholeFileCheckCatchesWhatThePartialDigestMisses) {
	zel_test::ScratchDir dir;
	QString path = QString::fromStdString(dir.path) + "/copy.fits";
	std::string server = bytes(20000, 5);
	// shorter holds bytes 0 to 19998; tail_differs flips the low bit of byte 15000, past the
	// 4096-byte head.
	std::string tail_differs = server, shorter = server.substr(0, 19999);
	tail_differs[15000] ^= 1;
	struct { const char *what; std::string local; bool verified; } cases[] = {
		{ "identical", server, true },
		{ "one byte after 4096 differs", tail_differs, false },
		{ "one byte short", shorter, false },
		{ "one byte more", server + "x", false },
	};
	for (auto &c : cases) {
		// WriteOnly truncates, so each case replaces the previous local file at the same path.
		write_file(path, c.local);
		// Every variant shares the first 4096 bytes, so the partial digests always match; only the
		// whole-file check tells them apart.
		EXPECT_EQ(md5_partial_of(c.local.data(), c.local.size()), md5_partial_of(server.data(), server.size())) << c.what;
		EXPECT_EQ(local_copy_verified(path, server.data(), server.size()), c.verified) << c.what;
	}
	// A missing local file and a null server buffer are both unverified.
	EXPECT_FALSE(local_copy_verified(path + ".missing", server.data(), server.size()));
	EXPECT_FALSE(local_copy_verified(path, nullptr, 0));
}

TEST(RemoteTransfer, ArrivalsMustBeTheFileAskedForAndCancelNeverRemoves) {
	std::string a = bytes(9000, 11), b = bytes(9000, 12);
	// Names built as the agent lists them: a prefix, "_", and the partial digest of the contents.
	QString na = "M42_" + md5_partial_of(a.data(), a.size()) + ".fits", nb = "M42_" + md5_partial_of(b.data(), b.size()) + ".fits";
	remote_transfer t;
	// Nothing asked yet, so any arrival is IDLE.
	EXPECT_EQ(t.arrival(a.data(), a.size()), ARRIVAL_IDLE);
	EXPECT_EQ(t.add_downloads({}), 0);
	EXPECT_FALSE(t.running());
	// A download pairs the name with an empty local path; a check carries the local copy to
	// compare against.
	ASSERT_EQ(t.add_downloads({ { na, "" } }), 1);
	ASSERT_EQ(t.add_checks({ { nb, "/local/b.fits" } }), 1);
	EXPECT_EQ(t.current().name, na) << "a check waits behind the file in flight";
	// Only the file in flight is accepted; another file or a null buffer is STALE.
	EXPECT_EQ(t.arrival(b.data(), b.size()), ARRIVAL_STALE);   // a late file of an earlier request
	EXPECT_EQ(t.arrival(nullptr, 0), ARRIVAL_STALE);
	EXPECT_EQ(t.arrival(a.data(), a.size()), ARRIVAL_SAVE);
	int before = t.request_number();
	t.requested();
	EXPECT_NE(t.request_number(), before);                        // an older time limit is void
	// advance returns the next name to request, here the check queued behind.
	EXPECT_EQ(t.advance(), nb);
	EXPECT_EQ(t.arrival(b.data(), b.size()), ARRIVAL_CHECK);
	// The check counts as done; total counts both queued files.
	EXPECT_EQ(t.done(), 1);
	EXPECT_EQ(t.total(), 2);
	EXPECT_FALSE(t.downloading());
	EXPECT_FALSE(t.cancel_downloads()) << "a check is no download";
	EXPECT_EQ(t.current().name, nb);
	// Past the last file, advance returns an empty name and the transfer stops.
	EXPECT_EQ(t.advance(), QString());
	EXPECT_FALSE(t.running());

	// A file taken for saving: its time limit is void, a second copy of it is
	// stale, and the work stays current until the transfer moves on.
	ASSERT_EQ(t.add_downloads({ { na, "" }, { nb, "" }, { na, "" } }), 2);
	EXPECT_EQ(t.total(), 2) << "counted from the start again, each file once";
	EXPECT_EQ(t.arrival(a.data(), a.size()), ARRIVAL_SAVE);
	int asked = t.request_number();
	// take hands out a work token for the write and moves the request number on, as requested()
	// does.
	int work = t.take();
	EXPECT_NE(t.request_number(), asked);
	EXPECT_TRUE(t.is_current(work));
	EXPECT_EQ(t.arrival(a.data(), a.size()), ARRIVAL_STALE) << "the same file again while it is written";
	EXPECT_EQ(t.advance(), nb);
	// Moving on voids the token taken for the earlier file.
	EXPECT_FALSE(t.is_current(work));
	EXPECT_EQ(t.arrival(b.data(), b.size()), ARRIVAL_SAVE);
	work = t.take();
	// true because the file in flight was a download.
	EXPECT_TRUE(t.cancel_downloads());
	EXPECT_FALSE(t.running());
	EXPECT_FALSE(t.is_current(work)) << "cancelled while written";
	EXPECT_EQ(t.arrival(b.data(), b.size()), ARRIVAL_IDLE);       // in flight when cancelled: nothing saved or removed
	ASSERT_EQ(t.add_downloads({ { nb, "" } }), 1);
	EXPECT_FALSE(t.is_current(work)) << "nor current in a new transfer";
	EXPECT_EQ(t.arrival(b.data(), b.size()), ARRIVAL_SAVE);

	// A cancel drops the downloads, the one in flight too, and keeps the
	// checks, which go before the downloads still waiting.
	remote_transfer c;
	// Trace: d1 goes in flight; d2 is already queued as a download and stays one, c1 is a
	// duplicate the second time, c2 is new. Checks go before the waiting d2, giving d1, c1, c2, d2
	// and a total of 4.
	c.add_downloads({ { "d1", "" }, { "d2", "" } });
	c.add_checks({ { "c1", "/l/c1" }, { "d2", "/l/d2" } });
	c.add_checks({ { "c2", "/l/c2" }, { "c1", "/l/c1" } });
	std::vector<QString> order;
	// The order is read from a copy, so c itself still has d1 in flight.
	for (remote_transfer copy = c; copy.running(); copy.advance())
		order.push_back(copy.current().name);
	EXPECT_EQ(order, (std::vector<QString>{ "d1", "c1", "c2", "d2" }));
	EXPECT_EQ(c.total(), 4);
	EXPECT_TRUE(c.downloading());
	// Cancel drops d1 and d2, leaving the two checks with c1 current.
	EXPECT_TRUE(c.cancel_downloads()) << "the file in flight was a download";
	EXPECT_FALSE(c.downloading());
	EXPECT_EQ(c.current().name, "c1");
	EXPECT_EQ(c.total(), 2);
	EXPECT_EQ(c.advance(), "c2");
	EXPECT_EQ(c.done(), 1);

	// Rows: verified, keep, expected removal; only a verified copy with keeping off removes the
	// server's file.
	struct { bool verified, keep, removed; } rules[] = {
		{ true, false, true }, { true, true, false }, { false, false, false }, { false, true, false },
	};
	for (auto &r : rules)
		EXPECT_EQ(remove_server_copy(r.verified, r.keep), r.removed) << r.verified << r.keep;
}

TEST(CaptureText, ObjectNameKeepsOnlySafeBytes) {
	// Each unsafe byte becomes one "_", so the length is kept; letters, digits, spaces, brackets
	// and the punctuation in the last row stay.
	struct { std::string in, out; } cases[] = {
		{ "M 42 (Orion) [Ha]", "M 42 (Orion) [Ha]" },
		{ "a/b\\c", "a_b_c" },
		{ "NGC*7000?", "NGC_7000_" },
		{ "\xc3\xa9t\xc3\xa9", "__t__" },   // an accented letter is two bytes, two underscores
		{ "x\"y'z:;<>|,`", "x_y_z_______" },
		{ "!#$%&+-.=@^_{}~", "!#$%&+-.=@^_{}~" },
	};
	for (auto &c : cases)
		EXPECT_EQ(sanitize_object_name(c.in), c.out) << c.in;
	// 600 bytes are cut to 511.
	EXPECT_EQ(sanitize_object_name(std::string(600, 'a')).size(), 511u);
}

TEST(CaptureText, DiskUsageLine) {
	auto line = [](const char *light, const char *total, const char *free, const char *used) {
		return QString("<span style='font-size:9pt;'><img src=\"%1\" style='vertical-align:middle;'> &nbsp;Server total: %2 | Free: %3 | Used: %4%</span>").arg(light, total, free, used);
	};
	// Sizes are in MB: 2097152 MB shows as "2.00 TB", while a value under 1024 stays in MB. Used
	// is (total - free) / total, e.g. (2048 - 512) / 2048 = 75.0%; 5000 MB shows as 4.88 GB, and
	// 100 MB free leaves 98.0% used.
	struct { double total, free; int state; QString text; } cases[] = {
		{ 2097152, 1048576, 1, line(":resource/led-green.png", "2.00 TB", "1.00 TB", "50.0") },
		{ 2048, 512, 2, line(":resource/led-orange.png", "2.00 GB", "512.00 MB", "75.0") },
		{ 1000, 1000, 3, line(":resource/led-red.png", "1000.00 MB", "1000.00 MB", "0.0") },
		{ 0, 0, 1, line(":resource/led-green.png", "0.00 MB", "0.00 MB", "0.0") },
		{ 5000, 100, 0, line(":resource/led-grey.png", "-- MB", "-- MB", "-- ") },
		{ 5000, 100, 7, line(":resource/led-grey.png", "4.88 GB", "100.00 MB", "98.0") },
		{ -1, -1, 0, QString() },
		{ 100, -1, 1, QString() },
	};
	// State 1 is green, 2 orange, 3 red; 0 is grey with dashes, 7 grey with the numbers; a zero
	// total shows 0.0%, and a negative size gives no line.
	for (auto &c : cases)
		EXPECT_EQ(disk_usage_text(c.total, c.free, c.state), c.text) << c.total << " " << c.free << " " << c.state;
}

TEST(CaptureText, TemplateReservedCodesAndInsertPosition) {
	// %M, %3S and %S are taken out along with the spaces around the template, while the "_"
	// between them stay, leaving four in a row.
	EXPECT_EQ(template_without_reserved("  %o_%M_%3S_%S_%F  "), QString("%o____%F"));
	// %0S and %-D are not reserved, so nothing changes.
	EXPECT_EQ(template_without_reserved("%0S%-D"), QString("%0S%-D"));
	// Twenty placeholders; the fifth is %-D.
	EXPECT_EQ(template_placeholders().size(), 20u);
	EXPECT_STREQ(template_placeholders()[4].code, "%-D");
	// Positions: "%o" is 0-1, "%-D" 3-5, "%F" 7-8. A position inside a placeholder moves to its
	// end, e.g. 1 to 2, and 4 or 5 to 6; 0, 2, 3 and 6 already sit on a boundary.
	QString t = "%o_%-D_%F_%12T";
	struct { int in, out; } cases[] = {
		{ 0, 0 }, { 1, 2 }, { 2, 2 }, { 3, 3 }, { 4, 6 }, { 5, 6 }, { 6, 6 }, { 8, 9 },
		{ 11, 11 }, { 12, 12 },   // "%12T" is no placeholder: the pattern takes one digit
	};
	for (auto &c : cases)
		EXPECT_EQ(template_insert_position(t, c.in), c.out) << c.in;
}
