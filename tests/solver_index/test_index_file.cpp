// Index files: golden bytes of tiny catalogues, round trips, the refusal of
// corrupted files with their messages, names and the choice of an index.
#include "indigo_solver.h"
#include "solver_test_util.h"

#include <functional>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

using namespace solver_test;

namespace {

// Little-endian byte builder for the expected files.
struct Bytes {
	// Each writer appends the least significant byte first, so the expected file has the
	// little-endian layout whatever the host's byte order.
	std::vector<uint8_t> data;
	void u32(uint32_t v) {
		for (int i = 0; i < 4; i++)
			data.push_back((uint8_t)(v >> (8 * i)));
	}
	void u64(uint64_t v) {
		u32((uint32_t)v);
		u32((uint32_t)(v >> 32));
	}
	// The float's bit pattern is copied with memcpy and written as a 32-bit integer, so sizes and
	// coordinates are compared bit for bit.
	void f32(float v) {
		uint32_t bits;
		memcpy(&bits, &v, 4);
		u32(bits);
	}
	void zeros(size_t n) { data.insert(data.end(), n, 0); }
};

// Each entry gives the four code fields, a size, and four star numbers that index
// star_coordinates.
struct HandQuad {
	int x1, y1, x2, y2;
	float size;
	uint32_t stars[4];
};

// Five stars and three quads; two quads share bucket 3 * 1001 + 7.
const float star_coordinates[5][2] = { { 0.10f, 0.20f }, { 0.11f, 0.21f }, { 0.12f, 0.19f }, { 6.2f, -1.5f }, { 3.0f, 1.5f } };
// Quads 0 and 1 share x1 = 3 and y1 = 7, so both fall in bucket 3010 and order by x2, 500 before
// 600. Quad 2 sits near the top of the grid at x1 999, y1 1000.
const HandQuad hand_quads[3] = {
	{ 3, 7, 500, -20, 0.25f, { 0, 1, 2, 3 } },
	{ 3, 7, 600, 40, 0.5f, { 4, 3, 2, 1 } },
	{ 999, 1000, 1000, -1000, 0.75f, { 1, 2, 3, 4 } },
};

// Coordinates come from star_coordinates in order, so count must be at most 5.
void make_stars(std::vector<SolverStar> &stars, int count) {
	stars.assign((size_t)count, SolverStar());
	for (int i = 0; i < count; i++) {
		stars[(size_t)i].ra = star_coordinates[i][0];
		stars[(size_t)i].dec = star_coordinates[i][1];
	}
}

// The quad holds pointers into stars, so that vector must outlive the quad and must not be resized
// meanwhile. The build turns these pointers back into star numbers.
SolverQuad make_quad(const HandQuad &h, std::vector<SolverStar> &stars) {
	SolverQuad q = {};
	q.code = indigo_solver_pack_code(h.x1, h.y1, h.x2, h.y2);
	q.size = h.size;
	q.a = &stars[h.stars[0]];
	q.b = &stars[h.stars[1]];
	q.c = &stars[h.stars[2]];
	q.d = &stars[h.stars[3]];
	return q;
}

// The file written by hand from the layout: stars, then the buckets given as
// (first key with this value, value) steps, codes, sizes, padding, quad stars.
std::vector<uint8_t> expected_file(float scale, int star_count, const std::vector<HandQuad> &quads, const std::vector<std::pair<uint32_t, uint32_t>> &steps) {
	uint32_t q = (uint32_t)quads.size();
	// Three quads over 5 stars put the stars at 64 and the buckets at 104. The 1002002 four-byte
	// buckets fill 4008008 bytes, so the codes start at 4008112 and the sizes at 4008136. The
	// sizes end at 4008148, which rounds up to 4008152 for the quad stars.
	uint64_t stars_at = 64, buckets_at = 64 + 8ull * star_count, codes_at = buckets_at + 4008008, sizes_at = codes_at + 8ull * q;
	uint64_t quad_stars_at = (sizes_at + 4ull * q + 7) / 8 * 8;
	Bytes b;
	// The 64-byte header holds the magic, version 2, scale, star count, quad count and grid width
	// 1001, then five 64-bit section offsets.
	b.u32(0x58495349);
	b.u32(2);
	b.f32(scale);
	b.u32((uint32_t)star_count);
	b.u32(q);
	b.u32(1001);
	b.u64(stars_at);
	b.u64(buckets_at);
	b.u64(codes_at);
	b.u64(sizes_at);
	b.u64(quad_stars_at);
	for (int i = 0; i < star_count; i++) {
		b.f32(star_coordinates[i][0]);
		b.f32(star_coordinates[i][1]);
	}
	uint32_t value = 0;
	size_t step = 0;
	// Bucket k holds the number of quads whose key x1 * 1001 + y1 is below k. The steps give each
	// k where that count changes.
	for (uint32_t k = 0; k < 1002002; k++) {
		if (step < steps.size() && steps[step].first == k)
			value = steps[step++].second;
		b.u32(value);
	}
	for (auto &h : quads)
		b.u64(((uint64_t)h.x1 << 48) | ((uint64_t)h.y1 << 32) | ((uint64_t)h.x2 << 16) | (uint16_t)(int16_t)h.y2);
	for (auto &h : quads)
		b.f32(h.size);
	// Zero bytes pad up to the 8-aligned quad-star offset: 4 bytes for three quads, none for an
	// empty catalog.
	b.zeros((size_t)(quad_stars_at - (sizes_at + 4ull * q)));
	for (auto &h : quads)
		for (uint32_t s : h.stars)
			b.u32(s);
	return b.data;
}

// Builds from the hand quads in the given order and writes the file.
bool build_and_write(const std::string &path, std::vector<int> order, int star_count, float scale) {
	std::vector<SolverStar> stars;
	make_stars(stars, star_count);
	std::vector<SolverQuad> quads;
	for (int i : order)
		quads.push_back(make_quad(hand_quads[i], stars));
	SolverCatalog catalog;
	if (!indigo_solver_catalog_build(stars.data(), (uint32_t)star_count, quads.data(), (uint32_t)quads.size(), scale, &catalog))
		return false;
	bool ok = indigo_solver_write_index(path.c_str(), &catalog);
	indigo_solver_free_catalog(&catalog);
	return ok;
}

// The count stays 0 through key 3010, is 2 from 3011 because quads 0 and 1 lie below it, and is 3
// from key 1001000 on.
const std::vector<std::pair<uint32_t, uint32_t>> three_quad_steps = { { 3 * 1001 + 7 + 1, 2 }, { 999 * 1001 + 1000 + 1, 3 } };

// Every byte is compared with a zeroed catalog. This checks that failures and free clear the whole
// struct.
bool catalog_is_zero(const SolverCatalog &c) {
	SolverCatalog zero;
	memset(&zero, 0, sizeof(zero));
	return memcmp(&c, &zero, sizeof(zero)) == 0;
}

}

