// Imager shell benchmarks: time from building the main window to its first
// paint, and the longest stall of the GUI thread while three servers of 600
// properties each (5 items) are enumerated and dispatched into the window.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "imager_config.h"
#include "imager_window.h"
#include "indigo_client.h"
#include "property_cache.h"

// CPU time of the calling thread, in milliseconds.
static double thread_cpu_ms() {
	struct timespec t;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Ticks of a zero-interval timer on the GUI thread: the longest wall-clock gap
// between two ticks (what a user feels) and the longest GUI-thread CPU time
// between two ticks (the work done there, without the machine's scheduling).
struct stall_meter {
	QElapsedTimer since_tick;
	double cpu_at_tick = 0;
	double longest = 0, longest_busy = 0;
	// Context switches of the GUI thread within the longest gap: voluntary
	// (it waited) and involuntary (the system ran something else).
	long waits_at_tick = 0, preempts_at_tick = 0, longest_waits = 0, longest_preempts = 0;
	QTimer ticker;
	stall_meter() {
		ticker.setInterval(0);
		QObject::connect(&ticker, &QTimer::timeout, [this]() {
			double cpu = thread_cpu_ms();
			struct rusage usage;
			getrusage(RUSAGE_THREAD, &usage);
			double gap = (double)since_tick.nsecsElapsed() / 1e6;
			if (gap > longest) {
				longest = gap;
				longest_waits = usage.ru_nvcsw - waits_at_tick;
				longest_preempts = usage.ru_nivcsw - preempts_at_tick;
			}
			waits_at_tick = usage.ru_nvcsw;
			preempts_at_tick = usage.ru_nivcsw;
			longest_busy = std::max(longest_busy, cpu - cpu_at_tick);
			since_tick.restart();
			cpu_at_tick = cpu;
		});
	}
	void start() {
		struct rusage usage;
		getrusage(RUSAGE_THREAD, &usage);
		waits_at_tick = usage.ru_nvcsw;
		preempts_at_tick = usage.ru_nivcsw;
		since_tick.start();
		cpu_at_tick = thread_cpu_ms();
		ticker.start();
	}
};

static QApplication *application() {
	static int argc = 1;
	static char arg0[] = "bench_imager_shell";
	static char *argv[] = { arg0, nullptr };
	static QApplication *app = nullptr;
	if (!app) {
		setenv("QT_QPA_PLATFORM", "offscreen", 0);
		app = new QApplication(argc, argv);
		static char folder[] = "/tmp/zel_bench_imager_XXXXXX";
		snprintf(config_folder, sizeof(config_folder), "%s", mkdtemp(folder));
		indigo_set_log_level(INDIGO_LOG_ERROR);
	}
	return app;
}

// Catches the first paint of the window or any of its widgets.
class FirstPaint : public QObject {
public:
	bool painted = false;
	bool eventFilter(QObject *, QEvent *event) override {
		if (event->type() == QEvent::Paint)
			painted = true;
		return false;
	}
};

static void BM_MainWindowFirstPaint(benchmark::State &state) {
	application();
	imager_config_defaults(&conf);
	FirstPaint filter;
	for (auto _ : state) {
		filter.painted = false;
		qApp->installEventFilter(&filter);
		ImagerWindow *window = new ImagerWindow;
		window->show();
		while (!filter.painted)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
		qApp->removeEventFilter(&filter);
		state.PauseTiming();
		delete window;
		QCoreApplication::processEvents();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_MainWindowFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- three servers ----------------------------------------------------------------

struct fake_server {
	pid_t pid = -1;
	int in = -1;
	int port = 0;
};

// A script defining count number vectors of 5 items on device.
static std::string write_script(const char *device, int count) {
	char path[] = "/tmp/zel_bench_script_XXXXXX";
	int fd = mkstemp(path);
	FILE *f = fdopen(fd, "w");
	for (int i = 0; i < count; i++) {
		fprintf(f, "{\"cmd\": \"define\", \"xml\": \"<defNumberVector device='%s' name='PROP_%04d' group='G' label='P' state='Ok' perm='rw'>", device, i);
		for (int k = 0; k < 5; k++)
			fprintf(f, "<defNumber name='ITEM_%d' label='I' format='%%g' min='0' max='100' step='1'>%d</defNumber>", k, k);
		fprintf(f, "</defNumberVector>\"}\n");
	}
	fclose(f);
	return path;
}

static fake_server start_server(const std::string &script) {
	fake_server s;
	int to_child[2], from_child[2];
	if (pipe(to_child) || pipe(from_child))
		return s;
	s.pid = fork();
	if (s.pid == 0) {
		dup2(to_child[0], 0);
		dup2(from_child[1], 1);
		close(to_child[1]);
		close(from_child[0]);
		std::string server = std::string(ZEL_SOURCE_DIR) + "/tests/fake_indigo/fake_indigo_server.py";
		execl("/usr/bin/python3", "python3", server.c_str(), "--script", script.c_str(), (char *)nullptr);
		_exit(127);
	}
	close(to_child[0]);
	close(from_child[1]);
	s.in = to_child[1];
	FILE *out = fdopen(from_child[0], "r");
	char line[512];
	while (fgets(line, sizeof(line), out)) {
		const char *p = strstr(line, "\"port\": ");
		if (strstr(line, "listening") && p) {
			s.port = atoi(p + 8);
			break;
		}
	}
	// The rest of its output is not needed: drain it so it never blocks.
	std::thread([out]() {
		char buffer[4096];
		while (fread(buffer, 1, sizeof(buffer), out) > 0) {
		}
		fclose(out);
	}).detach();
	return s;
}

static void stop_server(fake_server &s) {
	if (s.pid > 0) {
		kill(s.pid, SIGTERM);
		waitpid(s.pid, nullptr, 0);
	}
	if (s.in >= 0)
		close(s.in);
}

static void BM_GuiStallWhileThreeServersEnumerate(benchmark::State &state) {
	application();
	imager_config_defaults(&conf);
	const int count = 600;
	const char *devices[3] = { "Imager Agent", "Guider Agent", "Mount Agent" };
	std::vector<std::string> scripts;
	for (const char *d : devices)
		scripts.push_back(write_script(d, count));
	ImagerWindow *window = new ImagerWindow;
	// Agent selectors as the tabs make them: every definition runs the
	// dispatch's registration, selection scan and row lookup.
	for (int k = 0; k < SELECTED_AGENT_KINDS; k++)
		window->track_agent_combo((selected_agent_kind)k, new QComboBox(window));
	window->show();
	double worst = 0, worst_busy = 0;
	for (auto _ : state) {
		state.PauseTiming();
		fake_server servers[3];
		for (int i = 0; i < 3; i++)
			servers[i] = start_server(scripts[i]);
		indigo_server_entry *entries[3] = {};
		state.ResumeTiming();
		// The connect calls themselves are the layer's, not the window's: the
		// meter starts after them.
		for (int i = 0; i < 3; i++) {
			char name[64];
			snprintf(name, sizeof(name), "bench %d", i);
			indigo_connect_server(name, "127.0.0.1", servers[i].port, &entries[i], nullptr);
		}
		stall_meter meter;
		meter.start();
		while (property_cache::keys().size() < 3 * count)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
		meter.ticker.stop();
		state.PauseTiming();
		if (meter.longest > worst) {
			worst = meter.longest;
			state.counters["worst_gap_waits"] = meter.longest_waits;
			state.counters["worst_gap_preempts"] = meter.longest_preempts;
		}
		worst_busy = std::max(worst_busy, meter.longest_busy);
		for (auto *e : entries)
			indigo_disconnect_server(e);
		while (!property_cache::keys().isEmpty())
			QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
		for (auto &s : servers)
			stop_server(s);
		state.ResumeTiming();
	}
	state.counters["worst_stall_ms"] = worst;
	state.counters["worst_busy_ms"] = worst_busy;
	delete window;
	for (auto &s : scripts)
		unlink(s.c_str());
}
// The same measure with the window idle for a second: the machine's own
// scheduling noise, to read the figure above against.
static void BM_GuiStallIdle(benchmark::State &state) {
	application();
	imager_config_defaults(&conf);
	ImagerWindow *window = new ImagerWindow;
	window->show();
	double worst = 0;
	double worst_busy = 0;
	for (auto _ : state) {
		QElapsedTimer run;
		stall_meter meter;
		run.start();
		meter.start();
		while (run.elapsed() < 1000)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
		meter.ticker.stop();
		if (meter.longest > worst) {
			worst = meter.longest;
			state.counters["worst_gap_waits"] = meter.longest_waits;
			state.counters["worst_gap_preempts"] = meter.longest_preempts;
		}
		worst_busy = std::max(worst_busy, meter.longest_busy);
	}
	state.counters["worst_busy_ms"] = worst_busy;
	state.counters["worst_stall_ms"] = worst;
	delete window;
}
BENCHMARK(BM_GuiStallIdle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK(BM_GuiStallWhileThreeServersEnumerate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
