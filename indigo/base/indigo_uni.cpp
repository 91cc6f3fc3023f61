// Files: whole-file read-only mapping, readability, removal and the last error text.
#include "indigo_base.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Empty files have no mapping; they get this address and size 0.
static char empty_mapping[1];

bool indigo_uni_map_file(const char *path, void **data, size_t *size) {
	if (!path || !data || !size) {
		errno = EINVAL;
		return false;
	}
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		int saved = S_ISREG(st.st_mode) ? errno : EINVAL;
		close(fd);
		errno = saved;
		return false;
	}
	if (st.st_size == 0) {
		close(fd);
		*data = empty_mapping;
		*size = 0;
		return true;
	}
	void *base = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
	int saved = errno;
	close(fd);
	if (base == MAP_FAILED) {
		errno = saved;
		return false;
	}
	*data = base;
	*size = (size_t)st.st_size;
	return true;
}

void indigo_uni_unmap_file(void *data, size_t size) {
	if (!data || data == empty_mapping || size == 0)
		return;
	munmap(data, size);
}

bool indigo_uni_is_readable(const char *path) {
	return path && access(path, R_OK) == 0;
}

bool indigo_uni_remove(const char *path) {
	return path && unlink(path) == 0;
}

const char *indigo_last_windows_error(void) {
	static thread_local char text[256];
	int saved = errno;
	const char *message = strerror_r(saved, text, sizeof(text));   // GNU variant
	if (message != text)
		snprintf(text, sizeof(text), "%s", message);
	errno = saved;
	return text;
}
