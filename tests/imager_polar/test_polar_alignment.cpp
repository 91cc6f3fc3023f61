// Solver-assisted pointing and polar alignment on the simulated observatory:
// precise goto's requests in order and where the mount ends, a right click
// on the solved frame that fills the target or slews, "Process failed"
// from a solver that never goes busy, polar alignment measuring the mount's
// known polar error with start, restart (asked first) and stop, settings in
// the order typed, Stop past a trigger that holds the lock, and the right
// click's messages.
#include "../imager_shell/window_test.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <future>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

#include "image_preview.h"
#include "imageviewer.h"
#include "indigo_base.h"
#include "indigo_test_support.h"
#include "polar_alignment_widget.h"
#include "property_cache.h"
#include "viewer_clicks.h"
#include "window_sync.h"

// The synthetic patch the observatory's index files cover (hours, degrees).
static const double PATCH_RA = 5.5881, PATCH_DEC = -5.3911;
static const double BINNED_SCALE = 2 * 206.265 * 3.76 / 300.0;   // arc-seconds per binned pixel

static bool wait_events(const std::function<bool()> &done, int seconds) {
	QElapsedTimer safety;
	safety.start();
	while (!done() && safety.elapsed() < seconds * 1000LL)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
	return done();
}

static double separation_arcsec(double ra1_h, double dec1, double ra2_h, double dec2) {
	double d = M_PI / 180, a = dec1 * d, b = dec2 * d, c = (ra1_h - ra2_h) * 15 * d;
	double x = sin(a) * sin(b) + cos(a) * cos(b) * cos(c);
	return acos(std::min(1.0, std::max(-1.0, x))) / d * 3600;
}

static std::string received(const char *name) {
	return std::string("\"name\": \"") + name + "\"";
}

static double cached_number(const char *device, const char *property, const char *item) {
	property_copy p = property_cache::copy(device, property);
	for (int i = 0; p && i < p->count; i++)
		if (strcmp(p->items[i].name, item) == 0)
			return p->items[i].number.value;
	return NAN;
}

static int cached_state(const char *device, const char *property) {
	property_copy p = property_cache::copy(device, property);
	return p ? p->state : -1;
}

// Answers the next modal box with the button, keeps its text.
struct box_answer {
	QTimer timer;
	QString text;
	explicit box_answer(QMessageBox::StandardButton button) {
		QObject::connect(&timer, &QTimer::timeout, [this, button]() {
			if (QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
				text = box->windowTitle() + "|" + box->text() + "|" + (box->defaultButton() == box->button(QMessageBox::No) ? "No" : "other");
				box->button(button)->click();
			}
		});
		timer.start(20);
	}
};

