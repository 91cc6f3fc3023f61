// The one writer of saved files: temporary file, flush, name.
#include "safe_write.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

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

// A new file prefix + six random characters, created with mode 0666 so that
// the system applies the umask (and a default ACL) as to any new file.
static int create_temporary(const std::string &prefix, std::string *temp) {
	static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
	thread_local std::mt19937_64 random(std::random_device{}() ^ ((uint64_t)getpid() << 32));
	for (int attempt = 0; attempt < 100; attempt++) {
		std::string name = prefix;
		for (int i = 0; i < 6; i++)
			name += letters[random() % (sizeof(letters) - 1)];
		int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if (fd >= 0) {
			*temp = name;
			return fd;
		}
		if (errno != EEXIST)
			return -1;
	}
	errno = EEXIST;
	return -1;
}

// Writes the temporary file; mode, when not negative, replaces the one it got.
static bool write_temporary(const std::string &prefix, const void *data, size_t size, int mode, std::string *temp) {
	if (size > 0 && !data) {
		errno = EINVAL;
		return false;
	}
	int fd = create_temporary(prefix, temp);
	if (fd < 0)
		return false;
	bool ok = (mode < 0 || fchmod(fd, (mode_t)mode) == 0) && write_all(fd, data, size) && fsync(fd) == 0;
	int saved = errno;
	if (close(fd) != 0 && ok) {
		ok = false;
		saved = errno;
	}
	if (ok)
		return true;
	unlink(temp->c_str());
	errno = saved;
	return false;
}

bool write_temporary_file(const std::string &prefix, const void *data, size_t size, std::string *temp) {
	return write_temporary(prefix, data, size, -1, temp);
}

bool claim_file_name(const char *temp, const char *path) {
	if (renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE) == 0)
		return true;
	if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
		return false;
	// A file system whose renames cannot refuse: a hard link, else a reserved
	// empty file renamed over.
	if (link(temp, path) == 0) {
		unlink(temp);
		return true;
	}
	if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
		return false;
	int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	close(fd);
	if (rename(temp, path) == 0)
		return true;
	int saved = errno;
	unlink(path);
	errno = saved;
	return false;
}

// Writes beside path and names the file: replacing what is there (keeping
// its mode) or not at all.
static bool write_named(const char *path, const void *data, size_t size, bool replace) {
	if (!path || !*path) {
		errno = EINVAL;
		return false;
	}
	struct stat old;
	int mode = replace && stat(path, &old) == 0 ? (int)(old.st_mode & 07777) : -1;
	std::string temp;
	if (!write_temporary(std::string(path) + ".", data, size, mode, &temp))
		return false;
	if (replace ? rename(temp.c_str(), path) == 0 : claim_file_name(temp.c_str(), path))
		return true;
	int saved = errno;
	unlink(temp.c_str());
	errno = saved;
	return false;
}

bool write_file_replacing(const char *path, const void *data, size_t size) {
	return write_named(path, data, size, true);
}

bool write_new_file(const char *path, const void *data, size_t size) {
	return write_named(path, data, size, false);
}
