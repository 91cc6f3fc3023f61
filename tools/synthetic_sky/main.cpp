// zel_synthetic_sky: a seeded random star table with power-law magnitudes.
#include "index_toolkit.h"
#include "tool_support.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>

// Prints the options; main shows it for -h with status 0, and for an unknown option or a wrong
// argument count with status 2.
static void usage() {
	fprintf(stderr,
		"usage: zel_synthetic_sky [options] OUTPUT\n"
		"  OUTPUT                      text table: RA Dec magnitude (degrees)\n"
		"  -n, --count N               number of stars (default 1000)\n"
		"  -S, --seed N                random seed (default 1)\n"
		"  -m, --magnitudes MIN,MAX    brightest and faintest magnitude (default 4,12)\n"
		"  -a, --slope A               counts grow as 10^(A m) (default 0.35)\n"
		"  -c, --centre RA,DEC,RADIUS  patch of the sky in degrees (default whole sky)\n");
}

int main(int argc, char **argv) {
	static const option options[] = { { "count", required_argument, nullptr, 'n' }, { "seed", required_argument, nullptr, 'S' },
		{ "magnitudes", required_argument, nullptr, 'm' }, { "slope", required_argument, nullptr, 'a' }, { "centre", required_argument, nullptr, 'c' },
		{ "help", no_argument, nullptr, 'h' }, { nullptr, 0, nullptr, 0 } };
	SyntheticSkyOptions sky;
	double v[3];
	int c;
	while ((c = getopt_long(argc, argv, "n:S:m:a:c:h", options, nullptr)) != -1) {
		switch (c) {
		case 'n':
			// A text that is not one finite number ends the program with status 2 inside
			// tool_numbers_argument; the check below then refuses negative counts and counts above
			// 1e9, and the cast drops any fraction, so "2.9" gives 2.
			tool_numbers_argument("zel_synthetic_sky", optarg, v, 1);
			if (v[0] < 0 || v[0] > 1e9) {
				fprintf(stderr, "zel_synthetic_sky: bad count '%s'\n", optarg);
				return 2;
			}
			sky.count = (int)v[0];
			break;
		case 'S':
			// The seed is read with strtoull in base 10 and no further check.
			sky.seed = strtoull(optarg, nullptr, 10);
			break;
		case 'm':
			tool_numbers_argument("zel_synthetic_sky", optarg, v, 2);
			sky.mag_min = v[0];
			sky.mag_max = v[1];
			break;
		case 'a':
			tool_numbers_argument("zel_synthetic_sky", optarg, v, 1);
			sky.slope = v[0];
			break;
		case 'c':
			tool_numbers_argument("zel_synthetic_sky", optarg, v, 3);
			sky.ra = v[0];
			sky.dec = v[1];
			sky.radius = v[2];
			break;
		default:
			usage();
			return c == 'h' ? 0 : 2;
		}
	}
	// Exactly one positional argument, the output file, must remain.
	if (optind != argc - 1) {
		usage();
		return 2;
	}
	std::string error;
	// The stars are generated from sky and written in one call; a failure reports the toolkit's
	// error text and exits with status 1.
	if (!toolkit_write_text_table(argv[optind], toolkit_synthetic_sky(sky), &error)) {
		fprintf(stderr, "zel_synthetic_sky: %s\n", error.c_str());
		return 1;
	}
	return 0;
}
