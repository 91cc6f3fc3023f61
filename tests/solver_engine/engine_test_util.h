// Helpers for the engine tests: scratch folders, small index files, the local
// index server and Debian's Python.
#ifndef ZEL_ENGINE_TEST_UTIL_H
#define ZEL_ENGINE_TEST_UTIL_H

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

inline std::string source_dir() {
	const char *dir = getenv("ZEL_SOURCE_DIR");
	return dir && *dir ? dir : ZEL_TEST_SOURCE_DIR;
}

// A folder under /tmp removed with its files when the object goes.
struct ScratchDir {
	std::string path;
	ScratchDir() {
		char name[] = "/tmp/zel_engine_XXXXXX";
		path = mkdtemp(name);
	}
	~ScratchDir() {
		std::string command = "rm -rf '" + path + "'";
		if (system(command.c_str()) != 0)
			fprintf(stderr, "could not remove %s\n", path.c_str());
	}
	std::string file(const std::string &name) const { return path + "/" + name; }
};

inline bool exists(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

inline long long file_size(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

inline std::vector<uint8_t> read_file(const std::string &path) {
	std::vector<uint8_t> bytes;
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return bytes;
	uint8_t buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		bytes.insert(bytes.end(), buf, buf + n);
	fclose(f);
	return bytes;
}

inline void write_text(const std::string &path, const std::string &text) {
	FILE *f = fopen(path.c_str(), "wb");
	if (f) {
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
	}
}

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
