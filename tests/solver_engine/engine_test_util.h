// Helpers for the engine tests: the shared test helpers, small index files, the
// local index server and a solvable field.
#ifndef ZEL_ENGINE_TEST_UTIL_H
#define ZEL_ENGINE_TEST_UTIL_H

#include "../support/zel_test_support.h"    // by path: the plate solver tests include this header too
#include "index_toolkit.h"
#include "indigo_solver.h"

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace engine_test {

using zel_test::exists;
using zel_test::file_size;
using zel_test::read_file;
using zel_test::ScratchDir;
using zel_test::source_dir;
using zel_test::write_text;

// A small but well-formed index file: 8 stars, 3 quads, the given scale in its
// header. Written to path.
inline bool write_small_index(const std::string &path, float scale) {
	SolverStar stars[8] = {};
	for (int i = 0; i < 8; i++) {
		stars[i].ra = 0.01f * i;
		stars[i].dec = 0.005f * i;
	}
	SolverQuad quads[3] = {};
	for (int j = 0; j < 3; j++) {
		quads[j].code = indigo_solver_pack_code(100 * j, 200, 300, -50 * j);
		quads[j].size = 0.01f;
		quads[j].a = &stars[j];
		quads[j].b = &stars[j + 1];
		quads[j].c = &stars[j + 2];
		quads[j].d = &stars[j + 3];
	}
	SolverCatalog catalog;
	if (!indigo_solver_catalog_build(stars, 8, quads, 3, scale, &catalog))
		return false;
	bool ok = indigo_solver_write_index(path.c_str(), &catalog);
	indigo_solver_free_catalog(&catalog);
	return ok;
}

// The index server of this folder on 127.0.0.1, serving root; stopped (SIGTERM,
// then waited for) when the object goes. Its own lifetime bounds it as well.
struct IndexServer {
	pid_t pid = -1;
	int port = 0;
	explicit IndexServer(const std::string &root, int lifetime = 60) {
		int fds[2];
		if (pipe(fds) != 0)
			return;
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
		posix_spawn_file_actions_addclose(&actions, fds[0]);
		std::string script = source_dir() + "/tests/solver_engine/index_server.py";
		std::string life = std::to_string(lifetime);
		const char *argv[] = { "/usr/bin/python3", script.c_str(), root.c_str(), life.c_str(), nullptr };
		if (posix_spawn(&pid, argv[0], &actions, nullptr, (char *const *)argv, environ) != 0)
			pid = -1;
		posix_spawn_file_actions_destroy(&actions);
		close(fds[1]);
		FILE *out = fdopen(fds[0], "r");
		if (out) {
			if (fscanf(out, "%d", &port) != 1)
				port = 0;
			fclose(out);
		}
	}
	~IndexServer() {
		if (pid > 0) {
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
		}
	}
	std::string url(const std::string &mode_and_folder) const {
		return "http://127.0.0.1:" + std::to_string(port) + "/" + mode_and_folder;
	}
};

// A rendered 1.8° x 1.2° field of a synthetic sky and the 1° index of that sky.
struct SolvableField {
	std::vector<uint8_t> fits;
	bool make(const std::string &folder, const std::string &image) {
		SyntheticSkyOptions o;
		o.seed = 5;
		o.count = 20000;
		o.mag_min = 3;
		o.mag_max = 13;
		o.ra = 150;
		o.dec = 40;
		o.radius = 4;
		std::vector<ToolStar> sky = toolkit_synthetic_sky(o);
		std::string error;
		mkdir(folder.c_str(), 0755);
		if (!toolkit_make_index_files(sky, folder.c_str(), { 1.0f }, IndexMakerOptions(), &error))
			return false;
		FieldOptions f;
		f.ra = 150.3;
		f.dec = 40.2;
		f.angle = 20;
		f.scale = 5.4;
		f.width = 1200;
		f.height = 800;
		f.zero_point = 16;
		f.noise = 8;
		f.background = 800;
		std::vector<uint16_t> pixels;
		if (!toolkit_render_field(sky, f, &pixels, &error) || !toolkit_write_fits_image(image.c_str(), pixels, f, &error))
			return false;
		fits = read_file(image);
		return !fits.empty();
	}
};

}

#endif