class PolarAlignmentTest : public ImagerWindowTest {
protected:
	void SetUp() override {
		ImagerWindowTest::SetUp();
		indigo_use_host_suffix = false;
		conf.use_host_suffix = 0;
	}
	void TearDown() override {
		ImagerWindowTest::TearDown();
		server.reset();
	}
	// The window on one observatory with binned frames; both image sources
	// offer the Imager Agent.
	void start(std::vector<std::string> options) {
		std::vector<std::string> args = { "--agents", "--time-factor", "100", "--drift", "0,0" };
		args.insert(args.end(), options.begin(), options.end());
		make_window();
		server.reset(new fake_server(args));
		ASSERT_GT(server->port(), 0);
		indigo_server_entry *entry = nullptr;
		ASSERT_EQ(indigo_connect_server("observatory", "127.0.0.1", server->port(), &entry, nullptr), INDIGO_OK);
		const ImagerWindow::solver_peer_widgets &peers = window->solver_peers();
		ASSERT_TRUE(wait_events([&] { return peers.pointing_source->findText("Imager Agent") >= 0 && peers.polar_source->findText("Imager Agent") >= 0 &&
			                            peers.pointing_exposure->isEnabled() && window->polar_page().exposure->isEnabled() &&
			                            property_cache::get("Imager Agent", "CCD_BIN"); }, 60));
		const char *names[] = { "HORIZONTAL", "VERTICAL" };
		const double two[] = { 2, 2 };
		indigo_change_number_property(nullptr, "Imager Agent", "CCD_BIN", 2, names, two);
		ASSERT_TRUE(wait_events([] { return cached_number("Imager Agent", "CCD_BIN", "HORIZONTAL") == 2; }, 30));
	}
	std::string log_text() { return window->message_log()->toPlainText().toStdString(); }
	// The agent's process ran and is over again.
	bool wait_process_over(int seconds) {
		bool seen_busy = false;
		return wait_events([&] {
			int state = cached_state("Astrometry Agent", "AGENT_START_PROCESS");
			seen_busy |= state == INDIGO_BUSY_STATE;
			return seen_busy && state != INDIGO_BUSY_STATE;
		}, seconds);
	}
	std::vector<std::string> received_since(size_t mark, const char *name) {
		std::vector<std::string> found;
		std::vector<std::string> events = server->events();
		for (size_t i = mark; i < events.size(); i++)
			if (events[i].find("\"received\"") != std::string::npos && events[i].find(received(name)) != std::string::npos)
				found.push_back(events[i]);
		return found;
	}
	void expect_no_observatory_error() {
		EXPECT_TRUE(server->wait_event({ "\"event\": \"error\"" }, 0).empty()) << server->wait_event({ "\"event\": \"error\"" }, 0);
	}
	std::unique_ptr<fake_server> server;
};

