// zel_solve: solves one image file against the index files of a folder and
// prints the solution as one line of key=value pairs, or the failure message.
#include "indigo_solver.h"
#include "indigo_base.h"
#include "tool_support.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

// Prints the option summary to standard error; main shows it for -h with status 0, and for an
// unknown option or a wrong count of positional arguments with status 2.
static void usage() {
	fprintf(stderr,
		"usage: zel_solve [options] IMAGE INDEX_FOLDER\n"
		"  -c, --centre RA,DEC      position hint: RA hours, Dec degrees\n"
		"  -R, --radius DEGREES     search radius around the position hint\n"
		"  -j, --jnow               the position hint is JNow (solution in JNow)\n"
		"  -s, --scale ARCSEC       arc-seconds per pixel\n"
		"  -p, --parity -1|0|1      accept only this parity (default 0, any)\n"
		"  -d, --downsample N       binning factor (default 1)\n"
		"  -D, --depth N            stars of the first stage (default automatic)\n"
		"  -t, --cpu-limit SECONDS  (default none)\n"
		"  -i, --indexes LIST       index scales to use, degrees, e.g. 1,5,20\n"
		"                           (default: every standard index in the folder)\n"
		"  -v, --verbose            debug log on standard error\n");
}

// Accepts only a whole base-10 integer from -1000000 to 1000000 with nothing after it, so "12x",
// "" and "2000000" are refused and *value is left unchanged; the bound also keeps the cast to int
// exact.
static bool integer(const char *text, int *value) {
	char *end;
	long v = strtol(text, &end, 10);
	if (end == text || *end || v < -1000000 || v > 1000000)
		return false;
	*value = (int)v;
	return true;
}

// Replaces scales with a comma-separated list of positive numbers: "1,5,20" gives {1, 5, 20},
// while "0,5", "1;5" or "1,,5" fail; the !(v > 0) test also rejects NaN.
static bool scale_list(const char *text, std::vector<float> *scales) {
	scales->clear();
	const char *p = text;
	while (*p) {
		char *end;
		double v = strtod(p, &end);
		if (end == p || !(v > 0) || (*end != ',' && *end))
			return false;
		scales->push_back((float)v);
		// Steps over the comma so the next strtod starts at the following number; at the end of
		// the text p stays on the terminator and the loop ends.
		p = *end ? end + 1 : end;
	}
	return !scales->empty();
}

// The standard scales whose files the folder holds.
static std::vector<float> installed_scales(const char *folder) {
	std::vector<float> scales;
	// Keeps the order of the standard index table and skips a scale whose file name cannot be
	// built or whose file cannot be read.
	for (const SolverStandardIndex &index : indigo_solver_standard_indexes) {
		char path[INDIGO_SOLVER_PATH_SIZE];
		if (indigo_solver_index_file_name(path, sizeof(path), folder, index.scale) && indigo_uni_is_readable(path))
			scales.push_back(index.scale);
	}
	return scales;
}

int main(int argc, char **argv) {
	static const option options[] = { { "centre", required_argument, nullptr, 'c' }, { "radius", required_argument, nullptr, 'R' }, { "jnow", no_argument, nullptr, 'j' },
		{ "scale", required_argument, nullptr, 's' }, { "parity", required_argument, nullptr, 'p' }, { "downsample", required_argument, nullptr, 'd' },
		{ "depth", required_argument, nullptr, 'D' }, { "cpu-limit", required_argument, nullptr, 't' }, { "indexes", required_argument, nullptr, 'i' },
		{ "verbose", no_argument, nullptr, 'v' }, { "help", no_argument, nullptr, 'h' }, { nullptr, 0, nullptr, 0 } };
	SolverHints hints = {};
	// Positions are taken as J2000 unless -j sets epoch 0.
	hints.epoch = 2000;
	std::vector<float> scales;
	bool ok = true;
	double v[2];
	int c;
	// ok is checked right after each option, so the first bad value ends the run with status 2 and
	// names that option's argument.
	while ((c = getopt_long(argc, argv, "c:R:js:p:d:D:t:i:vh", options, nullptr)) != -1) {
		switch (c) {
		case 'c':
			ok &= tool_numbers(optarg, v, 2);
			hints.ra = v[0];
			hints.dec = v[1];
			break;
		case 'R':
			ok &= tool_numbers(optarg, &hints.radius, 1);
			break;
		case 'j':
			hints.epoch = 0;
			break;
		case 's':
			ok &= tool_numbers(optarg, v, 1);
			// The hint arrives in arc-seconds per pixel and is stored in degrees per pixel: 1.5
			// becomes 1.5 / 3600 ≈ 0.000417.
			hints.scale = v[0] / 3600;
			break;
		case 'p':
			// integer() runs first, so the range check sees the newly parsed parity and only -1, 0
			// or 1 pass.
			ok &= integer(optarg, &hints.parity) && hints.parity >= -1 && hints.parity <= 1;
			break;
		case 'd':
			ok &= integer(optarg, &hints.downsample);
			break;
		case 'D':
			ok &= integer(optarg, &hints.depth);
			break;
		case 't':
			ok &= integer(optarg, &hints.cpu_limit);
			break;
		case 'i':
			ok &= scale_list(optarg, &scales);
			break;
		case 'v':
			indigo_set_log_level(INDIGO_LOG_DEBUG);
			break;
		default:
			usage();
			return c == 'h' ? 0 : 2;
		}
		if (!ok) {
			fprintf(stderr, "zel_solve: bad argument '%s'\n", optarg);
			return 2;
		}
	}
	// Exactly two positional arguments must remain: the image and the index folder.
	if (optind != argc - 2) {
		usage();
		return 2;
	}
	const char *image = argv[optind], *folder = argv[optind + 1];
	std::vector<uint8_t> bytes;
	if (!tool_read_file(image, &bytes)) {
		fprintf(stderr, "zel_solve: cannot read %s\n", image);
		return 2;
	}
	// Without -i every standard index found in the folder is used.
	if (scales.empty())
		scales = installed_scales(folder);
	// The text from the last '.' of the path is passed as the file type, or an empty string when
	// there is none.
	const char *dot = strrchr(image, '.');
	SolverIndexCache cache = {};
	std::atomic<bool> abort_flag(false);
	SolverContext context = { folder, &cache, &abort_flag };
	SolverSolveResult result;
	double start = indigo_solver_now();
	indigo_solver_run_solve(bytes.data(), bytes.size(), dot ? dot : "", &hints, scales.data(), (int)scales.size(), &context, &result);
	double elapsed = indigo_solver_now() - start;
	indigo_solver_unload_index(&cache);
	if (!result.solved) {
		printf("%s\n", result.message);
		return 1;
	}
	const SolverSolution &s = result.solution;
	int matched = 0, found = 0;
	// The matched and found counts are read back from the solver's message; when it does not have
	// that form they stay 0.
	sscanf(result.message, "Solved: %d of %d", &matched, &found);
	// The scale goes back to arc-seconds per pixel, the reverse of the -s conversion.
	printf("ra=%.7f dec=%.6f epoch=%g angle=%.4f scale=%.5f parity=%d field_width=%.5f field_height=%.5f matched=%d found=%d stars=%d index=%g time=%.3f\n", s.ra,
		s.dec, s.epoch, s.angle, s.scale * 3600, s.parity, s.field_width, s.field_height, matched, found, result.star_count, s.index_scale, elapsed);
	return 0;
}
