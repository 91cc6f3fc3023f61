// Helpers shared by the test programs: captured standard error, scratch
// folders, whole files, commands and the source and build trees.
#ifndef ZEL_TEST_SUPPORT_H
#define ZEL_TEST_SUPPORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zel_test {

// Runs body with standard error sent to a temporary file; returns what was written.
template <typename F> std::string capture_stderr(F body) {
	char path[] = "/tmp/zel_stderr_XXXXXX";
	int fd = mkstemp(path);
	if (fd < 0) {
		ADD_FAILURE() << "no temporary file for standard error";
		body();
		return std::string();
	}
	fflush(stderr);
	int saved = dup(2);
	dup2(fd, 2);
	body();
	fflush(stderr);
	dup2(saved, 2);
	close(saved);
	std::string text;
	lseek(fd, 0, SEEK_SET);
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof(buf))) > 0)
		text.append(buf, (size_t)n);
	close(fd);
	unlink(path);
	return text;
}

// A folder under /tmp removed with its files when the object goes.
struct ScratchDir {
	std::string path;
	ScratchDir() {
		char name[] = "/tmp/zel_test_XXXXXX";
		const char *made = mkdtemp(name);
		if (made)
			path = made;
		else
			ADD_FAILURE() << "no scratch folder";
	}
	~ScratchDir() {
		if (path.empty())
			return;
		std::string command = "rm -rf '" + path + "'";
		if (system(command.c_str()) != 0)
			fprintf(stderr, "could not remove %s\n", path.c_str());
	}
	ScratchDir(const ScratchDir &) = delete;
	ScratchDir &operator=(const ScratchDir &) = delete;
	std::string file(const std::string &name) const { return path + "/" + name; }
};

inline bool exists(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

inline long long file_size(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string &path) {
	std::vector<uint8_t> bytes;
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return bytes;
	uint8_t buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		bytes.insert(bytes.end(), buf, buf + n);
	fclose(f);
	return bytes;
}

// The whole file as text; empty when it cannot be read.
inline std::string read_text_file(const std::string &path) {
	std::vector<uint8_t> bytes = read_file(path);
	return std::string(bytes.begin(), bytes.end());
}

inline void write_file(const std::string &path, const void *data, size_t size) {
	FILE *f = fopen(path.c_str(), "wb");
	if (f) {
		if (size)
			fwrite(data, 1, size, f);
		fclose(f);
	}
}

inline void write_text(const std::string &path, const std::string &text) {
	write_file(path, text.data(), text.size());
}

// Runs a command; returns its standard output and sets status to its exit code.
inline std::string run_command(const std::string &command, int *status) {
	std::string out;
	FILE *p = popen(command.c_str(), "r");
	if (!p) {
		*status = -1;
		return out;
	}
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
		out.append(buf, n);
	int rc = pclose(p);
	*status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
	return out;
}

// The source and build trees: from the environment, else as configured for
// the test program, else the working directory.
inline std::string source_dir() {
	const char *dir = getenv("ZEL_SOURCE_DIR");
	if (dir && *dir)
		return dir;
#ifdef ZEL_TEST_SOURCE_DIR
	return ZEL_TEST_SOURCE_DIR;
#else
	return ".";
#endif
}

inline std::string binary_dir() {
	const char *dir = getenv("ZEL_BINARY_DIR");
	if (dir && *dir)
		return dir;
#ifdef ZEL_TEST_BINARY_DIR
	return ZEL_TEST_BINARY_DIR;
#else
	return ".";
#endif
}

// Runs a script of the source tree (path relative to it) with Debian's Python,
// which sees the Debian modules; returns its standard output.
inline std::string run_python(const std::string &script, const std::string &arguments, int *status) {
	return run_command("/usr/bin/python3 '" + source_dir() + "/" + script + "' " + arguments, status);
}


inline double modified_time(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? (double)st.st_mtime : -1;
}

// Runs a fixture script of the source tree (path relative to it) into
// <build tree>/fixtures/<folder> when stamp, a file the script writes there, is
// missing or older than the script. Under a lock, so that test programs run side
// by side make them once. Returns the folder.
inline std::string generated_fixtures(const std::string &script_path, const std::string &folder, const std::string &stamp) {
	std::string script = source_dir() + "/" + script_path;
	std::string base = binary_dir() + "/fixtures";
	std::string target = base + "/" + folder;
	mkdir(base.c_str(), 0755);
	int lock = open((target + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
	if (lock >= 0)
		flock(lock, LOCK_EX);
	if (modified_time(target + "/" + stamp) < modified_time(script)) {
		std::string command = "rm -rf '" + target + "' && /usr/bin/python3 '" + script + "' '" + target + "'";
		if (system(command.c_str()) != 0)
			ADD_FAILURE() << "fixture script failed: " << command;
	}
	if (lock >= 0)
		close(lock);
	return target;
}

}

#endif