TEST(IndexFile, GoldenBytesWithOddQuadCountAnyInputOrder) {
	ScratchDir dir;
	std::vector<uint8_t> expected = expected_file(1.0f, 5, { hand_quads[0], hand_quads[1], hand_quads[2] }, three_quad_steps);
	// The total is 64 + 40 + 4008008 + 24 + 12 + 4 + 48 = 4008200 bytes.
	ASSERT_EQ(expected.size(), 4008200u);    // 4 bytes of padding before the quad stars
	// The build sorts quads by code, so every input order must give identical bytes.
	std::vector<std::vector<int>> orders = { { 0, 1, 2 }, { 2, 0, 1 }, { 0, 2, 1 } };
	for (auto &order : orders) {
		// Each order reuses the same path, and the writer replaces the previous file.
		std::string path = dir.file("odd.isix");
		ASSERT_TRUE(build_and_write(path, order, 5, 1.0f));
		EXPECT_TRUE(read_file(path) == expected) << "order " << order[0] << order[1] << order[2];
	}
}

TEST(IndexFile, GoldenBytesWithoutQuads) {
	ScratchDir dir;
	std::string path = dir.file("empty.isix");
	// With no quads, every bucket is 0 and no padding is needed. Loading still works because the
	// last bucket equals the quad count, 0.
	ASSERT_TRUE(build_and_write(path, {}, 4, 20.0f));
	EXPECT_TRUE(read_file(path) == expected_file(20.0f, 4, {}, {}));
	SolverCatalog catalog;
	ASSERT_TRUE(indigo_solver_load_index(path.c_str(), &catalog));
	EXPECT_EQ(catalog.quad_count, 0u);
	EXPECT_EQ(catalog.star_count, 4u);
	EXPECT_EQ(catalog.buckets[1002001], 0u);
	indigo_solver_free_catalog(&catalog);
}

