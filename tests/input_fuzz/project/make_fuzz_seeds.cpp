// Writes the seed inputs of the three fuzz targets into a folder:
// indigo/ (protocol exchanges), index/ (small index files made by the writer),
// sequence/ (sequence texts made by the writer).
//   make_fuzz_seeds FOLDER

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "indigo_base.h"
#include "indigo_sequence_parser.h"
#include "indigo_solver_index.h"
#include "indigo_solver_quad.h"

namespace {

bool write_file(const std::string &path, const std::string &bytes) {
	// Reports and returns false on a failed open, a short write or a failed close; checking fclose
	// catches errors that show up only when buffered data is flushed.
	FILE *file = fopen(path.c_str(), "wb");
	bool ok = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
	if (file)
		ok = fclose(file) == 0 && ok;
	if (!ok)
		fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
	return ok;
}

// Control byte, piece lengths, stream (see fuzz_indigo_stream.cpp).
std::string indigo_input(const std::string &stream, const std::string &lengths, bool suffix) {
	// Low four bits hold the number of piece lengths, so at most 15 fit; bit 4 asks for the host
	// suffix. Five lengths with the suffix give 0x15.
	return std::string(1, (char)(lengths.size() | (suffix ? 16 : 0))) + lengths + stream;
}

// Each exchange is written twice, whole and with five piece lengths, giving ten seeds.
bool write_indigo_seeds(const std::string &folder) {
	const char *exchanges[] = {
		"<switchProtocol version='2.0'/>\n"
		"<defTextVector device='CCD Simulator' name='INFO' group='Main' label='Info' state='Idle' perm='ro'>"
		"<defText name='NAME' label='Name'>CCD &amp; &lt;sim&gt; &#65;&#x42;</defText></defTextVector>\n"
		"<setTextVector device='CCD Simulator' name='INFO' state='Ok' message='done'><oneText name='NAME'>other</oneText></setTextVector>\n",

		"<defNumberVector device='Mount' name='COORDS' group='Main' label='Coordinates' state='Ok' perm='rw' timeout='60'>"
		"<defNumber name='RA' label='RA' format='%12.9m' min='0' max='24' step='0' target='1.5'>1:30:00</defNumber>"
		"<defNumber name='DEC' label='Dec' format='%12.9m' min='-90' max='90' step='0'>-12.5</defNumber></defNumberVector>\n"
		"<setNumberVector device='Mount' name='COORDS' state='Busy'><oneNumber name='RA' target='2'>1.75</oneNumber></setNumberVector>\n"
		"<delProperty device='Mount' name='COORDS' message='gone'/>\n",

		"<?xml version='1.0'?><!-- comment -->"
		"<defSwitchVector device='Filter Wheel' name='CONNECTION' group='Main' label='Connection' state='Idle' perm='rw' rule='OneOfMany'>"
		"<defSwitch name='CONNECTED' label='Connected'>Off</defSwitch><defSwitch name='DISCONNECTED' label='Disconnected'>On</defSwitch></defSwitchVector>\n"
		"<defLightVector device='Filter Wheel' name='STATUS' group='Main' label='Status' state='Alert'>"
		"<defLight name='POWER' label='Power'>Ok</defLight><defLight name='MOTOR' label='Motor'>Busy</defLight></defLightVector>\n"
		"<setSwitchVector device='Filter Wheel' name='CONNECTION' state='Ok'><oneSwitch name='CONNECTED'>On</oneSwitch><oneSwitch name='DISCONNECTED'>Off</oneSwitch></setSwitchVector>\n"
		"<message device='Filter Wheel' message='connected'/>\n<message message='server says hello'/>\n"
		"<delProperty device='Filter Wheel'/>\n",

		"<defBLOBVector device='Camera' name='CCD_IMAGE' group='Image' label='Image' state='Idle' perm='ro'><defBLOB name='IMAGE' label='Image'/></defBLOBVector>\n"
		"<setBLOBVector device='Camera' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.fits' size='11' len='11'>aGVsbG8gd29y\nbGQ=</oneBLOB></setBLOBVector>\n"
		"<setBLOBVector device='Camera' name='CCD_IMAGE' state='Ok'><oneBLOB name='IMAGE' format='.raw' url='http://example.org:7624/blob/1.raw'/></setBLOBVector>\n",

		"<defTextVector device='A' name='LONG' group='G' label='L' state='Idle' perm='rw'><defText name='T' label='T'>",
	};
	int n = 0;
	for (const char *e : exchanges) {
		std::string stream = e;
		// The fifth exchange is left open and completed here with text values of 300 and 600
		// characters.
		if (n == 4)
			stream += std::string(300, 'x') + "</defText></defTextVector>\n<setTextVector device='A' name='LONG'><oneText name='T'>" + std::string(600, 'y') +
				"</oneText></setTextVector>\n";
		// The suffix is set on the whole seed of exchange 2 and the pieced seed of exchange 1, so
		// both paths see it.
		if (!write_file(folder + "/exchange" + std::to_string(n) + "-whole", indigo_input(stream, "", n == 2)) ||
			!write_file(folder + "/exchange" + std::to_string(n) + "-pieces", indigo_input(stream, std::string("\x01\x07\x1f\x03\x40", 5), n == 1)))
			return false;
		n++;
	}
	return true;
}

// The control byte, then the file without the end of its bucket table: the
// fuzz target repeats the last four bytes (the quad count) in its place. The
// quads' codes lie in the first buckets, so the table's tail is all that value.
bool write_index_seeds(const std::string &folder) {
	for (int variant = 0; variant < 3; variant++) {
		// Three catalogs with 4, 8 and 12 stars.
		const int star_count = 4 + 4 * variant;
		std::vector<SolverStar> stars(star_count);
		for (int i = 0; i < star_count; i++) {
			memset(&stars[i], 0, sizeof(stars[i]));
			stars[i].ra = 1.0f + 0.01f * (float)(i % 4) + 0.002f * (float)i;
			stars[i].dec = 0.5f + 0.013f * (float)(i / 4) - 0.004f * (float)(i % 3);
		}
		std::vector<SolverQuad> quads;
		// Quads take four consecutive stars, stepping by two so they overlap: 4 stars give 1 quad,
		// 8 give 3, 12 give 5.
		for (int q = 0; q + 4 <= star_count; q += 2) {
			SolverQuad quad = {};
			quad.code = indigo_solver_pack_code(0, q % 3, 400 + q, -300 + 10 * q);
			quad.size = 0.01f * (float)(q + 1);
			quad.a = &stars[q];
			quad.b = &stars[q + 1];
			quad.c = &stars[q + 2];
			quad.d = &stars[q + 3];
			quads.push_back(quad);
		}
		SolverCatalog catalog;
		if (!indigo_solver_catalog_build(stars.data(), (uint32_t)stars.size(), quads.data(), (uint32_t)quads.size(), 2.0f + (float)variant, &catalog))
			return false;
		std::string path = folder + "/full.isix";
		bool ok = indigo_solver_write_index(path.c_str(), &catalog);
		indigo_solver_free_catalog(&catalog);
		// The index is written to disk, read back into memory, then removed, since only its bytes
		// go into the seed.
		FILE *file = ok ? fopen(path.c_str(), "rb") : nullptr;
		if (!file)
			return false;
		std::string bytes;
		char buffer[65536];
		size_t got;
		while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
			bytes.append(buffer, got);
		fclose(file);
		remove(path.c_str());
		// Header, stars, then the buckets up to the first one that holds the
		// quad count; the codes, sizes and quad stars move before the buckets.
		uint64_t bucket_offset = 64 + 8ull * star_count, tail = bucket_offset + (uint64_t)INDIGO_SOLVER_BUCKET_COUNT * 4;
		std::string sections = bytes.substr(tail);
		std::string head = bytes.substr(0, bucket_offset);
		// The sections move to the old bucket offset, with quad stars aligned to 8 bytes. For 8
		// stars and 3 quads: codes at 128, sizes at 152, quad stars at (152 + 12 + 7) / 8 × 8 =
		// 168.
		uint64_t code_offset = bucket_offset, size_offset = code_offset + 8 * quads.size(), quad_star_offset = (size_offset + 4 * quads.size() + 7) / 8 * 8;
		// The bucket table now follows the moved sections, so it ends the file and can be cut
		// short.
		uint64_t new_bucket_offset = code_offset + sections.size();
		auto put64 = [&](size_t at, uint64_t v) {
			for (int i = 0; i < 8; i++)
				head[at + i] = (char)(v >> (8 * i));
		};
		// The header's four 64-bit offsets are rewritten little-endian to match the new layout.
		put64(32, new_bucket_offset);
		put64(40, code_offset);
		put64(48, size_offset);
		put64(56, quad_star_offset);
		std::string buckets = bytes.substr(bucket_offset, (size_t)INDIGO_SOLVER_BUCKET_COUNT * 4);
		// keep stops just after the first bucket equal to the last one; everything after it holds
		// that same value.
		size_t keep = 4;
		while (keep < buckets.size() && buckets.compare(keep - 4, 4, buckets, buckets.size() - 4, 4) != 0)
			keep += 4;
		// The control byte with bit 0 set makes the fuzz target refill the cut table with copies
		// of the last four bytes.
		std::string seed = std::string(1, '\x01') + head + sections + buckets.substr(0, keep);
		if (!write_file(folder + "/index" + std::to_string(variant), seed))
			return false;
	}
	return true;
}

bool write_sequence_seeds(const std::string &folder) {
	IndigoSequenceParser parser;
	SequenceStatement start { false, "sequence", "start", {}, {} };
	// A quoted name with escaped quotes and braces exercises the writer's escaping and the
	// reader's unescaping.
	SequenceStatement make { false, "sequence", "Sequence", { "\"night \\\"one\\\" {x}\"" }, {} };
	SequenceStatement exposure { false, "sequence", "capture_batch", { "3", "60" }, {} };
	SequenceStatement filter { true, "sequence", "select_filter", { "'Ha (7nm)'" }, {} };
	SequenceStatement target { false, "sequence", "slew", { "12.5", "-30.25" }, {} };
	SequenceStatement loop { false, "sequence", "repeat", { "4", "lambda" }, { exposure, filter } };
	SequenceStatement bad { false, "sequence", "no_such_action", { "1", "2" }, {} };
	// Texts grow from a bare start to a nested repeat, and the last one adds the bad statement.
	QList<QList<SequenceStatement>> texts = {
		{ make, start },
		{ make, target, filter, exposure, start },
		{ make, loop, start },
		{ make, loop, bad, start },
	};
	int n = 0;
	for (auto &statements : texts)
		if (!write_file(folder + "/sequence" + std::to_string(n++), parser.generate(statements).toStdString()))
			return false;
	// Adds comment lines and a script statement the writer never produces, so the reader also
	// starts from hand-written text.
	return write_file(folder + "/sequence-comments", "// a comment line\n//* sequence.wait(5);\nvar x = 'a' + \"b\";\n" + parser.generate(texts[2]).toStdString());
}

} // namespace

int main(int argc, char **argv) {
	// Exit status 2 means wrong usage; 1 means a seed could not be written.
	if (argc != 2) {
		fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
		return 2;
	}
	indigo_set_log_level(INDIGO_LOG_PLAIN);
	std::string folder = argv[1];
	for (const char *sub : { "", "/indigo", "/index", "/sequence" })
		mkdir((folder + sub).c_str(), 0755);
	// The && chain stops at the first group that fails.
	bool ok = write_indigo_seeds(folder + "/indigo") && write_index_seeds(folder + "/index") && write_sequence_seeds(folder + "/sequence");
	return ok ? 0 : 1;
}
