// Index files: standard names, the mapped reader with its checks, the writer,
// the choice of an index for a field, and freeing a catalogue.
#include "indigo_solver_index.h"
#include "indigo_base.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

// The entries run in ascending scale, from Gaia below 1° to Tycho-2 from 1° up, matching
// indigo_solver_catalog_name.
const SolverStandardIndex indigo_solver_standard_indexes[INDIGO_SOLVER_STANDARD_SCALE_COUNT] = {
	{ 0.2f, "Gaia DR3", "0.2° - 0.45°", "1216 MB" },
	{ 0.5f, "Gaia DR3", "0.45° - 1°", "911 MB" },
	{ 1.0f, "Tycho-2", "1° - 2°", "538 MB" },
	{ 2.0f, "Tycho-2", "2° - 4.5°", "358 MB" },
	{ 5.0f, "Tycho-2", "4.5° - 10°", "178 MB" },
	{ 10.0f, "Tycho-2", "10° - 20°", "92 MB" },
	{ 20.0f, "Tycho-2", "> 20°", "36 MB" },
};

// The bucket table holds one 4-byte count per grid bucket.
#define BUCKETS_BYTES ((uint64_t)INDIGO_SOLVER_BUCKET_COUNT * 4)

void indigo_solver_scale_text(float scale, char *buffer, size_t size) {
	// Whole scales print as two digits (2 becomes "02"); fractional ones print four characters
	// wide (0.5 becomes "00.5").
	if (scale == floorf(scale))
		snprintf(buffer, size, "%02d", (int)scale);
	else
		snprintf(buffer, size, "%04.1f", scale);
}

const char *indigo_solver_catalog_name(float scale) {
	return scale < 1 ? "gaia" : "tyc2";
}

// Builds names like "/data/index-02deg-tyc2.isix" for folder "/data" and scale 2, or
// "index-00.5deg-gaia.isix" with no folder.
bool indigo_solver_index_file_name(char *buffer, size_t size, const char *folder, float scale) {
	if (!buffer || size == 0)
		return false;
	char scale_text[32];
	indigo_solver_scale_text(scale, scale_text, sizeof(scale_text));
	const char *catalog = indigo_solver_catalog_name(scale);
	int n;
	if (folder && *folder) {
		// A trailing slash on folder is reused, not doubled.
		const char *slash = folder[strlen(folder) - 1] == '/' ? "" : "/";
		n = snprintf(buffer, size, "%s%sindex-%sdeg-%s.isix", folder, slash, scale_text, catalog);
	} else {
		n = snprintf(buffer, size, "index-%sdeg-%s.isix", scale_text, catalog);
	}
	// An encoding error or truncation fails and leaves buffer as an empty string.
	if (n < 0 || (size_t)n >= size) {
		indigo_error("%s: index path in %s does not fit %zu bytes", __FUNCTION__, folder ? folder : "", size);
		buffer[0] = 0;
		return false;
	}
	return true;
}