TEST(IndexFile, ReadBackGivesTheBuiltArraysInPlace) {
	ScratchDir dir;
	std::string path = dir.file("odd.isix");
	ASSERT_TRUE(build_and_write(path, { 2, 0, 1 }, 5, 0.5f));
	SolverCatalog catalog;
	ASSERT_TRUE(indigo_solver_load_index(path.c_str(), &catalog));
	// The loaded arrays point straight into the mapping at the golden offsets: stars at 64 and
	// quad stars at 4008152. cone_mask and owned_stars stay null.
	EXPECT_FLOAT_EQ(catalog.scale, 0.5f);
	ASSERT_EQ(catalog.star_count, 5u);
	ASSERT_EQ(catalog.quad_count, 3u);
	EXPECT_EQ(catalog.cone_mask, nullptr);
	EXPECT_EQ(catalog.owned_stars, nullptr);
	const uint8_t *base = (const uint8_t *)catalog.map_base;
	EXPECT_EQ((const uint8_t *)catalog.stars - base, 64);
	EXPECT_EQ((const uint8_t *)catalog.quad_stars - base, 4008152);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(catalog.stars[i].ra, star_coordinates[i][0]);
		EXPECT_EQ(catalog.stars[i].dec, star_coordinates[i][1]);
	}
	// The quads were given in the order 2, 0, 1, yet the codes come back sorted, so index j
	// matches hand quad j.
	for (uint32_t j = 0; j < 3; j++) {
		const HandQuad &h = hand_quads[j];
		EXPECT_EQ(catalog.quad_codes[j], indigo_solver_pack_code(h.x1, h.y1, h.x2, h.y2));
		EXPECT_EQ(catalog.quad_sizes[j], h.size);
		for (int i = 0; i < 4; i++)
			EXPECT_EQ(catalog.quad_stars[4 * j + (uint32_t)i], h.stars[i]);
	}
	uint32_t key = 3 * 1001 + 7;
	// Bucket 3010 starts at quad 0 and bucket 3011 at quad 2, so quads 0 and 1 fill key 3010.
	EXPECT_EQ(catalog.buckets[key], 0u);
	EXPECT_EQ(catalog.buckets[key + 1], 2u);
	indigo_solver_free_catalog(&catalog);
	// Free must clear the struct, and freeing null must be accepted.
	EXPECT_TRUE(catalog_is_zero(catalog));
	indigo_solver_free_catalog(nullptr);
}

TEST(IndexFile, EqualCodesKeepTheirInputOrder) {
	std::vector<SolverStar> stars;
	make_stars(stars, 5);
	HandQuad late = { 1, 1, 1, 1, 2.0f, { 4, 4, 4, 4 } };
	HandQuad early = { 0, 0, 0, 0, 3.0f, { 0, 0, 0, 0 } };
	// Sorted by code, early (all zero) comes first, then the two equal late codes in input order,
	// then hand quad 0 with x1 3. The sizes show which copy of the equal codes landed where: 2
	// before 9.
	std::vector<SolverQuad> quads = { make_quad(late, stars), make_quad(hand_quads[0], stars), make_quad(late, stars), make_quad(early, stars) };
	quads[2].size = 9.0f;
	SolverCatalog catalog;
	ASSERT_TRUE(indigo_solver_catalog_build(stars.data(), 5, quads.data(), 4, 1.0f, &catalog));
	float sizes[4] = { 3.0f, 2.0f, 9.0f, 0.25f };
	for (int j = 0; j < 4; j++)
		EXPECT_EQ(catalog.quad_sizes[j], sizes[j]) << j;
	indigo_solver_free_catalog(&catalog);
}

