// Whole-file replacement through a temporary file and a rename.
#include "safe_write.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

bool write_all(int fd, const void *data, size_t size) {
	const char *p = (const char *)data;
	while (size > 0) {
		ssize_t n = write(fd, p, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			if (n == 0)
				errno = ENOSPC;
			return false;
		}
		p += n;
		size -= (size_t)n;
	}
	return true;
}

bool write_file_replacing(const char *path, const void *data, size_t size) {
	if (!path || !*path) {
		errno = EINVAL;
		return false;
	}
	std::string temp = std::string(path) + ".XXXXXX";
	int fd = mkstemp(&temp[0]);
	if (fd < 0)
		return false;
	struct stat old;
	fchmod(fd, stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644);
	bool ok = write_all(fd, data, size) && fsync(fd) == 0;
	ok = close(fd) == 0 && ok;
	if (ok && rename(temp.c_str(), path) == 0)
		return true;
	int saved = errno;
	unlink(temp.c_str());
	errno = saved;
	return false;
}