// The mount believes it is 0.36° off where it points; precise goto sends the
// relations, the exposure, the target and PRECISE_GOTO in that order, and a
// solve afterwards finds the telescope on the target.
TEST_F(PolarAlignmentTest, PreciseGotoSendsInOrderAndEndsOnTheTarget) {
	start({ "--field", "5.5881,-5.3911" });
	{
		const char *names[] = { "RA", "DEC" };
		const double believed[] = { PATCH_RA + 0.02, PATCH_DEC - 0.2 };
		indigo_change_number_property(nullptr, "Mount Agent", "AGENT_MOUNT_EQUATORIAL_COORDINATES", 2, names, believed);
		indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_START_PROCESS", "SYNC", true);
		ASSERT_TRUE(wait_events([] { return fabs(cached_number("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", "RA") - (PATCH_RA + 0.02)) < 1e-4; }, 30));
	}
	const ImagerWindow::solver_peer_widgets &peers = window->solver_peers();
	const double target_ra = PATCH_RA - 0.01, target_dec = PATCH_DEC + 0.15;
	window->set_mount_target(target_ra, target_dec);
	peers.pointing_source->setCurrentText("Imager Agent");
	peers.pointing_exposure->setValue(1);
	size_t mark = server->event_count();
	peers.precise_goto->click();
	ASSERT_TRUE(wait_process_over(600)) << log_text();
	EXPECT_EQ(cached_state("Astrometry Agent", "AGENT_START_PROCESS"), INDIGO_OK_STATE) << log_text();
	std::string mount = server->wait_event({ "\"received\"", received("FILTER_RELATED_AGENT_LIST"), "\"Mount Agent\", \"On\"" }, 60000, mark);
	std::string camera = server->wait_event({ "\"received\"", received("FILTER_RELATED_AGENT_LIST"), "\"Imager Agent\", \"On\"" }, 60000, mark);
	std::string exposure = server->wait_event({ "\"received\"", received("AGENT_PLATESOLVER_EXPOSURE"), "\"EXPOSURE\", \"1" }, 60000, mark);
	std::string settings = server->wait_event({ "\"received\"", received("AGENT_PLATESOLVER_GOTO_SETTINGS") }, 60000, mark);
	std::string process = server->wait_event({ "\"received\"", received("AGENT_START_PROCESS"), "\"PRECISE_GOTO\", \"On\"" }, 60000, mark);
	std::vector<std::string> events = server->events();
	auto at = [&](const std::string &line) { return line.empty() ? (long)events.size() : (long)(std::find(events.begin(), events.end(), line) - events.begin()); };
	EXPECT_LT(at(mount), at(camera));
	EXPECT_LT(at(camera), at(exposure));
	EXPECT_LT(at(exposure), at(settings));
	EXPECT_LT(at(settings), at(process));
	// The target as typed (0.1 s and 0.1" of the inputs).
	double sent_ra = NAN, sent_dec = NAN;
	std::string items = json_field(settings, "xml");
	size_t ra_at = items.find("name='RA'"), dec_at = items.find("name='DEC'");
	ASSERT_NE(ra_at, std::string::npos) << items;
	ASSERT_NE(dec_at, std::string::npos) << items;
	sent_ra = atof(items.c_str() + items.find('>', ra_at) + 1);
	sent_dec = atof(items.c_str() + items.find('>', dec_at) + 1);
	EXPECT_LT(separation_arcsec(sent_ra, sent_dec, target_ra, target_dec), 1.6) << items;
	// The frame the process solved carries its solution in the imager viewer.
	EXPECT_TRUE(wait_events([&] {
		preview_image *shown = window->imager_viewer()->currentImage();
		return shown && fabs(shown->m_wcs.scale * 3600 - BINNED_SCALE) < BINNED_SCALE * 0.01;
	}, 60)) << "solution on the solved frame";
	// Where the telescope points now: solved from a new frame.
	const ImagerWindow::solver_tab_widgets &w = window->solver_widgets();
	w.source->setCurrentText("Imager Agent");
	w.solve->click();
	ASSERT_TRUE(wait_process_over(600)) << log_text();
	double ra = cached_number("Astrometry Agent", "AGENT_PLATESOLVER_WCS", "RA"), dec = cached_number("Astrometry Agent", "AGENT_PLATESOLVER_WCS", "DEC");
	EXPECT_LT(separation_arcsec(ra, dec, target_ra, target_dec), 3 * BINNED_SCALE) << ra << " " << dec;

	// A right click on the solved frame's centre, on the Telescope tab: the
	// target inputs take the telescope's position and the log says to push
	// Goto; with Ctrl the mount slews there at once.
	window->tools_tabbar()->setCurrentIndex(4);
	window->show();
	ImageViewer *viewer = window->imager_viewer();
	ASSERT_TRUE(wait_events([&] { return viewer->currentImage() && viewer->currentImage()->m_wcs.scale != 0; }, 60));
	preview_wcs solved = viewer->currentImage()->m_wcs;
	int width = viewer->currentImage()->width(), height = viewer->currentImage()->height();
	ASSERT_EQ(width % 2 + height % 2, 0) << "the centre is a pixel";
	std::string ra_text = indigo_dtos(solved.telescope_ra / 15, "%d:%02d:%04.1f"), dec_text = indigo_dtos(solved.telescope_dec, "%d:%02d:%04.1f");
	std::string message = std::string("Push Goto to center telescope α = ") + indigo_dtos(solved.telescope_ra / 15, "%dh %02d' %04.1f\"");
	QLineEdit *ra_input = window->findChild<QLineEdit *>("mount_ra_input"), *dec_input = window->findChild<QLineEdit *>("mount_dec_input");
	ASSERT_TRUE(ra_input && dec_input);
	mark = server->event_count();
	ASSERT_TRUE(right_click_image(viewer, width / 2, height / 2));
	EXPECT_EQ(ra_input->text().toStdString(), ra_text);
	EXPECT_EQ(dec_input->text().toStdString(), dec_text);
	EXPECT_NE(log_text().find(message), std::string::npos) << log_text();
	flush_window_writes(*server, "Mount Agent", "plain right click");
	EXPECT_TRUE(received_since(mark, "AGENT_MOUNT_EQUATORIAL_COORDINATES").empty());
	ASSERT_TRUE(right_click_image(viewer, width / 2, height / 2, Qt::ControlModifier));
	EXPECT_NE(log_text().find("Centering telescope α = "), std::string::npos) << log_text();
	EXPECT_FALSE(server->wait_event({ "\"received\"", received("AGENT_MOUNT_EQUATORIAL_COORDINATES") }, 30000, mark).empty());
	EXPECT_FALSE(server->wait_event({ "\"received\"", received("AGENT_START_PROCESS"), "\"SLEW\", \"On\"" }, 30000, mark).empty());
	expect_no_observatory_error();
}