TEST(IndexFile, BuildRefusesQuadsOutsideTheStarsOrWithImpossibleCodes) {
	std::vector<SolverStar> stars;
	make_stars(stars, 5);
	SolverStar stranger = {};
	struct {
		const char *name;
		SolverStar *star;
		uint64_t code;
		const char *message;
	} cases[] = {
		{ "past the end", stars.data() + 5, 0, "indigo_solver_catalog_build: quad 1 references a star outside of the catalog" },
		{ "another array", &stranger, 0, "indigo_solver_catalog_build: quad 1 references a star outside of the catalog" },
		{ "inside a record", (SolverStar *)((char *)stars.data() + 4), 0, "indigo_solver_catalog_build: quad 1 references a star outside of the catalog" },
		{ "x1 above 1000", stars.data(), 1001ull << 48, "indigo_solver_catalog_build: quad 1 has an invalid code 03e9000000000000" },
	};
	// A pointer past the end, one into another array, and one 4 bytes inside a record all fall
	// outside the star array. x1 = 1001 is past the 0..1000 grid. Quad 1 is the one spoiled.
	for (auto &c : cases) {
		std::vector<SolverQuad> quads = { make_quad(hand_quads[0], stars), make_quad(hand_quads[1], stars) };
		quads[1].c = c.star;
		// A code of 0 keeps quad 1's own valid code.
		if (c.code)
			quads[1].code = c.code;
		SolverCatalog catalog;
		bool ok = true;
		// The catalog is never initialised here, so a zero struct afterwards shows that a refused
		// build clears it.
		std::string err = capture_stderr([&] { ok = indigo_solver_catalog_build(stars.data(), 5, quads.data(), 2, 1.0f, &catalog); });
		EXPECT_FALSE(ok) << c.name;
		EXPECT_TRUE(catalog_is_zero(catalog)) << c.name;
		EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
	}
}

namespace {

// This overwrites 4 bytes little-endian at a byte offset; put64 and get64 build on the same layout
// for the header offsets.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
	for (int i = 0; i < 4; i++)
		b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

void put64(std::vector<uint8_t> &b, size_t at, uint64_t v) {
	put32(b, at, (uint32_t)v);
	put32(b, at + 4, (uint32_t)(v >> 32));
}

uint64_t get64(const std::vector<uint8_t> &b, size_t at) {
	uint64_t v = 0;
	for (int i = 7; i >= 0; i--)
		v = v << 8 | b[at + (size_t)i];
	return v;
}

}

