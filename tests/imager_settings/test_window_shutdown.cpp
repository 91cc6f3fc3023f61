// Shutdown of the window with work still in flight: pool tasks that read the
// window and post UI updates to it, device writes queued for a server, and
// definitions streaming in (the layer's thread waiting for the GUI thread)
// while the window goes. Under ASan nothing may touch the freed window; the
// time the destructor takes is recorded for the report, not bounded here.
#include "window_test.h"

#include <atomic>
#include <chrono>

#include <QTextEdit>
#include <QThreadPool>
#include <QtConcurrent>

#include "device_write_queue.h"
#include "indigo_test_support.h"
#include "property_cache.h"

namespace {

// A task that reads the window and posts updates to it for a while.
void start_window_readers(ImagerWindow *window, std::atomic<int> *running, int count) {
	for (int i = 0; i < count; i++) {
		running->fetch_add(1);
		QtConcurrent::run([window, running]() {
			char agent[INDIGO_NAME_SIZE];
			for (int n = 0; n < 200; n++) {
				window->get_selected_imager_agent(agent);
				emit window->set_enabled(window->message_log(), n % 2 == 0);
				QThread::usleep(500);
			}
			running->fetch_sub(1);
		});
	}
}

} // namespace

TEST_F(ImagerWindowTest, ShutdownWaitsForPoolTasksThatTouchTheWindow) {
	make_window();
	std::atomic<int> running{ 0 };
	start_window_readers(window.get(), &running, 2 * QThreadPool::globalInstance()->maxThreadCount());
	auto start = std::chrono::steady_clock::now();
	window.reset();
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	RecordProperty("destructor_ms", (int)(seconds * 1000));
	// Every task had ended before the window was freed.
	EXPECT_EQ(running.load(), 0);
	QCoreApplication::processEvents();
}

TEST_F(ImagerWindowTest, ShutdownWhileDefinitionsStreamInAndWritesAreQueued) {
	fake_server server({ "--agents" });
	ASSERT_GT(server.port(), 0);
	std::string services = dir->file("zel_imager.services");
	FILE *file = fopen(services.c_str(), "w");
	ASSERT_NE(file, nullptr);
	fprintf(file, "obs@127.0.0.1:%d, M, 1\n", server.port());
	fclose(file);
	for (int round = 0; round < 3; round++) {
		make_window();
		// The first definitions arrive: the layer's thread now waits on the
		// GUI thread for each one.
		ASSERT_FALSE(server.wait_event({ "\"client\"" }, 60000).empty());
		ASSERT_TRUE(run_events_until([] { return property_cache::get("Server", "DRIVERS") != nullptr; }));
		std::atomic<int> running{ 0 };
		start_window_readers(window.get(), &running, 4);
		for (int i = 0; i < 200; i++) {
			write_values values;
			values.numbers = { (double)(i % 10) };
			ImagerWindow::change_ccd_exposure("Imager Agent", values);
		}
		auto start = std::chrono::steady_clock::now();
		window.reset();
		double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		RecordProperty(("destructor_ms_" + std::to_string(round)).c_str(), (int)(seconds * 1000));
		EXPECT_EQ(running.load(), 0) << round;
		// Nothing of the old window is left to arrive.
		QCoreApplication::processEvents();
		wait_device_writes();
	}
	// The services file survived every shutdown.
	EXPECT_NE(zel_test::read_text_file(services).find("obs@127.0.0.1:"), std::string::npos);
}
