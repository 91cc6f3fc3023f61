// Helpers for the index tests: captured standard error, scratch folders, files
// and the Debian Python used as an independent reference.
#ifndef ZEL_SOLVER_TEST_UTIL_H
#define ZEL_SOLVER_TEST_UTIL_H

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace solver_test {

// Runs body with standard error sent to a temporary file; returns what was written.
template <typename F> std::string capture_stderr(F body) {
	char path[] = "/tmp/zel_stderr_XXXXXX";
	int fd = mkstemp(path);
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
		char name[] = "/tmp/zel_index_XXXXXX";
		path = mkdtemp(name);
	}
	~ScratchDir() {
		std::string command = "rm -rf '" + path + "'";
		if (system(command.c_str()) != 0)
			fprintf(stderr, "could not remove %s\n", path.c_str());
	}
	std::string file(const std::string &name) const { return path + "/" + name; }
};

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

// The source and build trees: from the environment, else as configured.
inline std::string source_dir() {
	const char *dir = getenv("ZEL_SOURCE_DIR");
	return dir && *dir ? dir : ZEL_TEST_SOURCE_DIR;
}

inline std::string binary_dir() {
	const char *dir = getenv("ZEL_BINARY_DIR");
	return dir && *dir ? dir : ZEL_TEST_BINARY_DIR;
}

// Runs one of the Python reference scripts of this folder with Debian's Python.
inline std::string run_reference(const std::string &script, const std::string &arguments, int *status) {
	std::string command = "/usr/bin/python3 '" + source_dir() + "/tests/solver_index/" + script + "' " + arguments;
	return run_command(command, status);
}

inline std::string tool_path(const std::string &name) {
	return binary_dir() + "/bin/" + name;
}

}

#endif