TEST(IndexFile, CorruptedFilesAreRefusedWithTheirMessage) {
	ScratchDir dir;
	std::string good_path = dir.file("good.isix");
	ASSERT_TRUE(build_and_write(good_path, { 0, 1, 2 }, 5, 1.0f));
	const std::vector<uint8_t> good = read_file(good_path);
	// The file size is rounded up to 8 and then 8 is added. The result is an aligned offset beyond
	// the file, so only the range check can refuse it.
	const uint64_t past_end = (good.size() + 7) / 8 * 8 + 8;
	// The bucket offset is read from header byte 32.
	const size_t buckets_at = (size_t)get64(good, 32);
	const std::string header = "map_index: %s is corrupted (invalid header)";
	const std::string buckets = "map_index: %s is corrupted (invalid buckets)";
	struct Case {
		const char *name;
		std::function<void(std::vector<uint8_t> &)> change;
		std::string message;
	};
	// The header fields sit at 4 version, 12 star count, 16 quad count, 20 grid width, and 24, 32,
	// 40, 48, 56 for the star, bucket, code, size and quad-star offsets. Misaligned offsets move
	// by 2 or 4 so that they stay in range and only alignment fails. UINT64_MAX - 7 is aligned, so
	// only the range arithmetic can refuse it. Bucket 3015 comes after the step to 2 at 3011, so
	// writing 1 there makes the sequence drop.
	std::vector<Case> cases = {
		{ "empty file", [](std::vector<uint8_t> &b) { b.clear(); }, "indigo_solver_index_read_header: short read" },
		{ "63 bytes", [](std::vector<uint8_t> &b) { b.resize(63); }, "indigo_solver_index_read_header: short read" },
		{ "bad magic", [](std::vector<uint8_t> &b) { b[3] = 'Y'; }, "indigo_solver_index_read_header: bad magic" },
		{ "version 3", [](std::vector<uint8_t> &b) { put32(b, 4, 3); }, "indigo_solver_index_read_header: unsupported index version 3 (expected 2)" },
		{ "grid 1000", [](std::vector<uint8_t> &b) { put32(b, 20, 1000); }, header },
		{ "one byte short", [](std::vector<uint8_t> &b) { b.pop_back(); }, header },
		{ "star count too large", [](std::vector<uint8_t> &b) { put32(b, 12, 600000); }, header },
		{ "quad count too large", [](std::vector<uint8_t> &b) { put32(b, 16, 4); }, header },
		{ "star offset below the header", [](std::vector<uint8_t> &b) { put64(b, 24, 56); }, header },
		{ "star offset misaligned", [](std::vector<uint8_t> &b) { put64(b, 24, 66); }, header },
		{ "bucket offset misaligned", [&](std::vector<uint8_t> &b) { put64(b, 32, buckets_at + 2); }, header },
		{ "code offset misaligned", [](std::vector<uint8_t> &b) { put64(b, 40, get64(b, 40) + 4); }, header },
		{ "size offset misaligned", [](std::vector<uint8_t> &b) { put64(b, 48, get64(b, 48) + 2); }, header },
		{ "quad-star offset misaligned", [](std::vector<uint8_t> &b) { put64(b, 56, get64(b, 56) + 2); }, header },
		{ "star offset past the end", [&](std::vector<uint8_t> &b) { put64(b, 24, past_end); }, header },
		{ "bucket offset past the end", [&](std::vector<uint8_t> &b) { put64(b, 32, past_end); }, header },
		{ "code offset past the end", [&](std::vector<uint8_t> &b) { put64(b, 40, past_end); }, header },
		{ "size offset past the end", [&](std::vector<uint8_t> &b) { put64(b, 48, past_end); }, header },
		{ "quad-star offset past the end", [&](std::vector<uint8_t> &b) { put64(b, 56, past_end); }, header },
		{ "quad-star offset one section short", [](std::vector<uint8_t> &b) { put64(b, 56, get64(b, 56) + 8); }, header },
		{ "huge offset", [](std::vector<uint8_t> &b) { put64(b, 40, UINT64_MAX - 7); }, header },
		{ "first bucket not 0", [&](std::vector<uint8_t> &b) { put32(b, buckets_at, 1); }, buckets },
		{ "decreasing bucket", [&](std::vector<uint8_t> &b) { put32(b, buckets_at + 4 * (3 * 1001 + 7 + 5), 1); }, buckets },
		{ "last bucket not the quad count", [&](std::vector<uint8_t> &b) { put32(b, buckets_at + 4 * 1002001, 4); }, buckets },
	};
	for (auto &c : cases) {
		std::vector<uint8_t> bytes = good;
		c.change(bytes);
		std::string path = dir.file("bad.isix");
		write_file(path, bytes.data(), bytes.size());
		SolverCatalog catalog;
		// A 0xA5 fill checks that a refused load clears every field itself.
		memset(&catalog, 0xA5, sizeof(catalog));
		bool ok = true;
		std::string err = capture_stderr([&] { ok = indigo_solver_load_index(path.c_str(), &catalog); });
		// Messages that name the file get the real path in place of %s. Requiring the newline
		// checks that the whole message was printed.
		std::string message = c.message;
		size_t at = message.find("%s");
		if (at != std::string::npos)
			message.replace(at, 2, path);
		EXPECT_FALSE(ok) << c.name;
		EXPECT_TRUE(catalog_is_zero(catalog)) << c.name;
		EXPECT_NE(err.find(message + "\n"), std::string::npos) << c.name << ": " << err;
	}
}

