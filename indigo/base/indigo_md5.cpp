// MD5 (RFC 1321) of the first bytes of an open file.
#include "indigo_base.h"

#include <stdint.h>
#include <string.h>

namespace {

// a to d are the running chaining words, length is the total number of input bytes, and block
// holds the unprocessed tail of which used bytes are filled.
struct md5_state {
	uint32_t a, b, c, d;
	uint64_t length;
	uint8_t block[64];
	size_t used;
};

const uint32_t K[64] = {
	0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
	0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
	0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
	0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
	0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
	0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
	0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
	0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391 };
// Left-rotation amounts, one per step. Every value lies between 4 and 23.
const int R[64] = {
	7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
	5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
	4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
	6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21 };

// c comes only from R, so it is never 0 or 32, and neither shift reaches the undefined 32.
uint32_t rotl(uint32_t x, int c) {
	return (x << c) | (x >> (32 - c));
}

void md5_block(md5_state *s, const uint8_t *p) {
	uint32_t m[16];
	// Each 32-bit word is read little-endian from four bytes.
	for (int i = 0; i < 16; i++)
		m[i] = (uint32_t)p[i * 4] | ((uint32_t)p[i * 4 + 1] << 8) | ((uint32_t)p[i * 4 + 2] << 16) | ((uint32_t)p[i * 4 + 3] << 24);
	uint32_t a = s->a, b = s->b, c = s->c, d = s->d;
	// There are four rounds of 16 steps each. Each round changes the mixing function f and the
	// order g in which message words are taken.
	for (int i = 0; i < 64; i++) {
		uint32_t f;
		int g;
		if (i < 16) {
			f = (b & c) | (~b & d);
			g = i;
		} else if (i < 32) {
			f = (d & b) | (~d & c);
			g = (5 * i + 1) % 16;
		} else if (i < 48) {
			f = b ^ c ^ d;
			g = (3 * i + 5) % 16;
		} else {
			f = c ^ (b | ~d);
			g = (7 * i) % 16;
		}
		// The registers rotate: the old d becomes the new a, and only b takes the new mixed value.
		uint32_t t = d;
		d = c;
		c = b;
		b = b + rotl(a + f + K[i] + m[g], R[i]);
		a = t;
	}
	// The block's result is added to the chaining words rather than replacing them.
	s->a += a;
	s->b += b;
	s->c += c;
	s->d += d;
}

void md5_init(md5_state *s) {
	s->a = 0x67452301;
	s->b = 0xefcdab89;
	s->c = 0x98badcfe;
	s->d = 0x10325476;
	s->length = 0;
	s->used = 0;
}

// length counts bytes as they arrive. Each time the block fills to 64 bytes it is compressed and
// refilled from the next input.
void md5_update(md5_state *s, const uint8_t *data, size_t size) {
	s->length += size;
	while (size > 0) {
		size_t take = 64 - s->used < size ? 64 - s->used : size;
		memcpy(s->block + s->used, data, take);
		s->used += take;
		data += take;
		size -= take;
		if (s->used == 64) {
			md5_block(s, s->block);
			s->used = 0;
		}
	}
}

void md5_final(md5_state *s, uint8_t out[16]) {
	// The bit count is taken before padding, because md5_update below also adds the padding bytes
	// to length.
	uint64_t bits = s->length * 8;
	uint8_t pad = 0x80;
	md5_update(s, &pad, 1);
	uint8_t zero = 0;
	// Zeros are added until 56 bytes are used, leaving room for the 8 length bytes. For example, 3
	// bytes of input get one 0x80 and 52 zeros. 60 bytes of input get the 0x80 and 3 zeros, which
	// fills and compresses a block, then 56 more zeros.
	while (s->used != 56)
		md5_update(s, &zero, 1);
	uint8_t len[8];
	for (int i = 0; i < 8; i++)
		len[i] = (uint8_t)(bits >> (8 * i));
	// The length bytes complete exactly 64 bytes, so this update compresses the last block.
	md5_update(s, len, 8);
	uint32_t words[4] = { s->a, s->b, s->c, s->d };
	for (int i = 0; i < 16; i++)
		out[i] = (uint8_t)(words[i / 4] >> (8 * (i % 4)));
}

}  // namespace

// A limit of 0 gives the digest of empty input. A file shorter than limit is hashed up to its end,
// which still counts as success.
bool indigo_md5_file_partial(char *digest, FILE *file, size_t limit) {
	if (!digest || !file)
		return false;
	long position = ftell(file);
	if (position < 0 || fseek(file, 0, SEEK_SET) != 0)
		return false;
	md5_state state;
	md5_init(&state);
	uint8_t buffer[65536];
	size_t left = limit;
	bool ok = true;
	while (left > 0) {
		size_t n = fread(buffer, 1, left < sizeof(buffer) ? left : sizeof(buffer), file);
		// A zero read means either end of file or an error, and ferror tells the two apart.
		if (n == 0) {
			ok = !ferror(file);
			break;
		}
		md5_update(&state, buffer, n);
		left -= n;
	}
	// The position is restored even when the read failed.
	fseek(file, position, SEEK_SET);
	if (!ok)
		return false;
	uint8_t out[16];
	md5_final(&state, out);
	static const char hex[] = "0123456789abcdef";
	for (int i = 0; i < 16; i++) {
		digest[i * 2] = hex[out[i] >> 4];
		digest[i * 2 + 1] = hex[out[i] & 15];
	}
	digest[32] = 0;
	return true;
}
