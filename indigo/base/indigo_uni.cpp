// Files: whole-file read-only mapping, readability, removal and the last error text.
#include "indigo_base.h"

#include <mutex>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Empty files have no mapping; they get this address and size 0.
static char empty_mapping[1];

// The live mappings, so that their pages can be dropped on request.
struct mapping_range {
	// Start address and length of one live mmap region.
	uintptr_t base;
	size_t size;
};
// Guards the list in every call that reads or changes it.
static std::mutex mappings_mutex;
static std::vector<mapping_range> &mappings() {
	static std::vector<mapping_range> *list = new std::vector<mapping_range>();   // outlives static destructors
	return *list;
}

bool indigo_uni_map_file(const char *path, void **data, size_t *size) {
	if (!path || !data || !size) {
		errno = EINVAL;
		return false;
	}
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	struct stat st;
	// Directories and other non-regular files are refused with EINVAL.
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		int saved = S_ISREG(st.st_mode) ? errno : EINVAL;
		close(fd);
		errno = saved;
		return false;
	}
	// mmap refuses a length of 0, so an empty file gets the static placeholder and no mapping.
	if (st.st_size == 0) {
		close(fd);
		*data = empty_mapping;
		*size = 0;
		return true;
	}
	void *base = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
	// errno is saved before close, which may change it.
	int saved = errno;
	// The mapping stays valid after the descriptor is closed.
	close(fd);
	if (base == MAP_FAILED) {
		errno = saved;
		return false;
	}
	*data = base;
	*size = (size_t)st.st_size;
	std::lock_guard<std::mutex> lock(mappings_mutex);
	// Only real mappings are recorded, so indigo_uni_drop_mapped_pages never matches the empty
	// placeholder.
	mappings().push_back({ (uintptr_t)base, *size });
	return true;
}

void indigo_uni_unmap_file(void *data, size_t size) {
	// The placeholder and zero sizes are ignored, because they were never mapped.
	if (!data || data == empty_mapping || size == 0)
		return;
	{
		std::lock_guard<std::mutex> lock(mappings_mutex);
		auto &list = mappings();
		// Only the first record with this base is removed.
		for (size_t i = 0; i < list.size(); i++)
			if (list[i].base == (uintptr_t)data) {
				list.erase(list.begin() + (long)i);
				break;
			}
	}
	munmap(data, size);
}

bool indigo_uni_drop_mapped_pages(const void *data, size_t size) {
	uintptr_t start = (uintptr_t)data;
	// A range that would wrap past the top of the address space is refused.
	if (!data || size == 0 || start + size < start)
		return false;
	std::lock_guard<std::mutex> lock(mappings_mutex);
	for (const mapping_range &m : mappings()) {
		// The whole range must lie inside a single recorded mapping.
		if (start < m.base || start + size > m.base + m.size)
			continue;
		// Whole pages inside the range only: a page shared with bytes outside stays.
		uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
		// First rounds up and last rounds down to page bounds. With 4096-byte pages, start 5000
		// and size 10000 give first 8192 and last 12288, so one page is dropped.
		uintptr_t first = (start + page - 1) / page * page, last = (start + size) / page * page;
		if (last > first)
			madvise((void *)first, last - first, MADV_DONTNEED);
		// True whenever the range is mapped, even when it covers no whole page.
		return true;
	}
	return false;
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
	// The GNU strerror_r may return its own static text without writing to the buffer, so it is
	// copied in below.
	const char *message = strerror_r(saved, text, sizeof(text));   // GNU variant
	if (message != text)
		snprintf(text, sizeof(text), "%s", message);
	// errno is restored so that callers can still read it after getting the text.
	errno = saved;
	return text;
}