// An agent that takes the start but never turns busy: after the 40 polls both
// status labels show the failure and the log says so; a missing source sends nothing.
TEST_F(PolarAlignmentTest, ProcessFailedFromAnAgentThatNeverGoesBusy) {
	start({ "--solver-never-busy" });
	const ImagerWindow::solver_peer_widgets &peers = window->solver_peers();
	// The wait itself, through its future: over only after 40 polls.
	QElapsedTimer elapsed;
	elapsed.start();
	std::future<void> waited = std::async(std::launch::async, [this]() { window->update_solver_widgets_at_start("Imager Agent", "Astrometry Agent"); });
	ASSERT_TRUE(wait_events([&] { return waited.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120));
	EXPECT_GE(elapsed.elapsed(), 3900);
	QCoreApplication::processEvents();
	EXPECT_EQ(peers.status->text(), "<img src=\":resource/led-red.png\"> Process failed");
	EXPECT_EQ(window->solver_widgets().status->text(), "<img src=\":resource/led-red.png\"> Process failed");
	EXPECT_EQ(window->message_log()->toPlainText().count("Process failed to start"), 1) << log_text();

	// Through the button: the start goes out, the agent stays idle, the same end.
	window->set_mount_target(PATCH_RA, PATCH_DEC);
	peers.pointing_source->setCurrentText("Imager Agent");
	size_t mark = server->event_count();
	peers.precise_goto->click();
	EXPECT_EQ(peers.status->text(), "<img src=\":resource/led-red.png\"> Process failed") << "unchanged until the task runs";
	ASSERT_TRUE(wait_events([&] { return window->message_log()->toPlainText().count("Process failed to start") == 2; }, 120)) << log_text();
	EXPECT_FALSE(server->wait_event({ "\"received\"", received("AGENT_START_PROCESS"), "PRECISE_GOTO" }, 60000, mark).empty());
	EXPECT_EQ(peers.status->text(), "<img src=\":resource/led-red.png\"> Process failed");

	// "None" as the source: nothing is sent, nothing shown.
	peers.polar_source->setCurrentText("None");
	mark = server->event_count();
	window->polar_page().status->setText("unchanged");
	peers.pa_start->setEnabled(true);
	peers.pa_start->click();
	window->trigger_polar_alignment(true);
	flush_window_writes(*server, "Astrometry Agent", "no source");
	EXPECT_TRUE(received_since(mark, "AGENT_START_PROCESS").empty());
	EXPECT_TRUE(received_since(mark, "FILTER_RELATED_AGENT_LIST").empty());
	EXPECT_EQ(window->polar_page().status->text(), "unchanged");
}

// A process that turns busy and ends while the wait looks away (a quick solve
// on a busy machine) has started: its result stays on both status labels and
// nothing logs a failure to start.
TEST_F(PolarAlignmentTest, AProcessThatEndedBetweenTwoLooksIsNoFailure) {
	start({ "--solver-never-busy" });
	const ImagerWindow::solver_peer_widgets &peers = window->solver_peers();
	std::future<void> waited = std::async(std::launch::async, [this]() { window->update_solver_widgets_at_start("Imager Agent", "Astrometry Agent"); });
	ASSERT_TRUE(wait_events([&] { return peers.status->text().endsWith("Starting process"); }, 30));
	const char *states[] = { "Busy", "Ok" };
	for (const char *state : states)
		server->command(std::string("{\"cmd\": \"set\", \"xml\": \"<setNumberVector device='Astrometry Agent' name='AGENT_PLATESOLVER_WCS' state='") + state +
			"'><oneNumber name='STATE'>0</oneNumber><oneNumber name='SCALE'>0.0007</oneNumber></setNumberVector>\"}");
	ASSERT_TRUE(wait_events([&] { return waited.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120));
	ASSERT_TRUE(window_handled_server(window.get(), *server, "after Ok"));
	EXPECT_EQ(peers.status->text().toStdString(), "<img src=\":resource/led-green.png\"> Solved");
	EXPECT_EQ(window->solver_widgets().status->text().toStdString(), "<img src=\":resource/led-green.png\"> Solved");
	EXPECT_FALSE(log_text().find("Process failed to start") != std::string::npos) << log_text();
}

// The mount's polar axis is 20' high and 35' west of the pole: the agent
// measures it, the page and the overlay show it; Start again asks first (No
// keeps it running, Yes restarts it); Stop ends it.
TEST_F(PolarAlignmentTest, StartRestartWithConfirmationAndStop) {
	start({ "--field", "5.6548,-5.3911", "--polar-error", "20,-35" });
	const ImagerWindow::solver_peer_widgets &peers = window->solver_peers();
	const ImagerWindow::polar_page_widgets &pa = window->polar_page();
	conf.require_confirmation = 1;
	ASSERT_TRUE(wait_events([&] { return pa.ha_move->isEnabled() && pa.ha_move->maximum() >= 45; }, 30));
	pa.ha_move->setValue(1);
	ASSERT_TRUE(wait_events([] { return cached_number("Astrometry Agent", "AGENT_PLATESOLVER_PA_SETTINGS", "HA_MOVE") == 1; }, 30));
	peers.polar_source->setCurrentText("Imager Agent");
	EXPECT_TRUE(pa.stop->isEnabled()) << "the agent defines its state";
	// Overlay over the imager viewer while "Polar align" is shown.
	window->tools_tabbar()->setCurrentIndex(4);
	QTabWidget *pages = window->findChild<QTabWidget *>("telescope_pages");
	ASSERT_NE(pages, nullptr);
	pages->setCurrentIndex(pages->count() - 1);
	PolarAlignmentWidget *overlay = window->polar_overlay();
	ASSERT_NE(overlay, nullptr);
	EXPECT_EQ(overlay->parentWidget(), window->imager_viewer());
	EXPECT_FALSE(overlay->isHidden());
	EXPECT_EQ(overlay->size(), QSize(380, 240));
	EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
	pages->setCurrentIndex(0);
	EXPECT_TRUE(overlay->isHidden());
	pages->setCurrentIndex(pages->count() - 1);

	size_t mark = server->event_count();
	{
		box_answer never(QMessageBox::No);   // STATE 0: no question
		peers.pa_start->click();
		EXPECT_TRUE(never.text.isEmpty()) << never.text.toStdString();
	}
	ASSERT_FALSE(server->wait_event({ "\"received\"", received("AGENT_START_PROCESS"), "\"CALCULATE_PA_ERROR\", \"On\"" }, 30000, mark).empty());
	ASSERT_TRUE(wait_events([&] { return pa.status->text().endsWith("In progress"); }, 600)) << pa.status->text().toStdString() << log_text();
	EXPECT_TRUE(pa.status->text().contains("led-orange"));
	EXPECT_EQ(pa.total_error->text(), "N/A") << "busy";
	EXPECT_TRUE(overlay->error_valid());
	EXPECT_NEAR(overlay->altitude_error(), 20, 2);
	EXPECT_NEAR(overlay->azimuth_error(), -35, 2);
	EXPECT_EQ(overlay->scale_index(), 1) << "40.3' on the 60' scale";
	EXPECT_EQ(overlay->marker_color(), QColor(Qt::red));
	EXPECT_NEAR(cached_number("Astrometry Agent", "AGENT_PLATESOLVER_PA_STATE", "ALT_POLAR_ERROR") * 60, 20, 2);
	EXPECT_FALSE(peers.pa_start->isEnabled()) << "disabled while the state is busy";

	// Restart: asked, No keeps the run going and sends nothing.
	peers.pa_start->setEnabled(true);
	mark = server->event_count();
	{
		box_answer no(QMessageBox::No);
		peers.pa_start->click();
		EXPECT_EQ(no.text.toStdString(), "Polar alignment|Restart running polar alignment process?|No");
	}
	flush_window_writes(*server, "Astrometry Agent", "restart refused");
	EXPECT_TRUE(received_since(mark, "AGENT_START_PROCESS").empty());
	{
		box_answer yes(QMessageBox::Yes);
		peers.pa_start->click();
		EXPECT_FALSE(yes.text.isEmpty());
	}
	ASSERT_FALSE(server->wait_event({ "\"received\"", received("AGENT_START_PROCESS"), "\"CALCULATE_PA_ERROR\", \"On\"" }, 30000, mark).empty());
	ASSERT_TRUE(wait_events([&] { return cached_number("Astrometry Agent", "AGENT_PLATESOLVER_PA_STATE", "STATE") < 6; }, 120)) << "measuring again";
	ASSERT_TRUE(wait_events([&] { return pa.status->text().endsWith("In progress"); }, 600)) << pa.status->text().toStdString();
	EXPECT_NEAR(overlay->altitude_error(), 20, 2);
	EXPECT_NEAR(overlay->azimuth_error(), -35, 2);

	// Stop: the agent ends the run, the page is idle again.
	mark = server->event_count();
	pa.stop->click();
	ASSERT_FALSE(server->wait_event({ "\"received\"", received("AGENT_PLATESOLVER_ABORT") }, 30000, mark).empty());
	ASSERT_TRUE(wait_events([&] { return cached_state("Astrometry Agent", "AGENT_PLATESOLVER_PA_STATE") != INDIGO_BUSY_STATE &&
		                            pa.status->text().endsWith("Idle"); }, 120)) << pa.status->text().toStdString();
	EXPECT_TRUE(peers.pa_start->isEnabled());
	EXPECT_EQ(pa.total_error->text(), "N/A");
	EXPECT_FALSE(overlay->error_valid());
	// With nothing running Start goes without asking.
	mark = server->event_count();
	{
		box_answer never(QMessageBox::No);
		window->trigger_polar_alignment(false);
		EXPECT_TRUE(never.text.isEmpty());
	}
	EXPECT_FALSE(server->wait_event({ "\"received\"", received("AGENT_START_PROCESS"), "\"CALCULATE_PA_ERROR\", \"On\"" }, 30000, mark).empty());
	pa.stop->click();
	expect_no_observatory_error();

	const char *shot = getenv("ZEL_SCREENSHOT_DIR");
	if (shot) {
		window->resize(1400, 900);
		window->show();
		wait_events([] { return false; }, 2);
		window->set_polar_error(-2.0, 3.6);
		window->set_polar_error_valid(true);
		window->set_polar_accuracy_warning(true);
		window->show_polar_alignment_overlay(true);
		wait_events([] { return false; }, 1);
		window->grab().save(QString::fromUtf8(shot) + "/polar_overlay.png");
		overlay->grab().save(QString::fromUtf8(shot) + "/polar_view.png");
	}
}

// Settings leave in the order typed (the agent ends with the last); Stop
// reaches the agent while a trigger holds the window lock; the right click on
// a solved image fills the target and slews only with Ctrl.
TEST_F(PolarAlignmentTest, SettingsInOrderStopPastTheLockAndRightClick) {
	start({});
	const ImagerWindow::solver_peer_widgets &peers = window->solver_peers();
	const ImagerWindow::polar_page_widgets &pa = window->polar_page();
	ASSERT_TRUE(wait_events([&] { return pa.ha_move->isEnabled() && pa.ha_move->maximum() >= 45; }, 30));
	size_t mark = server->event_count();
	for (int move = 1; move <= 30; move++)
		pa.ha_move->setValue(move);
	pa.refraction->click();
	ASSERT_TRUE(wait_events([] { return cached_number("Astrometry Agent", "AGENT_PLATESOLVER_PA_SETTINGS", "COMPENSATE_REFRACTION") == 1; }, 30));
	EXPECT_EQ(cached_number("Astrometry Agent", "AGENT_PLATESOLVER_PA_SETTINGS", "HA_MOVE"), 30);
	// The server's log comes on its own pipe and may lag behind its answers:
	// the last send (the only one with the refraction on) is read first.
	ASSERT_FALSE(server->wait_event({ "\"received\"", received("AGENT_PLATESOLVER_PA_SETTINGS"), "[\"COMPENSATE_REFRACTION\", \"1\"]" }, 30000, mark).empty());
	std::vector<int> sent;
	for (const std::string &e : received_since(mark, "AGENT_PLATESOLVER_PA_SETTINGS")) {
		std::string xml = json_field(e, "xml");
		size_t at = xml.find("name='HA_MOVE'");
		ASSERT_NE(at, std::string::npos) << xml;
		EXPECT_LT(xml.find("name='EXPOSURE'"), at) << "the whole property, in order";
		EXPECT_GT(xml.find("name='COMPENSATE_REFRACTION'"), at);
		sent.push_back(atoi(xml.c_str() + xml.find('>', at) + 1));
	}
	std::vector<int> typed;
	for (int move = 1; move <= 30; move++)
		typed.push_back(move);
	typed.push_back(30);   // the refraction click sends the whole property again
	EXPECT_EQ(sent, typed);

	// Stop while a trigger waits for the lock.
	peers.polar_source->setCurrentText("Imager Agent");
	mark = server->event_count();
	{
		QMutexLocker held(&window->window_mutex());
		peers.pa_start->setEnabled(true);
		peers.pa_start->click();
		pa.stop->click();
		EXPECT_FALSE(server->wait_event({ "\"received\"", received("AGENT_PLATESOLVER_ABORT") }, 30000, mark).empty());
		EXPECT_TRUE(received_since(mark, "AGENT_START_PROCESS").empty()) << "the trigger still waits";
	}
	EXPECT_FALSE(server->wait_event({ "\"received\"", received("AGENT_START_PROCESS"), "CALCULATE_PA_ERROR" }, 30000, mark).empty());
	pa.stop->click();

	// Right click: both inputs filled; the log line; a slew only with Ctrl.
	QLineEdit *ra_input = window->findChild<QLineEdit *>("mount_ra_input"), *dec_input = window->findChild<QLineEdit *>("mount_dec_input");
	ASSERT_NE(ra_input, nullptr);
	mark = server->event_count();
	window->on_image_right_click_ra_dec(84.0, -5.5, 84.3, -5.25, Qt::NoModifier);
	EXPECT_EQ(ra_input->text(), "5:37:12.0");
	EXPECT_EQ(dec_input->text(), "-5:15:00.0");
	EXPECT_NE(log_text().find("Push Goto to center telescope α = 5h 37' 12.0\", δ = -5° 15' 00.0\" (solved α = 5h 36' 00.0\", δ = -5° 30' 00.0\")"),
		std::string::npos) << log_text();
	flush_window_writes(*server, "Mount Agent", "right click");
	EXPECT_TRUE(received_since(mark, "AGENT_MOUNT_EQUATORIAL_COORDINATES").empty());
	window->on_image_right_click_ra_dec(84.0, -5.5, 84.6, -5.0, Qt::ControlModifier);
	EXPECT_EQ(ra_input->text(), "5:38:24.0");
	EXPECT_NE(log_text().find("Centering telescope α = 5h 38' 24.0\", δ = -5° 00' 00.0\""), std::string::npos) << log_text();
	EXPECT_FALSE(server->wait_event({ "\"received\"", received("AGENT_MOUNT_EQUATORIAL_COORDINATES") }, 30000, mark).empty());
	EXPECT_FALSE(server->wait_event({ "\"received\"", received("AGENT_START_PROCESS"), "\"SLEW\", \"On\"" }, 30000, mark).empty());
	expect_no_observatory_error();
}