TEST(IndexFile, MissingFileAndUncheckedStarNumbers) {
	ScratchDir dir;
	std::string missing = dir.file("missing.isix");
	SolverCatalog catalog;
	bool ok = true;
	std::string err = capture_stderr([&] { ok = indigo_solver_load_index(missing.c_str(), &catalog); });
	EXPECT_FALSE(ok);
	EXPECT_NE(err.find("indigo_solver_load_index: failed to open " + missing + "\n"), std::string::npos) << err;
	// A star number past the star count is left to the matcher, which skips the quad.
	std::string path = dir.file("star.isix");
	ASSERT_TRUE(build_and_write(path, { 0, 1, 2 }, 5, 1.0f));
	std::vector<uint8_t> bytes = read_file(path);
	// The first star number of the first quad becomes 5, one past the last star. The load must
	// still succeed and show it.
	put32(bytes, (size_t)get64(bytes, 56), 5);
	write_file(path, bytes.data(), bytes.size());
	ASSERT_TRUE(indigo_solver_load_index(path.c_str(), &catalog));
	EXPECT_EQ(catalog.quad_stars[0], 5u);
	indigo_solver_free_catalog(&catalog);
}

TEST(IndexFile, WriterReportsAnUnwritablePath) {
	ScratchDir dir;
	std::string path = dir.file("no/such/folder/x.isix");
	// The missing folder makes file creation fail; the built catalog is still freed inside
	// build_and_write.
	std::string err = capture_stderr([&] { EXPECT_FALSE(build_and_write(path, { 0 }, 5, 1.0f)); });
	EXPECT_NE(err.find("indigo_solver_write_index: failed to create " + path + "\n"), std::string::npos) << err;
	SolverCatalog empty;
	memset(&empty, 0, sizeof(empty));
	// A zeroed catalog is refused with a write failure instead of producing a file.
	err = capture_stderr([&] { EXPECT_FALSE(indigo_solver_write_index(dir.file("empty.isix").c_str(), &empty)); });
	EXPECT_NE(err.find("failed to write"), std::string::npos) << err;
}

TEST(IndexFile, WriteAlignedPadsToEightBytes) {
	ScratchDir dir;
	std::string path = dir.file("aligned.bin");
	FILE *f = fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr);
	uint64_t position = 0;
	const uint8_t three[3] = { 1, 2, 3 }, two[2] = { 4, 5 };
	// Before each write the position is padded up to a multiple of 8. The first write at 0 needs
	// no padding. The second pads 3 to 8 and then writes 2 bytes, reaching 10. An empty write only
	// pads, reaching 16.
	EXPECT_TRUE(indigo_solver_write_aligned(f, three, 3, &position));
	EXPECT_EQ(position, 3u);
	EXPECT_TRUE(indigo_solver_write_aligned(f, two, 2, &position));
	EXPECT_EQ(position, 10u);
	EXPECT_TRUE(indigo_solver_write_aligned(f, nullptr, 0, &position));
	EXPECT_EQ(position, 16u);
	fclose(f);
	std::vector<uint8_t> expected = { 1, 2, 3, 0, 0, 0, 0, 0, 4, 5, 0, 0, 0, 0, 0, 0 };
	EXPECT_TRUE(read_file(path) == expected);
}

