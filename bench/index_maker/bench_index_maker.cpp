// Index maker benchmark: zel_index_maker makes the seven standard index files
// from seeded synthetic tables of 200,000 and 2,000,000 stars, run as its own
// process so that its peak memory is its own. Run it pinned to the cores to
// measure, e.g. `taskset -c 0,1 bench_index_maker`; the tool uses them all.
// The tables are written on the first run and kept in the build tree.
#include "index_toolkit.h"
#include "zel_bench.h"

#include <chrono>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string data_dir() {
	std::string dir = ZEL_BENCH_DATA_DIR;
	std::string command = "mkdir -p '" + dir + "'";
	if (system(command.c_str()) != 0)
		fprintf(stderr, "cannot create %s\n", dir.c_str());
	return dir;
}

// The seeded whole-sky table of count stars, written once.
std::string table(int count) {
	std::string path = data_dir() + "/sky-" + std::to_string(count) + ".txt";
	if (access(path.c_str(), R_OK) == 0)
		return path;
	SyntheticSkyOptions o;
	o.seed = 38;
	o.count = count;
	std::string error;
	if (!toolkit_write_text_table(path.c_str(), toolkit_synthetic_sky(o), &error))
		fprintf(stderr, "%s\n", error.c_str());
	return path;
}

std::string tool_path() {
	char self[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
	std::string path(self, n > 0 ? (size_t)n : 0);
	return path.substr(0, path.rfind('/') + 1) + "zel_index_maker";
}

// Runs the tool on the table into folder; false when it fails.
bool run_tool(const std::string &table_path, const std::string &folder, rusage *usage) {
	std::string tool = tool_path();
	const char *argv[] = { tool.c_str(), "-o", folder.c_str(), table_path.c_str(), nullptr };
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	pid_t pid;
	int failed = posix_spawn(&pid, tool.c_str(), &actions, nullptr, (char *const *)argv, environ);
	posix_spawn_file_actions_destroy(&actions);
	int status = 0;
	return !failed && wait4(pid, &status, 0, usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double folder_megabytes(const std::string &folder) {
	double bytes = 0;
	for (const SolverStandardIndex &index : indigo_solver_standard_indexes) {
		char path[INDIGO_SOLVER_PATH_SIZE];
		struct stat st;
		if (indigo_solver_index_file_name(path, sizeof(path), folder.c_str(), index.scale) && stat(path, &st) == 0)
			bytes += (double)st.st_size;
	}
	return bytes / 1e6;
}

void remove_files(const std::string &folder) {
	for (const SolverStandardIndex &index : indigo_solver_standard_indexes) {
		char path[INDIGO_SOLVER_PATH_SIZE];
		if (indigo_solver_index_file_name(path, sizeof(path), folder.c_str(), index.scale))
			unlink(path);
	}
	rmdir(folder.c_str());
}

void index_maker_standard_files(benchmark::State &state) {
	int count = (int)state.range(0);
	std::string path = table(count), folder = data_dir() + "/out-" + std::to_string(count);
	double peak = 0, cpu = 0, megabytes = 0;
	for (auto _ : state) {
		remove_files(folder);
		mkdir(folder.c_str(), 0755);
		rusage usage = {};
		auto start = std::chrono::steady_clock::now();
		bool ok = run_tool(path, folder, &usage);
		state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		if (!ok) {
			state.SkipWithError("zel_index_maker failed");
			break;
		}
		peak = std::max(peak, usage.ru_maxrss / 1024.0);
		cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
		megabytes = folder_megabytes(folder);
	}
	remove_files(folder);
	state.counters["stars"] = count;
	state.counters["cores"] = toolkit_usable_cores();
	state.counters["peak_MB"] = peak;
	state.counters["cpu_s"] = cpu;
	state.counters["files_MB"] = megabytes;
}

}

BENCHMARK(index_maker_standard_files)->Arg(200000)->Arg(2000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
ZEL_MEMCPY_FLOOR(index_maker_table_2M, (size_t)2000000 * sizeof(ToolStar));
