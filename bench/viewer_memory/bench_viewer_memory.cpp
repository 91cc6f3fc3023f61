// Peak memory of opening a 16-bit mono FITS frame, against the file size: in
// the viewer window (what zel_viewer does) and through the file dispatch alone,
// beside the floor of a plain read of the file into one buffer (measured the
// same way) and the memcpy floor of its bytes.
// Each run forks a child that resets its peak resident size
// (/proc/self/clear_refs "5"), opens the file and reports the peak above the
// resident size it had before the open. Counters: file_MB, peak_MB and
// peak_per_file (peak_MB / file_MB); closed_MB, what stays resident above that
// size once the image is closed again (the preview deleted); the time is that
// of the open alone.

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QApplication>

#include "image_dispatch.h"
#include "indigo_base.h"
#include "viewer_config.h"
#include "viewer_window.h"
#include "zel_bench.h"

namespace {

struct frame_size {
	int width, height;
};

const frame_size MP26 = { 6248, 4176 };   // 26 MP sensors (IMX571 class)
const frame_size MP62 = { 9576, 6388 };   // 62 MP sensors (IMX455 class)

// How the child opens the frame.
enum open_way { IN_VIEWER, IN_DISPATCH, PLAIN_READ };

// Bytes of the frame's file: the header block, the data padded to blocks.
uint64_t file_bytes_of(frame_size size) {
	return 2880 + ((uint64_t)size.width * size.height * 2 + 2879) / 2880 * 2880;
}

// Writes a 16-bit mono FITS frame of sky-like noise; returns its path.
std::string write_fits(frame_size size) {
	char path[] = "/tmp/zel_bench_memory_XXXXXX";
	int fd = mkstemp(path);
	if (fd < 0)
		return "";
	std::string header;
	const char *cards[] = { "SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2", nullptr, nullptr,
		"BZERO   =                32768", "END" };
	std::string naxis1 = "NAXIS1  = " + std::to_string(size.width), naxis2 = "NAXIS2  = " + std::to_string(size.height);
	cards[3] = naxis1.c_str();
	cards[4] = naxis2.c_str();
	for (const char *card : cards)
		header += (std::string(card) + std::string(80, ' ')).substr(0, 80);
	header.resize(2880, ' ');
	bool ok = write(fd, header.data(), header.size()) == (ssize_t)header.size();
	std::vector<uint8_t> row((size_t)size.width * 2);
	uint32_t state = 2463534242u;
	for (int y = 0; y < size.height && ok; y++) {
		for (int x = 0; x < size.width; x++) {
			state ^= state << 13;
			state ^= state >> 17;
			state ^= state << 5;
			uint16_t v = (uint16_t)((1000 + (state & 255) + ((state >> 8) % 20000 == 0 ? 30000 : 0)) ^ 0x8000);
			row[2 * x] = (uint8_t)(v >> 8);
			row[2 * x + 1] = (uint8_t)v;
		}
		ok = write(fd, row.data(), row.size()) == (ssize_t)row.size();
	}
	size_t data = (size_t)size.width * size.height * 2, padding = (2880 - data % 2880) % 2880;
	std::vector<uint8_t> zeros(padding);
	ok = ok && write(fd, zeros.data(), padding) == (ssize_t)padding;
	close(fd);
	if (!ok) {
		unlink(path);
		return "";
	}
	return path;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or 0.
uint64_t status_bytes(const char *field) {
	FILE *file = fopen("/proc/self/status", "r");
	if (!file)
		return 0;
	char line[256];
	unsigned long long kb = 0;
	size_t n = strlen(field);
	while (fgets(line, sizeof(line), file))
		if (strncmp(line, field, n) == 0 && line[n] == ':')
			sscanf(line + n + 1, "%llu", &kb);
	fclose(file);
	return kb * 1024;
}

bool reset_peak() {
	int fd = open("/proc/self/clear_refs", O_WRONLY);
	bool ok = fd >= 0 && write(fd, "5", 1) == 1;
	if (fd >= 0)
		close(fd);
	return ok;
}

double now_seconds() {
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct child_report {
	uint64_t peak;       // bytes above the resident size before the open
	uint64_t closed;     // bytes above it after the close
	double seconds;
	int ok;
};

// The floor of any reader: the whole file read into one buffer, then freed.
bool read_whole_file(const std::string &path) {
	int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0)
		return false;
	off_t size = lseek(fd, 0, SEEK_END);
	std::vector<char> buffer(size > 0 ? (size_t)size : 0);
	size_t got = 0;
	for (ssize_t n; got < buffer.size() && (n = pread(fd, buffer.data() + got, buffer.size() - got, (off_t)got)) > 0;)
		got += (size_t)n;
	close(fd);
	return size > 0 && got == buffer.size();
}

// Child: opens path in a viewer window, the dispatch alone or a plain read, and reports.
child_report measure_in_child(const std::string &path, open_way way) {
	child_report report = { 0, 0, 0, 0 };
	setenv("QT_QPA_PLATFORM", "offscreen", 1);
	static int argc = 1;
	static char name[] = "bench_viewer_memory";
	static char *argv[] = { name, nullptr };
	QApplication app(argc, argv);
	viewer_config_defaults(&viewer_config);
	ViewerWindow *viewer = way == IN_VIEWER ? new ViewerWindow(nullptr, "Zel Viewer", "Zel Image Viewer") : nullptr;
	app.processEvents();
	if (!reset_peak())
		return report;
	uint64_t before = status_bytes("VmRSS");
	double start = now_seconds();
	if (viewer) {
		viewer->open_image(QString::fromStdString(path));
		app.processEvents();
		report.ok = viewer->windowTitle().contains(QString::fromStdString(path));
	} else if (way == IN_DISPATCH) {
		void *data;
		size_t size;
		if (indigo_uni_map_file(path.c_str(), &data, &size)) {
			preview_image *preview = create_file_preview((const uint8_t *)data, size, ".fits", make_stretch_config(3, 0, 0));
			report.ok = preview != nullptr;
			delete preview;
			indigo_uni_unmap_file(data, size);
		}
	} else {
		report.ok = read_whole_file(path);
	}
	report.seconds = now_seconds() - start;
	uint64_t peak = status_bytes("VmHWM");
	report.peak = peak > before ? peak - before : 0;
	if (viewer) {
		viewer->on_image_close_act();
		app.processEvents();
	}
	uint64_t after = status_bytes("VmRSS");
	report.closed = after > before ? after - before : 0;
	return report;
}

void open_peak_memory(benchmark::State &state, frame_size size, open_way way) {
	std::string path = write_fits(size);
	if (path.empty()) {
		state.SkipWithError("cannot write the frame");
		return;
	}
	uint64_t file_bytes = file_bytes_of(size);
	child_report report = { 0, 0, 0, 0 };
	for (auto _ : state) {
		int fds[2];
		if (pipe(fds) != 0) {
			state.SkipWithError("pipe");
			break;
		}
		pid_t pid = fork();
		if (pid == 0) {
			close(fds[0]);
			child_report r = measure_in_child(path, way);
			ssize_t written = write(fds[1], &r, sizeof(r));
			_exit(written == (ssize_t)sizeof(r) ? 0 : 1);
		}
		close(fds[1]);
		ssize_t got = pid > 0 ? read(fds[0], &report, sizeof(report)) : -1;
		close(fds[0]);
		int status = 0;
		if (pid > 0)
			waitpid(pid, &status, 0);
		if (got != (ssize_t)sizeof(report) || !report.ok) {
			state.SkipWithError("the child did not open the frame");
			break;
		}
		state.SetIterationTime(report.seconds);
	}
	unlink(path.c_str());
	state.counters["file_MB"] = file_bytes / 1e6;
	state.counters["peak_MB"] = report.peak / 1e6;
	state.counters["peak_per_file"] = (double)report.peak / file_bytes;
	state.counters["closed_MB"] = report.closed / 1e6;
}

} // namespace

BENCHMARK_CAPTURE(open_peak_memory, viewer_26MP_u16, MP26, IN_VIEWER)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_peak_memory, viewer_62MP_u16, MP62, IN_VIEWER)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_peak_memory, dispatch_26MP_u16, MP26, IN_DISPATCH)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_peak_memory, dispatch_62MP_u16, MP62, IN_DISPATCH)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_peak_memory, plain_read_26MP_u16, MP26, PLAIN_READ)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_peak_memory, plain_read_62MP_u16, MP62, PLAIN_READ)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
ZEL_MEMCPY_FLOOR(frame_26MP_u16, file_bytes_of(MP26))->Unit(benchmark::kMillisecond);
ZEL_MEMCPY_FLOOR(frame_62MP_u16, file_bytes_of(MP62))->Unit(benchmark::kMillisecond);
