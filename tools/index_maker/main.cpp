// zel_index_maker: star table (plain text or FITS binary table) to standard-named
// .isix index files.
#include "index_toolkit.h"
#include "tool_support.h"

#include <getopt.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

// Command-line tool that reads a star table and writes one index file per scale. main collects the
// options with getopt_long into a list of scales and an IndexMakerOptions with progress switched
// on, checking each number with the two argument helpers. It falls back to the standard index
// scales when no scale is given, then reads the table and makes the files. Bad arguments exit with
// status 2, and a failure to read or build prints the error and returns 1.
static void usage() {
	fprintf(stderr,
		"usage: zel_index_maker [options] CATALOGUE\n"
		"  CATALOGUE              text (RA Dec magnitude, degrees) or FITS table (RA, DEC, MAG)\n"
		"  -o, --output FOLDER    where the index files go, made when missing (default: working directory)\n"
		"  -s, --scale DEGREES    one index scale; repeat for more (default: the seven standard scales)\n"
		"  -p, --per-cell N       brightest stars kept per thinning cell (default 4)\n"
		"  -q, --quad-stars N     brightest stars around a quad centre (default 6)\n"
		"  -v, --variants N       codes per quad, 1 to 8 (default 8)\n"
		"  -j, --threads N        worker threads (default: every core this process may use)\n"
		"A line per scale on standard error tells the stars kept, the quads and the time taken.\n");
}

// Parses a positive number argument; exits on anything else.
static double number_argument(const char *text, const char *what) {
	double v;
	// Exactly one number is asked of tool_numbers; zero and negative values are refused along with
	// text that does not parse.
	if (!tool_numbers(text, &v, 1) || v <= 0) {
		fprintf(stderr, "zel_index_maker: bad %s '%s'\n", what, text);
		exit(2);
	}
	return v;
}

// Parses a positive whole number argument up to limit; exits on anything else.
static int count_argument(const char *text, const char *what, int limit) {
	double v = number_argument(text, what);
	// Refuses fractions and values above limit: for the variant count, "2.5" or 9 exits while 8
	// passes.
	if (v != floor(v) || v > limit) {
		fprintf(stderr, "zel_index_maker: bad %s '%s'\n", what, text);
		exit(2);
	}
	return (int)v;
}

int main(int argc, char **argv) {
	static const option options[] = { { "output", required_argument, nullptr, 'o' }, { "scale", required_argument, nullptr, 's' },
		{ "per-cell", required_argument, nullptr, 'p' }, { "quad-stars", required_argument, nullptr, 'q' }, { "variants", required_argument, nullptr, 'v' },
		{ "threads", required_argument, nullptr, 'j' },
		{ "help", no_argument, nullptr, 'h' }, { nullptr, 0, nullptr, 0 } };
	// An empty folder stands for the working directory, the default that the usage text gives.
	const char *folder = "";
	std::vector<float> scales;
	IndexMakerOptions maker;
	// Progress is always on, which produces the per-scale lines on standard error that the usage
	// text describes.
	maker.progress = true;
	int c;
	while ((c = getopt_long(argc, argv, "o:s:p:q:v:j:h", options, nullptr)) != -1) {
		switch (c) {
		case 'o':
			folder = optarg;
			break;
		case 's':
			scales.push_back((float)number_argument(optarg, "scale"));
			break;
		case 'p':
			maker.stars_per_cell = count_argument(optarg, "star count", 1000000);
			break;
		case 'q':
			maker.quad_stars = count_argument(optarg, "quad star count", 64);
			break;
		case 'v':
			maker.variants = count_argument(optarg, "variant count", 8);
			break;
		case 'j':
			maker.threads = count_argument(optarg, "thread count", 1024);
			break;
		default:
			usage();
			// Help exits with status 0, while an unknown option or a missing option value exits
			// with 2, both after printing the usage.
			return c == 'h' ? 0 : 2;
		}
	}
	// Exactly one argument, the catalogue, must remain after the options.
	if (optind != argc - 1) {
		usage();
		return 2;
	}
	// Scales given with -s replace the standard set entirely instead of adding to it.
	if (scales.empty())
		for (const SolverStandardIndex &index : indigo_solver_standard_indexes)
			scales.push_back(index.scale);
	std::vector<ToolStar> stars;
	std::string error;
	// The short circuit skips building when the read fails; either step fills error with the
	// message printed below.
	if (!toolkit_read_star_table(argv[optind], &stars, &error) || !toolkit_make_index_files(stars, folder, scales, maker, &error)) {
		fprintf(stderr, "zel_index_maker: %s\n", error.c_str());
		return 1;
	}
	return 0;
}
