// File services: mapping, readability, removal, error text and partial MD5.
#include "indigo_base.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Creates a file with mkstemp, writes the whole content to it and returns its path; the caller has
// to remove it.
std::string temp_file(const std::string &content) {
	char path[] = "/tmp/zel_file_XXXXXX";
	int fd = mkstemp(path);
	EXPECT_GE(fd, 0);
	EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
	close(fd);
	return path;
}

// md5sum of the first n bytes, computed by coreutils.
std::string md5sum_of_head(const std::string &path, size_t n) {
	// The path is wrapped in single quotes so that the shell sees it as one word; head -c stops at
	// end of file, so a limit larger than the file hashes the whole file.
	std::string command = "head -c " + std::to_string(n) + " '" + path + "' | md5sum";
	FILE *pipe = popen(command.c_str(), "r");
	EXPECT_NE(pipe, nullptr);
	char out[64] = { 0 };
	EXPECT_NE(fgets(out, sizeof(out), pipe), nullptr);
	pclose(pipe);
	// md5sum prints the 32 hex digits of the digest first, followed by the file name, so only
	// those 32 characters are kept.
	return std::string(out, 32);
}

}  // namespace

TEST(Map, EmptyNormalMissing) {
	std::string empty = temp_file("");
	void *data = nullptr;
	// The size starts at 99 so that the check below proves the call wrote 0 for an empty file.
	size_t size = 99;
	ASSERT_TRUE(indigo_uni_map_file(empty.c_str(), &data, &size));
	// Even a zero-length file has to give a non-null pointer.
	EXPECT_NE(data, nullptr);
	EXPECT_EQ(size, 0u);
	indigo_uni_unmap_file(data, size);

	std::string content = "SIMPLE  =                    T";
	// The extra 10000 bytes make the file longer than one 4096-byte page, so the mapping covers
	// several pages.
	content += std::string(10000, 'z');
	std::string normal = temp_file(content);
	ASSERT_TRUE(indigo_uni_map_file(normal.c_str(), &data, &size));
	ASSERT_EQ(size, content.size());
	EXPECT_EQ(memcmp(data, content.data(), size), 0);
	indigo_uni_unmap_file(data, size);

	EXPECT_FALSE(indigo_uni_map_file("/nonexistent/zel/file", &data, &size));
	// On this platform the last error text is the strerror message for ENOENT.
	EXPECT_STREQ(indigo_last_windows_error(), "No such file or directory");
	EXPECT_FALSE(indigo_uni_map_file("/tmp", &data, &size)) << "a folder is not a file";

	EXPECT_TRUE(indigo_uni_is_readable(normal.c_str()));
	EXPECT_TRUE(indigo_uni_remove(normal.c_str()));
	EXPECT_FALSE(indigo_uni_is_readable(normal.c_str()));
	// The file is gone by now, so a second removal has to fail.
	EXPECT_FALSE(indigo_uni_remove(normal.c_str()));
	indigo_uni_remove(empty.c_str());
}

TEST(Md5, PartialAgreesWithMd5sum) {
	std::string content;
	// The values go through a char, so they wrap around, and the i / 13 term keeps the bytes from
	// repeating in a short cycle.
	for (int i = 0; i < 20000; i++)
		content += (char)(i * 7 + i / 13);
	std::string path = temp_file(content);
	// The limits sit around MD5's 64-byte block: 55 bytes plus padding still fit in one block, 56
	// need a second one, and 100000 is past the 20000-byte file.
	size_t limits[] = { 0, 1, 55, 56, 63, 64, 65, 4096, 19999, 20000, 100000 };
	for (size_t limit : limits) {
		FILE *file = fopen(path.c_str(), "rb");
		ASSERT_NE(file, nullptr);
		// Starting at offset 100 checks two things: the digest is taken from the start of the
		// file, and the file position is put back afterwards.
		fseek(file, 100, SEEK_SET);
		// The digest is 32 hex digits plus the terminator.
		char digest[33];
		ASSERT_TRUE(indigo_md5_file_partial(digest, file, limit));
		EXPECT_EQ(ftell(file), 100) << "position restored";
		fclose(file);
		EXPECT_EQ(std::string(digest), md5sum_of_head(path, limit)) << "limit " << limit;
	}
	unlink(path.c_str());
}

TEST(Process, VersionAndSleep) {
	int major = -1, minor = -1, build = -1;
	indigo_get_version(&major, &minor, &build);
	EXPECT_GE(major, 2);
	EXPECT_GE(minor, 0);
	EXPECT_GE(build, 0);
	// Sleeps for 1000 microseconds; the test only checks that the call returns.
	indigo_usleep(1000);
}

namespace {

// RssFile of this process in bytes (file pages it has resident).
long long rss_file_bytes() {
	// The Linux status file gives RssFile in kB; if the line is missing, the function returns
	// -1024.
	FILE *file = fopen("/proc/self/status", "r");
	long long kb = -1;
	char line[256];
	while (file && fgets(line, sizeof(line), file))
		if (strncmp(line, "RssFile:", 8) == 0)
			kb = atoll(line + 8);
	if (file)
		fclose(file);
	return kb * 1024;
}

}  // namespace

// Dropping a mapped file's pages frees them and keeps the bytes readable;
// memory that is not such a mapping is refused and left as it is.
TEST(Map, DroppedPagesGoAndComeBackFromTheFile) {
	// The content is 8 MiB, which is 2048 pages of 4096 bytes.
	std::string content(8 << 20, 0);
	for (size_t i = 0; i < content.size(); i++)
		content[i] = (char)(i * 31 + i / 4096);
	std::string path = temp_file(content);
	void *data = nullptr;
	size_t size = 0;
	ASSERT_TRUE(indigo_uni_map_file(path.c_str(), &data, &size));
	// The sum is volatile so that the reads are kept; reading one byte per page faults every page
	// in before RssFile is measured.
	volatile unsigned sum = 0;
	for (size_t i = 0; i < size; i += 4096)
		sum += ((const unsigned char *)data)[i];
	long long touched = rss_file_bytes();
	EXPECT_TRUE(indigo_uni_drop_mapped_pages(data, size));
	// At least 6 of the 8 MiB must leave the resident file pages.
	EXPECT_LT(rss_file_bytes(), touched - (6 << 20)) << "the pages were let go";
	// Reading again faults the pages back in from the file, so the bytes must equal the original
	// content.
	EXPECT_EQ(memcmp(data, content.data(), size), 0) << "and read again from the file";

	// A start address that is not page aligned but lies inside the mapping is accepted.
	EXPECT_TRUE(indigo_uni_drop_mapped_pages((const char *)data + 100, 5000)) << "a part of the mapping";
	EXPECT_FALSE(indigo_uni_drop_mapped_pages((const char *)data + 100, size)) << "past its end";
	std::vector<char> heap(content.begin(), content.end());
	EXPECT_FALSE(indigo_uni_drop_mapped_pages(heap.data(), heap.size()));
	EXPECT_EQ(memcmp(heap.data(), content.data(), heap.size()), 0);
	EXPECT_FALSE(indigo_uni_drop_mapped_pages(nullptr, 10));
	indigo_uni_unmap_file(data, size);
	// The same range fails once it is unmapped.
	EXPECT_FALSE(indigo_uni_drop_mapped_pages(data, size)) << "no longer mapped";
	unlink(path.c_str());
}