// The index is read byte by byte as little-endian, so host byte order and alignment do not matter.
static uint32_t le32(const uint8_t *p) {
	return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint64_t le64(const uint8_t *p) {
	return (uint64_t)le32(p) | (uint64_t)le32(p + 4) << 32;
}

static float le_float(const uint8_t *p) {
	uint32_t bits = le32(p);
	float value;
	// Copying the bits with memcpy reinterprets them as a float without aliasing the integer.
	memcpy(&value, &bits, 4);
	return value;
}

bool indigo_solver_index_read_header(FILE *file, SolverIndexHeader *header) {
	uint8_t bytes[INDIGO_SOLVER_INDEX_HEADER_SIZE];
	if (!file || fread(bytes, 1, sizeof(bytes), file) != sizeof(bytes)) {
		fprintf(stderr, "%s: short read\n", __FUNCTION__);
		return false;
	}
	// The fields sit at byte offsets 0, 4, 8, 12 and 16; the fields are filled even when the magic
	// or version check then fails.
	header->magic = le32(bytes);
	header->version = le32(bytes + 4);
	header->scale = le_float(bytes + 8);
	header->star_count = le32(bytes + 12);
	header->quad_count = le32(bytes + 16);
	if (header->magic != INDIGO_SOLVER_INDEX_MAGIC) {
		fprintf(stderr, "%s: bad magic\n", __FUNCTION__);
		return false;
	}
	if (header->version != INDIGO_SOLVER_INDEX_VERSION) {
		fprintf(stderr, "%s: unsupported index version %u (expected %u)\n", __FUNCTION__, header->version, INDIGO_SOLVER_INDEX_VERSION);
		return false;
	}
	return true;
}

// Whether a section of length bytes at offset lies inside a file of size bytes.
static bool section_fits(uint64_t offset, uint64_t length, uint64_t size, uint64_t alignment) {
	// Testing offset <= size first lets size - offset be computed without wrapping. For example,
	// offset 64, length 80 and size 100 leave 36 bytes, so it fails.
	return offset >= INDIGO_SOLVER_INDEX_HEADER_SIZE && offset <= size && size - offset >= length && offset % alignment == 0;
}

// Checks the mapped file and points the record's arrays into it.
static bool map_index(const char *path, SolverCatalog *catalog) {
	const uint8_t *base = (const uint8_t *)catalog->map_base;
	uint64_t size = catalog->map_size;
	if (size < INDIGO_SOLVER_INDEX_HEADER_SIZE) {
		indigo_error("%s: %s is truncated", __FUNCTION__, path);
		return false;
	}
	// The counts and the section offsets at bytes 24..56 are read straight from the mapping.
	uint32_t stars = le32(base + 12), quads = le32(base + 16);
	uint64_t star_offset = le64(base + 24), bucket_offset = le64(base + 32), code_offset = le64(base + 40);
	uint64_t size_offset = le64(base + 48), quad_star_offset = le64(base + 56);
	// The grid size must match this build, and each section must fit and be aligned. The checked
	// lengths are 8 bytes per star, 8 bytes per quad code, 4 per quad size and 16 per quad (four
	// 32-bit star indices).
	if (le32(base + 20) != INDIGO_SOLVER_GRID_SIZE || !section_fits(star_offset, 8ull * stars, size, 4) || !section_fits(bucket_offset, BUCKETS_BYTES, size, 4) ||
		!section_fits(code_offset, 8ull * quads, size, 8) || !section_fits(size_offset, 4ull * quads, size, 4) || !section_fits(quad_star_offset, 16ull * quads, size, 4)) {
		indigo_error("%s: %s is corrupted (invalid header)", __FUNCTION__, path);
		return false;
	}
	const uint32_t *buckets = (const uint32_t *)(base + bucket_offset);
	// Buckets must rise from 0 to quad_count without decreasing, so every bucket value lies
	// between 0 and quad_count.
	bool ordered = buckets[0] == 0 && buckets[INDIGO_SOLVER_BUCKET_COUNT - 1] == quads;
	for (uint32_t k = 1; ordered && k < INDIGO_SOLVER_BUCKET_COUNT; k++)
		ordered = buckets[k] >= buckets[k - 1];
	if (!ordered) {
		indigo_error("%s: %s is corrupted (invalid buckets)", __FUNCTION__, path);
		return false;
	}
	catalog->scale = le_float(base + 8);
	catalog->star_count = stars;
	catalog->quad_count = quads;
	// The arrays point into the mapping, which stays owned through map_base until
	// indigo_solver_free_catalog unmaps it.
	catalog->stars = (const CatalogStar *)(base + star_offset);
	catalog->buckets = buckets;
	catalog->quad_codes = (const uint64_t *)(base + code_offset);
	catalog->quad_sizes = (const float *)(base + size_offset);
	catalog->quad_stars = (const uint32_t *)(base + quad_star_offset);
	catalog->cone_mask = nullptr;
	return true;
}

bool indigo_solver_load_index(const char *path, SolverCatalog *catalog) {
	// Clearing first means every failure path leaves a record that indigo_solver_free_catalog
	// accepts.
	memset(catalog, 0, sizeof(*catalog));
	FILE *file = path ? fopen(path, "rb") : nullptr;
	if (!file) {
		indigo_error("%s: failed to open %s", __FUNCTION__, path ? path : "(null)");
		return false;
	}
	SolverIndexHeader header;
	// The magic and version are checked through stdio before the file is mapped.
	bool ok = indigo_solver_index_read_header(file, &header);
	fclose(file);
	if (!ok)
		return false;
	void *base;
	size_t size;
	if (!indigo_uni_map_file(path, &base, &size))
		return false;
	catalog->map_base = base;
	catalog->map_size = size;
	if (!map_index(path, catalog)) {
		// This unmaps the file and zeroes the record again.
		indigo_solver_free_catalog(catalog);
		return false;
	}
	indigo_debug("%s: using %u catalog stars and %u catalog quads from %s (%g°)", __FUNCTION__, catalog->star_count, catalog->quad_count, path, catalog->scale);
	return true;
}

bool indigo_solver_select_index(const char *folder, const float *scales, int count, float field_width, float field_height, char *path, size_t path_size, float *scale) {
	// The field is given in radians. The comparison size is 0.7 × the geometric mean in degrees:
	// 1.5° × 1° gives about 0.857.
	double width = field_width * 180.0 / M_PI, height = field_height * 180.0 / M_PI;
	double field = 0.7 * sqrt(width * height);
	char candidate[INDIGO_SOLVER_PATH_SIZE];
	int best = -1;
	double best_key = 0;
	for (int i = 0; i < count; i++) {
		if (!indigo_solver_index_file_name(candidate, sizeof(candidate), folder, scales[i]) || !indigo_uni_is_readable(candidate))
			continue;
		// Scales are ranked by log ratio. For a 0.857° field, 0.5 scores 0.539, 1 scores 0.154 and
		// 2 scores 0.847, so 1 wins; ties keep the earlier entry.
		double key = fabs(log(scales[i] / field));
		if (best < 0 || key < best_key) {
			best = i;
			best_key = key;
		}
	}
	// The winner's name is rebuilt into the caller's buffer; only the no-index case is logged
	// here.
	if (best < 0 || !indigo_solver_index_file_name(path, path_size, folder, scales[best])) {
		if (best < 0)
			indigo_error("%s: no index-*deg-*.isix index file found in %s", __FUNCTION__, folder && *folder ? folder : "the working directory");
		return false;
	}
	*scale = scales[best];
	indigo_debug("%s: field %.2f° x %.2f°, using %s", __FUNCTION__, width, height, path);
	return true;
}

bool indigo_solver_select_and_load_index(const char *folder, float field_width, float field_height, SolverCatalog *catalog) {
	float scales[INDIGO_SOLVER_STANDARD_SCALE_COUNT];
	for (int i = 0; i < INDIGO_SOLVER_STANDARD_SCALE_COUNT; i++)
		scales[i] = indigo_solver_standard_indexes[i].scale;
	char path[INDIGO_SOLVER_PATH_SIZE];
	float scale;
	if (!indigo_solver_select_index(folder, scales, INDIGO_SOLVER_STANDARD_SCALE_COUNT, field_width, field_height, path, sizeof(path), &scale)) {
		// The record is zeroed so the caller can still free it.
		memset(catalog, 0, sizeof(*catalog));
		return false;
	}
	return indigo_solver_load_index(path, catalog);
}

void indigo_solver_free_catalog(SolverCatalog *catalog) {
	if (!catalog)
		return;
	// A zeroed record is accepted, and the final memset makes a second call harmless.
	if (catalog->map_base)
		indigo_uni_unmap_file(catalog->map_base, catalog->map_size);
	free(catalog->owned_stars);
	free(catalog->owned_buckets);
	free(catalog->owned_codes);
	free(catalog->owned_sizes);
	free(catalog->owned_quad_stars);
	free(catalog->owned_cone_mask);
	memset(catalog, 0, sizeof(*catalog));
}

bool indigo_solver_write_aligned(FILE *file, const void *data, size_t length, uint64_t *position) {
	static const uint8_t zeros[8] = { 0 };
	// Each block starts on an 8-byte boundary: position 60 gives 4 bytes of padding.
	size_t padding = (size_t)((8 - *position % 8) % 8);
	if (padding && fwrite(zeros, 1, padding, file) != padding)
		return false;
	*position += padding;
	// A zero-length block writes only its padding.
	if (length && fwrite(data, 1, length, file) != length)
		return false;
	*position += length;
	return true;
}

static void put32(uint8_t *p, uint32_t v) {
	for (int i = 0; i < 4; i++)
		p[i] = (uint8_t)(v >> (8 * i));
}

static void put64(uint8_t *p, uint64_t v) {
	put32(p, (uint32_t)v);
	put32(p + 4, (uint32_t)(v >> 32));
}

bool indigo_solver_write_index(const char *path, const SolverCatalog *catalog) {
	uint64_t n = catalog->star_count, q = catalog->quad_count;
	uint64_t star_offset = INDIGO_SOLVER_INDEX_HEADER_SIZE;
	uint64_t bucket_offset = star_offset + 8 * n;
	uint64_t code_offset = bucket_offset + BUCKETS_BYTES;
	uint64_t size_offset = code_offset + 8 * q;
	// Quad stars start at the next multiple of 8: a sizes section ending at 1004 puts them at
	// 1008.
	uint64_t quad_star_offset = (size_offset + 4 * q + 7) / 8 * 8;
	// Inputs are checked before the file is created, so a bad catalogue leaves no file behind.
	if (!catalog->buckets || (n && !catalog->stars) || (q && (!catalog->quad_codes || !catalog->quad_sizes || !catalog->quad_stars))) {
		indigo_error("%s: failed to write %s", __FUNCTION__, path);
		errno = EINVAL;
		return false;
	}
	uint8_t header[INDIGO_SOLVER_INDEX_HEADER_SIZE] = { 0 };
	uint32_t scale_bits;
	// The float's bits are stored unchanged, for le_float to read back.
	memcpy(&scale_bits, &catalog->scale, 4);
	put32(header, INDIGO_SOLVER_INDEX_MAGIC);
	put32(header + 4, INDIGO_SOLVER_INDEX_VERSION);
	put32(header + 8, scale_bits);
	put32(header + 12, (uint32_t)n);
	put32(header + 16, (uint32_t)q);
	put32(header + 20, INDIGO_SOLVER_GRID_SIZE);
	put64(header + 24, star_offset);
	put64(header + 32, bucket_offset);
	put64(header + 40, code_offset);
	put64(header + 48, size_offset);
	put64(header + 56, quad_star_offset);
	FILE *file = fopen(path, "wb");
	if (!file) {
		// errno is saved across the logging call so the caller sees the open failure's cause.
		int reason = errno;
		indigo_error("%s: failed to create %s", __FUNCTION__, path);
		errno = reason;
		return false;
	}
	// The arrays are written as they lie in memory: this writer runs on little-endian hosts.
	uint64_t position = 0;
	// The position is checked against the header's offsets at the bucket start here and at the end
	// below.
	bool ok = indigo_solver_write_aligned(file, header, sizeof(header), &position) && indigo_solver_write_aligned(file, catalog->stars, 8 * n, &position) &&
		position == bucket_offset && indigo_solver_write_aligned(file, catalog->buckets, BUCKETS_BYTES, &position) &&
		indigo_solver_write_aligned(file, catalog->quad_codes, 8 * q, &position) && indigo_solver_write_aligned(file, catalog->quad_sizes, 4 * q, &position) &&
		indigo_solver_write_aligned(file, catalog->quad_stars, 16 * q, &position);
	// fclose runs even after a write failure, and its own failure also fails the write.
	ok = fclose(file) == 0 && ok && position == quad_star_offset + 16 * q;
	if (!ok) {
		int reason = errno;
		indigo_error("%s: failed to write %s", __FUNCTION__, path);
		errno = reason;
		return false;
	}
	return true;
}