TEST(IndexNames, StandardNamesAndScaleTexts) {
	struct {
		float scale;
		const char *folder;
		const char *name;
	} cases[] = {
		{ 0.2f, nullptr, "index-00.2deg-gaia.isix" },
		{ 0.5f, "", "index-00.5deg-gaia.isix" },
		{ 1.0f, "/data", "/data/index-01deg-tyc2.isix" },
		{ 2.0f, "/data/", "/data/index-02deg-tyc2.isix" },
		{ 5.0f, "rel", "rel/index-05deg-tyc2.isix" },
		{ 10.0f, "/", "/index-10deg-tyc2.isix" },
		{ 20.0f, "a b", "a b/index-20deg-tyc2.isix" },
		{ 2.5f, nullptr, "index-02.5deg-tyc2.isix" },
	};
	// Scales below 1 keep one decimal (00.2) and whole scales none (01); 2.5 gives 02.5. These
	// cases map scales under 1 to gaia and the rest to tyc2. A null or empty folder gives the bare
	// name, and a trailing slash is not doubled.
	for (auto &c : cases) {
		char buffer[INDIGO_SOLVER_PATH_SIZE];
		ASSERT_TRUE(indigo_solver_index_file_name(buffer, sizeof(buffer), c.folder, c.scale)) << c.name;
		EXPECT_STREQ(buffer, c.name);
	}
	const char *files[] = { "index-00.2deg-gaia.isix", "index-00.5deg-gaia.isix", "index-01deg-tyc2.isix", "index-02deg-tyc2.isix",
		"index-05deg-tyc2.isix", "index-10deg-tyc2.isix", "index-20deg-tyc2.isix" };
	// The standard scale table must produce these seven names in this order.
	for (int i = 0; i < INDIGO_SOLVER_STANDARD_SCALE_COUNT; i++) {
		char buffer[64];
		ASSERT_TRUE(indigo_solver_index_file_name(buffer, sizeof(buffer), nullptr, indigo_solver_standard_indexes[i].scale));
		EXPECT_STREQ(buffer, files[i]);
	}
}

TEST(IndexNames, LongFoldersAreNeverCut) {
	std::string base(300, 'x');
	// The two folders differ only in their last character after 300 others, so a cut name would
	// make them collide.
	std::string a = "/" + base + "/a", b = "/" + base + "/b";
	char name_a[INDIGO_SOLVER_PATH_SIZE], name_b[INDIGO_SOLVER_PATH_SIZE];
	ASSERT_TRUE(indigo_solver_index_file_name(name_a, sizeof(name_a), a.c_str(), 1.0f));
	ASSERT_TRUE(indigo_solver_index_file_name(name_b, sizeof(name_b), b.c_str(), 1.0f));
	EXPECT_STRNE(name_a, name_b);
	EXPECT_EQ(std::string(name_a), a + "/index-01deg-tyc2.isix");
	// Exactly filling the buffer fits; one byte more is refused, not cut.
	std::string fits(INDIGO_SOLVER_PATH_SIZE - 1 - strlen("/index-01deg-tyc2.isix"), 'f');
	EXPECT_TRUE(indigo_solver_index_file_name(name_a, sizeof(name_a), fits.c_str(), 1.0f));
	EXPECT_EQ(strlen(name_a), (size_t)INDIGO_SOLVER_PATH_SIZE - 1);
	std::string too_long = fits + "g";
	bool ok = true;
	std::string err = capture_stderr([&] { ok = indigo_solver_index_file_name(name_a, sizeof(name_a), too_long.c_str(), 1.0f); });
	EXPECT_FALSE(ok);
	// A refused name leaves the buffer as an empty string, not a partial path.
	EXPECT_STREQ(name_a, "");
	EXPECT_NE(err.find("does not fit 4096 bytes"), std::string::npos) << err;
}

