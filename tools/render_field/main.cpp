// zel_render_field: a 16-bit FITS star field drawn from a star table through a
// known TAN WCS.
#include "index_toolkit.h"
#include "tool_support.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>

static void usage() {
	fprintf(stderr,
		"usage: zel_render_field [options] CATALOGUE OUTPUT.fits\n"
		"  -c, --centre RA,DEC      image centre, degrees (default 0,0)\n"
		"  -r, --angle DEGREES      rotation (default 0)\n"
		"  -s, --scale ARCSEC       arc-seconds per pixel (default 1)\n"
		"  -p, --parity 1|-1        (default 1)\n"
		"  -z, --size W,H           pixels (default 640,480)\n"
		"  -f, --fwhm PIXELS        star width (default 2.5)\n"
		"  -b, --background COUNTS  (default 1000)\n"
		"  -N, --noise SIGMA        (default 10)\n"
		"  -Z, --zero-point MAG     magnitude of one count (default 18)\n"
		"  -H, --hot-pixels N       (default 0)\n"
		"  -S, --seed N             (default 1)\n");
}

int main(int argc, char **argv) {
	// Each long option maps to the same letter as the short string in getopt_long; only help takes
	// no argument.
	static const option options[] = { { "centre", required_argument, nullptr, 'c' }, { "angle", required_argument, nullptr, 'r' },
		{ "scale", required_argument, nullptr, 's' }, { "parity", required_argument, nullptr, 'p' }, { "size", required_argument, nullptr, 'z' },
		{ "fwhm", required_argument, nullptr, 'f' }, { "background", required_argument, nullptr, 'b' }, { "noise", required_argument, nullptr, 'N' },
		{ "zero-point", required_argument, nullptr, 'Z' }, { "hot-pixels", required_argument, nullptr, 'H' }, { "seed", required_argument, nullptr, 'S' },
		{ "help", no_argument, nullptr, 'h' }, { nullptr, 0, nullptr, 0 } };
	FieldOptions field;
	// Scratch space for options that take two numbers or whose value is checked before use.
	double v[2];
	int c;
	while ((c = getopt_long(argc, argv, "c:r:s:p:z:f:b:N:Z:H:S:h", options, nullptr)) != -1) {
		switch (c) {
		case 'c':
			tool_numbers_argument("zel_render_field", optarg, v, 2);
			field.ra = v[0];
			field.dec = v[1];
			break;
		case 'r':
			tool_numbers_argument("zel_render_field", optarg, &field.angle, 1);
			break;
		case 's':
			tool_numbers_argument("zel_render_field", optarg, &field.scale, 1);
			break;
		case 'p':
			tool_numbers_argument("zel_render_field", optarg, v, 1);
			// Any negative number gives -1; anything else, 0 included, gives 1.
			field.parity = v[0] < 0 ? -1 : 1;
			break;
		case 'z':
			tool_numbers_argument("zel_render_field", optarg, v, 2);
			// Sizes outside 1..32768 are stored as 0 instead of being refused here; 640.7 is cut
			// to 640.
			field.width = v[0] >= 1 && v[0] <= 32768 ? (int)v[0] : 0;
			field.height = v[1] >= 1 && v[1] <= 32768 ? (int)v[1] : 0;
			break;
		case 'f':
			tool_numbers_argument("zel_render_field", optarg, &field.fwhm, 1);
			break;
		case 'b':
			tool_numbers_argument("zel_render_field", optarg, &field.background, 1);
			break;
		case 'N':
			tool_numbers_argument("zel_render_field", optarg, &field.noise, 1);
			break;
		case 'Z':
			tool_numbers_argument("zel_render_field", optarg, &field.zero_point, 1);
			break;
		case 'H':
			tool_numbers_argument("zel_render_field", optarg, v, 1);
			// Counts outside 0..1e8 are stored as -1.
			field.hot_pixels = v[0] >= 0 && v[0] <= 1e8 ? (int)v[0] : -1;
			break;
		case 'S':
			// strtoull gives 0 for text that is not a number, and nothing here checks for it.
			field.seed = strtoull(optarg, nullptr, 10);
			break;
		// Covers -h and any unknown option; help exits with 0, the rest with 2.
		default:
			usage();
			return c == 'h' ? 0 : 2;
		}
	}
	// Exactly two arguments must remain after the options: the catalogue, then the output file.
	if (optind != argc - 2) {
		usage();
		return 2;
	}
	std::vector<ToolStar> stars;
	std::vector<uint16_t> pixels;
	std::string error;
	// Each step runs only when the one before succeeded, so error holds the message of the first
	// failure. The catalogue may be FITS or plain text.
	if (!toolkit_read_star_table(argv[optind], &stars, &error) || !toolkit_render_field(stars, field, &pixels, &error) ||
		!toolkit_write_fits_image(argv[optind + 1], pixels, field, &error)) {
		fprintf(stderr, "zel_render_field: %s\n", error.c_str());
		return 1;
	}
	return 0;
}