TEST(IndexSelection, PicksTheReadableScaleClosestToTheField) {
	ScratchDir dir;
	// Only the 0.5, 1 and 5 files exist, each holding one byte. Selection therefore goes by file
	// name and readability, not content.
	for (float scale : { 0.5f, 1.0f, 5.0f }) {
		char path[INDIGO_SOLVER_PATH_SIZE];
		ASSERT_TRUE(indigo_solver_index_file_name(path, sizeof(path), dir.path.c_str(), scale));
		write_text(path, "x");
	}
	const float degree = (float)(M_PI / 180);
	const float all[] = { 0.2f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f };
	struct {
		float width, height;    // degrees
		float scale;
	} cases[] = {
		{ 1.25f, 0.8333f, 1.0f },     // 0.7 x geometric mean 0.714: 1 wins over 0.5 (0.336 against 0.357)
		{ 0.6f, 0.4f, 0.5f },
		{ 3.0f, 3.0f, 1.0f },         // 2.1: 1 (0.742) beats 5 (0.868); 2 is not there
		{ 40.0f, 30.0f, 5.0f },
		{ 0.01f, 0.01f, 0.5f },
	};
	for (auto &c : cases) {
		char path[INDIGO_SOLVER_PATH_SIZE];
		float scale = 0;
		// All seven standard scales are offered, but only existing files can win. The 0.01-degree
		// field falls back to the smallest present, 0.5.
		ASSERT_TRUE(indigo_solver_select_index(dir.path.c_str(), all, 7, c.width * degree, c.height * degree, path, sizeof(path), &scale)) << c.width;
		EXPECT_EQ(scale, c.scale) << c.width;
		char expected[INDIGO_SOLVER_PATH_SIZE];
		indigo_solver_index_file_name(expected, sizeof(expected), dir.path.c_str(), c.scale);
		EXPECT_STREQ(path, expected);
	}
	ScratchDir empty;
	char path[INDIGO_SOLVER_PATH_SIZE];
	float scale;
	// With no index files, selection fails and names the folder. An empty folder string means the
	// working directory, hence the chdir below.
	std::string err = capture_stderr([&] { EXPECT_FALSE(indigo_solver_select_index(empty.path.c_str(), all, 7, degree, degree, path, sizeof(path), &scale)); });
	EXPECT_NE(err.find("indigo_solver_select_index: no index-*deg-*.isix index file found in " + empty.path + "\n"), std::string::npos) << err;
	char cwd[INDIGO_SOLVER_PATH_SIZE];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	ASSERT_EQ(chdir(empty.path.c_str()), 0);
	err = capture_stderr([&] { EXPECT_FALSE(indigo_solver_select_index("", all, 7, degree, degree, path, sizeof(path), &scale)); });
	EXPECT_EQ(chdir(cwd), 0);
	EXPECT_NE(err.find("no index-*deg-*.isix index file found in the working directory\n"), std::string::npos) << err;
}

TEST(IndexSelection, SelectAndLoadMapsTheChosenFile) {
	ScratchDir dir;
	char path[INDIGO_SOLVER_PATH_SIZE];
	ASSERT_TRUE(indigo_solver_index_file_name(path, sizeof(path), dir.path.c_str(), 2.0f));
	ASSERT_TRUE(build_and_write(path, { 0, 1 }, 5, 2.0f));
	const float degree = (float)(M_PI / 180);
	SolverCatalog catalog;
	// A 3 by 2 degree field with only the 2-degree file present loads it, and the scale and quad
	// count confirm it is the built catalog.
	ASSERT_TRUE(indigo_solver_select_and_load_index(dir.path.c_str(), 3 * degree, 2 * degree, &catalog));
	EXPECT_EQ(catalog.scale, 2.0f);
	EXPECT_EQ(catalog.quad_count, 2u);
	indigo_solver_free_catalog(&catalog);
	ScratchDir empty;
	// A 0x5A fill checks that a failed select-and-load also leaves the catalog zeroed.
	memset(&catalog, 0x5A, sizeof(catalog));
	capture_stderr([&] { EXPECT_FALSE(indigo_solver_select_and_load_index(empty.path.c_str(), degree, degree, &catalog)); });
	EXPECT_TRUE(catalog_is_zero(catalog));
}
