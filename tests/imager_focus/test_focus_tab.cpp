// The focus tab in the window: its updaters from property records, and its
// actions against the simulated observatory (moves and aborts, previews and
// focusing, the selection sent once, a right click on a shown preview, the
// star's mark on new frames, a focusing run on the simulated V-curve that
// ends at the best position and shows in the graph).
#include "window_test.h"

#include <math.h>

#include <algorithm>
#include <stdlib.h>
#include <string.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTabWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QThreadPool>
#include <QToolButton>

#include "app_style.h"
#include "device_write_queue.h"
#include "focus_graph.h"
#include "imager_client.h"
#include "imageviewer.h"
#include "pixmapitem.h"
#include "indigo_test_support.h"
#include "property_cache.h"
#include "viewer_clicks.h"
#include "window_sync.h"

namespace {

struct record_deleter {
	void operator()(indigo_property *p) const { free(p); }
};
typedef std::unique_ptr<indigo_property, record_deleter> record;

struct item_value {
	const char *name;
	double value;
};

record make_record(const char *name, indigo_property_type type, indigo_property_state state, const std::vector<item_value> &items) {
	indigo_property *p = (indigo_property *)calloc(1, sizeof(indigo_property) + items.size() * sizeof(indigo_item));
	snprintf(p->device, sizeof(p->device), "%s", "Imager Agent");
	snprintf(p->name, sizeof(p->name), "%s", name);
	p->type = type;
	p->perm = INDIGO_RW_PERM;
	p->state = state;
	p->count = (int)items.size();
	for (size_t i = 0; i < items.size(); i++) {
		indigo_item &item = p->items[i];
		snprintf(item.name, sizeof(item.name), "%s", items[i].name);
		snprintf(item.label, sizeof(item.label), "%s", items[i].name);
		if (type == INDIGO_SWITCH_VECTOR) {
			item.sw.value = items[i].value != 0;
		} else {
			item.number.value = item.number.target = items[i].value;
			item.number.min = -1e6;
			item.number.max = 1e6;
			item.number.step = 1;
		}
	}
	return record(p);
}

record numbers(const char *name, const std::vector<item_value> &items, indigo_property_state state = INDIGO_OK_STATE) {
	return make_record(name, INDIGO_NUMBER_VECTOR, state, items);
}

record switches(const char *name, const std::vector<item_value> &items, indigo_property_state state = INDIGO_OK_STATE) {
	return make_record(name, INDIGO_SWITCH_VECTOR, state, items);
}

class FocusTabTest : public ImagerWindowTest {
protected:
	void TearDown() override {
		QThreadPool::globalInstance()->waitForDone();
		wait_device_writes();
		window.reset();
		property_cache::clear();
		records.clear();
		ImagerWindowTest::TearDown();
	}
	// The window with an imager agent selector of the test's own (the capture
	// tab's is not part of this work).
	void make() {
		make_window();
		agents = new QComboBox(window.get());
		window->track_agent_combo(SELECTED_IMAGER_AGENT, agents);
	}
	void define(record r) {
		window->on_property_define(r.get(), nullptr);
		records.push_back(std::move(r));
	}
	void change(record r) {
		window->on_property_change(r.get(), nullptr);
		records.push_back(std::move(r));
	}
	void remove(const char *name) {
		indigo_property *p = (indigo_property *)calloc(1, sizeof(indigo_property));
		snprintf(p->device, sizeof(p->device), "%s", "Imager Agent");
		snprintf(p->name, sizeof(p->name), "%s", name);
		window->on_property_delete(p, nullptr);
	}
	template <typename T> T *child(const char *name) {
		T *w = window->findChild<T *>(name);
		EXPECT_NE(w, nullptr) << name;
		return w;
	}
	QString text(const char *label) { return child<QLabel>(label)->text(); }
	QComboBox *agents = nullptr;
	std::vector<record> records;
};

}

TEST_F(FocusTabTest, FocuserUpdatersPositionCompensationAndSelection) {
	make();
	define(numbers("FOCUSER_POSITION", { { "POSITION", 1234.7 } }));
	EXPECT_EQ(text("focus_position_label"), "   1234");
	QSpinBox *absolute = child<QSpinBox>("focus_abs_position");
	EXPECT_EQ(absolute->value(), 1234);
	EXPECT_TRUE(absolute->isEnabled());
	// A change moves the label only, never the spin box the user types into.
	change(numbers("FOCUSER_POSITION", { { "POSITION", 2000 } }, INDIGO_BUSY_STATE));
	EXPECT_EQ(text("focus_position_label"), "   2000");
	EXPECT_EQ(absolute->value(), 1234);
	define(numbers("FOCUSER_STEPS", { { "STEPS", 150 } }));
	EXPECT_TRUE(child<QSpinBox>("focus_steps")->isEnabled());
	EXPECT_EQ(child<QSpinBox>("focus_steps")->value(), 150);

	QFrame *compensation = child<QFrame>("focus_compensation_frame");
	QCheckBox *automatic = child<QCheckBox>("focus_auto_compensation");
	EXPECT_TRUE(compensation->isHidden());
	define(switches("FOCUSER_MODE", { { "MANUAL", 0 }, { "AUTOMATIC", 0 } }, INDIGO_BUSY_STATE));
	EXPECT_FALSE(compensation->isHidden());
	EXPECT_TRUE(automatic->isEnabled());
	EXPECT_EQ(automatic->checkState(), Qt::PartiallyChecked);  // busy, whatever AUTOMATIC says
	change(switches("FOCUSER_MODE", { { "MANUAL", 0 }, { "AUTOMATIC", 1 } }));
	EXPECT_EQ(automatic->checkState(), Qt::Checked);
	remove("FOCUSER_MODE");
	EXPECT_TRUE(compensation->isHidden());
	EXPECT_FALSE(automatic->isEnabled());

	QList<QPointF> extra;
	int extra_size = -1, size = -1;
	QPointF star;
	QObject::connect(window.get(), &ImagerWindow::move_resize_focuser_extra_selection, window.get(), [&](QList<QPointF> &points, int s) {
		extra = points;
		extra_size = s;
	});
	QObject::connect(window.get(), &ImagerWindow::move_resize_focuser_selection, window.get(), [&](double x, double y, int s) {
		star = QPointF(x, y);
		size = s;
	});
	define(numbers("AGENT_IMAGER_SELECTION", { { "X", 100 }, { "Y", 50 }, { "RADIUS", 8 }, { "SUBFRAME", 0 }, { "COUNT", 3 },
		{ "X_2", 10 }, { "Y_2", 20 }, { "X_3", 0 }, { "Y_3", 5 } }));
	EXPECT_EQ(extra, (QList<QPointF>{ QPointF(10, 20) }));
	EXPECT_EQ(extra_size, 17);
	EXPECT_EQ(size, 17);
	EXPECT_EQ(star, QPointF(100, 50));
	EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("focus_star_x")->value(), 100);
	EXPECT_EQ(child<QSpinBox>("focus_star_count")->value(), 3);
	EXPECT_TRUE(child<QComboBox>("focus_subframe")->isEnabled());

	// A right click sets both coordinates and leaves the labels; typing
	// resets the four labels.
	define(numbers("AGENT_IMAGER_STATS", { { "HFD", 2 }, { "FWHM", 2.2 } }));
	define(switches("AGENT_START_PROCESS", { { "EXPOSURE", 0 }, { "FOCUSING", 0 } }));
	EXPECT_EQ(text("focus_fwhm_value"), "2.20");
	window->on_image_right_click(12, 34, Qt::NoModifier);
	EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("focus_star_x")->value(), 12);
	EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("focus_star_y")->value(), 34);
	EXPECT_EQ(text("focus_fwhm_value"), "2.20");
	child<QDoubleSpinBox>("focus_star_x")->setValue(40);
	for (const char *label : { "focus_hfd_value", "focus_fwhm_value", "focus_peak_value", "focus_drift_value" })
		EXPECT_EQ(text(label), "n/a") << label;

	// The whole agent going away resets the tab.
	remove("");
	EXPECT_EQ(text("focus_position_label"), "0");
	EXPECT_FALSE(child<QSpinBox>("focus_steps")->isEnabled());
	EXPECT_FALSE(child<QDoubleSpinBox>("focus_star_x")->isEnabled());
	EXPECT_FALSE(child<QComboBox>("focus_subframe")->isEnabled());
}

TEST_F(FocusTabTest, EstimatorsChooseGraphTitleStatisticsRowAndStepFields) {
	conf.focus_display = 7;  // no graph: the title stays empty
	make();
	EXPECT_EQ(text("focus_graph_label"), "");
	struct { const char *item; const char *title, *frame, *initial_label; bool u_curve; } cases[] = {
		{ "U_CURVE", "Focus HFD (px):", "hfd", "Sample step:", true },
		{ "RMS_CONTRAST", "RMS Contrast (x100):", "contrast", "Initial step:", false },
		{ "BAHTINOV", "Bahtinov error (px):", "bahtinov", "Initial step:", false },
		{ "HFD_PEAK", "Focus HFD (px):", "hfd", "Initial step:", false },
	};
	QFrame *frames[3];
	bool first = true;
	for (auto &c : cases) {
		auto on = [&](const char *item) { return strcmp(c.item, item) == 0 ? 1.0 : 0.0; };
		record r = switches("AGENT_IMAGER_FOCUS_ESTIMATOR", { { "U_CURVE", on("U_CURVE") }, { "HFD_PEAK", on("HFD_PEAK") },
			{ "RMS_CONTRAST", on("RMS_CONTRAST") }, { "BAHTINOV", on("BAHTINOV") } });
		if (first)
			define(std::move(r));
		else
			change(std::move(r));
		first = false;
		EXPECT_EQ(text("focus_graph_label"), c.title) << c.item;
		QLabel *contrast = child<QLabel>("focus_contrast_value"), *bahtinov = child<QLabel>("focus_bahtinov_value"), *hfd = child<QLabel>("focus_hfd_value");
		frames[0] = static_cast<QFrame *>(hfd->parentWidget());
		frames[1] = static_cast<QFrame *>(contrast->parentWidget());
		frames[2] = static_cast<QFrame *>(bahtinov->parentWidget());
		const char *names[] = { "hfd", "contrast", "bahtinov" };
		for (int i = 0; i < 3; i++)
			EXPECT_EQ(frames[i]->isHidden(), strcmp(names[i], c.frame) != 0) << c.item << " " << names[i];
		EXPECT_EQ(child<QSpinBox>("focus_ucurve_step")->isHidden(), !c.u_curve) << c.item;
		EXPECT_EQ(child<QSpinBox>("focus_initial_step")->isHidden(), c.u_curve) << c.item;
	}
	EXPECT_EQ(child<QComboBox>("focus_estimator")->count(), 4);
	conf.focus_display = 2;
	remove("AGENT_IMAGER_FOCUS_ESTIMATOR");
	EXPECT_EQ(text("focus_graph_label"), "RMS Contrast (x100):");
	EXPECT_FALSE(frames[0]->isHidden());
	EXPECT_TRUE(frames[2]->isHidden());
	EXPECT_EQ(child<QComboBox>("focus_estimator")->count(), 0);
}

TEST_F(FocusTabTest, FocusingStatisticsFeedTheHistoryGraphLabelsAndProgress) {
	make();
	define(switches("AGENT_IMAGER_FOCUS_ESTIMATOR", { { "HFD_PEAK", 1 } }));
	define(numbers("AGENT_IMAGER_BATCH", { { "EXPOSURE", 2 } }));
	define(numbers("AGENT_IMAGER_STATS", { { "FRAME", 0 }, { "HFD", 0 }, { "PHASE", 2 }, { "EXPOSURE", 2 } }));
	define(switches("AGENT_START_PROCESS", { { "EXPOSURE", 0 }, { "FOCUSING", 1 }, { "CLEAR_SELECTION", 0 } }, INDIGO_BUSY_STATE));
	struct { int frame; double hfd; const char *label; QVector<double> history; } frames[] = {
		{ 1, 2.5, "2.50 / 0.00", { 2.5 } },
		{ 2, 3.0, "3.00 / 2.50", { 2.5, 3.0 } },
		{ 2, 1.0, "1.00 / 2.50", { 2.5, 3.0 } },  // the same frame: no new value
		{ 3, 2.0, "2.00 / 2.50", { 2.5, 3.0, 2.0 } },
	};
	for (auto &f : frames) {
		change(numbers("AGENT_IMAGER_STATS", { { "FRAME", (double)f.frame }, { "HFD", f.hfd }, { "PHASE", 2 }, { "EXPOSURE", 0.5 } }));
		EXPECT_EQ(text("focus_hfd_value"), f.label) << f.frame;
		EXPECT_EQ(window->focus_history().focus_hfd_history, f.history) << f.frame;
	}
	FocusGraph *graph = window->focus_graph();
	EXPECT_EQ(graph->series(0)->y(), (QVector<double>{ 2.5, 3.0, 2.0 }));
	EXPECT_DOUBLE_EQ(graph->left_axis->minimum(), 2.0 - 0.05);
	EXPECT_DOUBLE_EQ(graph->left_axis->maximum(), 3.0 + 0.05);
	EXPECT_DOUBLE_EQ(graph->bottom_axis->maximum(), 2.2);
	QProgressBar *progress = child<QProgressBar>("focus_progress");
	EXPECT_EQ(progress->format(), "Focusing: %v of %m seconds elapsed...");
	EXPECT_EQ(progress->maximum(), 2);
	EXPECT_EQ(progress->value(), 1);
	EXPECT_TRUE(child<QPushButton>("focus_button")->isEnabled());
	EXPECT_FALSE(child<QPushButton>("focus_preview_button")->isEnabled());

	change(switches("AGENT_START_PROCESS", { { "EXPOSURE", 0 }, { "FOCUSING", 0 }, { "CLEAR_SELECTION", 0 } }));
	EXPECT_EQ(progress->format(), "Focusing: Complete");
	EXPECT_TRUE(child<QPushButton>("focus_preview_button")->isEnabled());
	// Nothing runs any more: later frames are not focusing frames.
	change(numbers("AGENT_IMAGER_STATS", { { "FRAME", 4 }, { "HFD", 9 }, { "PHASE", 2 } }));
	EXPECT_EQ(window->focus_history().focus_hfd_history.size(), 3);

	// A stopped run.
	change(switches("AGENT_START_PROCESS", { { "FOCUSING", 1 } }, INDIGO_BUSY_STATE));
	change(numbers("AGENT_IMAGER_STATS", { { "FRAME", 0 }, { "HFD", 0 }, { "PHASE", 2 } }));
	EXPECT_TRUE(window->focus_history().focus_hfd_history.isEmpty());
	change(switches("AGENT_START_PROCESS", { { "FOCUSING", 0 } }, INDIGO_ALERT_STATE));
	EXPECT_EQ(progress->format(), "Focusing: Stopped");
	// A camera list with no camera chosen sets the bar idle.
	define(switches("FILTER_CCD_LIST", { { "NONE", 1 }, { "CCD", 0 } }));
	EXPECT_EQ(progress->format(), "Focusing: Idle");
	EXPECT_EQ(progress->maximum(), 1);
}

namespace {

// Events of the observatory's recording from index from on: what the client
// sent for one property.
std::vector<std::string> received(fake_server &server, const char *property, size_t from = 0) {
	std::vector<std::string> out;
	std::vector<std::string> events = server.events();
	std::string key = std::string("\"name\": \"") + property + "\"";
	for (size_t i = from; i < events.size(); i++)
		if (events[i].find("\"received\"") != std::string::npos && events[i].find(key) != std::string::npos)
			out.push_back(events[i]);
	return out;
}

// Waits for a server event while the window goes on handling its events, as
// a running program does.
bool arrives(fake_server &server, const std::vector<std::string> &parts, size_t from = 0) {
	return run_events_until([&] { return !server.wait_event(parts, 0, from).empty(); });
}

// The server's events from one on, shortened, for failure messages.
std::string events_from(fake_server &server, size_t from) {
	std::string text;
	std::vector<std::string> events = server.events();
	for (size_t i = from; i < events.size(); i++)
		text += events[i].substr(0, 300) + "\n";
	return text;
}

// Every task the window started and every write it queued has reached the
// server.
void flush(fake_server &server, const char *mark) {
	flush_window_writes(server, "Imager Agent", mark);
}

// The copies the window's tasks read: the layer's record changes before them,
// so a test that saw the record change could act before the window may.
double cached_number(const char *property, const char *item) {
	property_copy p = property_cache::copy("Imager Agent", property);
	for (int i = 0; p && i < p->count; i++)
		if (!strcmp(p->items[i].name, item))
			return p->items[i].number.value;
	return nan("");
}

bool cached_state(const char *property, indigo_property_state state) {
	property_copy p = property_cache::copy("Imager Agent", property);
	return p && p->state == state;
}

}

TEST_F(FocusTabTest, ObservatoryMovesAbortsSelectionAndFocuserChoice) {
	fake_server server({ "--agents", "--time-factor", "1", "--best-focus", "30000" });
	ASSERT_GT(server.port(), 0);
	make();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_TRUE(run_events_until([&] { return property_cache::get("Imager Agent", "FOCUSER_MODE") && property_cache::get("Imager Agent", "CCD_FRAME"); }));
	ASSERT_DOUBLE_EQ(cached_number("FOCUSER_POSITION", "POSITION"), 28500);

	// Absolute move: GOTO, then the position; the label follows.
	child<QSpinBox>("focus_abs_position")->setValue(28600);
	child<QToolButton>("focus_goto_button")->click();
	ASSERT_TRUE(run_events_until([&] { return child<QLabel>("focus_position_label")->text() == "  28600" && cached_state("FOCUSER_POSITION", INDIGO_OK_STATE); }));
	flush(server, "absolute");
	std::vector<std::string> gotos = received(server, "FOCUSER_ON_POSITION_SET"), positions = received(server, "FOCUSER_POSITION");
	ASSERT_EQ(gotos.size(), 1u);
	ASSERT_EQ(positions.size(), 1u);
	EXPECT_NE(gotos[0].find("[[\"GOTO\", \"On\"]]"), std::string::npos) << gotos[0];
	EXPECT_NE(positions[0].find("[[\"POSITION\", \"28600\"]]"), std::string::npos) << positions[0];

	// Relative moves: the direction, then the steps.
	child<QSpinBox>("focus_steps")->setValue(50);
	child<QToolButton>("focus_out_button")->click();
	ASSERT_TRUE(run_events_until([&] { return cached_number("FOCUSER_POSITION", "POSITION") == 28650 && cached_state("FOCUSER_POSITION", INDIGO_OK_STATE); }));
	child<QToolButton>("focus_in_button")->click();
	ASSERT_TRUE(run_events_until([&] { return cached_number("FOCUSER_POSITION", "POSITION") == 28600 && cached_state("FOCUSER_POSITION", INDIGO_OK_STATE); }));
	flush(server, "relative");
	std::vector<std::string> directions = received(server, "FOCUSER_DIRECTION"), steps = received(server, "FOCUSER_STEPS");
	ASSERT_EQ(directions.size(), 2u);
	EXPECT_NE(directions[0].find("MOVE_OUTWARD"), std::string::npos);
	EXPECT_NE(directions[1].find("MOVE_INWARD"), std::string::npos);
	ASSERT_EQ(steps.size(), 2u);
	EXPECT_NE(steps[1].find("[[\"STEPS\", \"50\"]]"), std::string::npos) << steps[1];

	// A long move, stopped by the same button: an abort and no new position.
	child<QSpinBox>("focus_abs_position")->setValue(90000);
	child<QToolButton>("focus_goto_button")->click();
	ASSERT_TRUE(run_events_until([&] { return cached_state("FOCUSER_POSITION", INDIGO_BUSY_STATE); }));
	// The server's log of what it received comes on its own pipe and may lag
	// behind its answers: the move's request is logged before the abort counts.
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"FOCUSER_POSITION\"", "[[\"POSITION\", \"90000\"]]" }));
	size_t before_abort = server.events().size();
	child<QToolButton>("focus_goto_button")->click();
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"FOCUSER_ABORT_MOTION\"", "ABORT_MOTION" }, before_abort)) << events_from(server, before_abort);
	ASSERT_TRUE(run_events_until([&] { return cached_state("FOCUSER_POSITION", INDIGO_ALERT_STATE); }));
	flush(server, "abort");
	EXPECT_TRUE(received(server, "FOCUSER_POSITION", before_abort).empty()) << events_from(server, before_abort);
	EXPECT_LT(cached_number("FOCUSER_POSITION", "POSITION"), 90000);

	// The selection: a right click sends X, Y and the radius once; typed
	// coordinates send nothing.
	size_t before_selection = server.events().size();
	window->on_image_right_click(120, 80, Qt::NoModifier);
	ASSERT_TRUE(run_events_until([&] { return cached_number("AGENT_IMAGER_SELECTION", "X") == 120; }));
	child<QDoubleSpinBox>("focus_star_y")->setValue(95);
	flush(server, "selection");
	std::vector<std::string> selections = received(server, "AGENT_IMAGER_SELECTION", before_selection);
	ASSERT_EQ(selections.size(), 1u);
	EXPECT_NE(selections[0].find("[[\"X\", \"120\"], [\"Y\", \"80\"], [\"RADIUS\", \"8\"]]"), std::string::npos) << selections[0];
	// Shift+Backspace's action clears it through the agent's CLEAR_SELECTION.
	window->on_focuser_clear_selection(false);
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"AGENT_START_PROCESS\"", "CLEAR_SELECTION\", \"On" }, before_selection));

	// Preview takes one exposure of the tab's time; pressed while it runs,
	// it aborts the exposure.
	size_t before_preview = server.events().size();
	child<QDoubleSpinBox>("focus_exposure")->setValue(30);
	child<QPushButton>("focus_preview_button")->click();
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"CCD_EXPOSURE\"", "[[\"EXPOSURE\", \"30\"]]" }, before_preview));
	ASSERT_TRUE(run_events_until([&] { return cached_state("CCD_EXPOSURE", INDIGO_BUSY_STATE); }));
	child<QPushButton>("focus_preview_button")->click();
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"CCD_ABORT_EXPOSURE\"", "[[\"ABORT_EXPOSURE\", \"On\"]]" }, before_preview));
	ASSERT_TRUE(run_events_until([&] { return cached_state("CCD_EXPOSURE", INDIGO_ALERT_STATE); }));
	flush(server, "preview");
	EXPECT_EQ(received(server, "CCD_EXPOSURE", before_preview).size(), 1u);
	std::vector<std::string> uploads = received(server, "CCD_UPLOAD_MODE", before_preview);
	ASSERT_EQ(uploads.size(), 1u);
	EXPECT_NE(uploads[0].find("[[\"CLIENT\", \"On\"]]"), std::string::npos) << uploads[0];
	child<QDoubleSpinBox>("focus_exposure")->setValue(1);

	// "No focuser" is the item NONE.
	QComboBox *focusers = child<QComboBox>("focuser_select");
	int none = focusers->findText("No focuser");
	ASSERT_GE(none, 0);
	focusers->setCurrentIndex(none);
	window->on_focuser_selected(none);
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"FILTER_FOCUSER_LIST\"", "[[\"NONE\", \"On\"]]" }));

	// Focus in Auto while the process runs aborts it. The button is pressed
	// once the window shows it enabled again after the preview, as a user
	// sees it: the copy the test waited on is stored before the window hears
	// of the preview's end.
	child<QComboBox>("focus_mode")->setCurrentIndex(1);
	ASSERT_TRUE(run_events_until([&] { return child<QPushButton>("focus_button")->isEnabled(); }));
	size_t before_focus = server.events().size();
	child<QPushButton>("focus_button")->click();
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"AGENT_START_PROCESS\"", "[[\"FOCUSING\", \"On\"]]" }, before_focus))
		<< events_from(server, before_focus);
	ASSERT_TRUE(run_events_until([&] { return cached_state("AGENT_START_PROCESS", INDIGO_BUSY_STATE); }));
	child<QPushButton>("focus_button")->click();
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"AGENT_ABORT_PROCESS\"", "[[\"ABORT\", \"On\"]]" }));
	// The cache holds the layer's record, which changes before the window
	// hears of it: wait for what the window shows.
	EXPECT_TRUE(run_events_until([&] { return child<QProgressBar>("focus_progress")->format() == "Focusing: Stopped"; }));

	QThreadPool::globalInstance()->waitForDone();
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}

TEST_F(FocusTabTest, ObservatoryManualPreviewsAndAutofocusEndsAtTheBestPosition) {
	const double best = 23456;
	// ZEL_FOCUS_SCREENSHOT=FILE (under a real display) keeps a picture of the
	// tab during the run, in the program's own look, for a person to look at;
	// the run is slower then, so the picture catches it under way.
	const char *screenshot = getenv("ZEL_FOCUS_SCREENSHOT");
	fake_server server({ "--agents", "--time-factor", screenshot ? "4" : "100", "--best-focus", "23456" });
	ASSERT_GT(server.port(), 0);
	conf.focus_mode = 0;
	make();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_TRUE(run_events_until([&] {
		return property_cache::get("Imager Agent", "FOCUSER_MODE") && property_cache::get("Imager Agent", "CCD_FRAME") &&
			child<QSpinBox>("focus_ucurve_step")->value() == 200;
	}));

	// Manual: continuous previews for focusing by hand.
	EXPECT_EQ(child<QComboBox>("focus_mode")->currentIndex(), 0);
	child<QPushButton>("focus_button")->click();
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"AGENT_START_PROCESS\"", "[[\"PREVIEW\", \"On\"]]" }));
	ASSERT_TRUE(run_events_until([&] { return cached_state("AGENT_START_PROCESS", INDIGO_OK_STATE); }));
	flush(server, "manual");
	EXPECT_TRUE(received(server, "AGENT_START_PROCESS").size() == 1);

	// Near focus first, then the autofocus on the V-curve.
	child<QSpinBox>("focus_abs_position")->setValue(23800);
	child<QToolButton>("focus_goto_button")->click();
	ASSERT_TRUE(run_events_until([&] { return cached_number("FOCUSER_POSITION", "POSITION") == 23800 && cached_state("FOCUSER_POSITION", INDIGO_OK_STATE); }));
	child<QComboBox>("focus_mode")->setCurrentIndex(1);
	window->on_focus_mode_selected(1);
	EXPECT_EQ(conf.focus_mode, 1);
	size_t before_run = server.events().size();
	child<QPushButton>("focus_button")->click();
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"AGENT_START_PROCESS\"", "[[\"FOCUSING\", \"On\"]]" }, before_run));
	ASSERT_TRUE(run_events_until([&] { return cached_state("AGENT_START_PROCESS", INDIGO_BUSY_STATE); }));
	if (screenshot) {
		install_app_style_sheet(*static_cast<QApplication *>(QCoreApplication::instance()));
		window->tools_tabbar()->setCurrentIndex(2);
		window->show();
		run_events_until([&] { return window->focus_history().focus_hfd_history.size() >= 6; });
		QElapsedTimer paint;  // a moment for the window manager and the paint
		paint.start();
		run_events_until([&] { return paint.elapsed() > 500; });
		window->grab().save(screenshot);
	}
	ASSERT_TRUE(run_events_until([&] { return child<QProgressBar>("focus_progress")->format() == "Focusing: Complete"; }));
	// The run's settings went out before its start, the backlash not among them.
	std::vector<std::string> focus = received(server, "AGENT_IMAGER_FOCUS", before_run);
	ASSERT_EQ(focus.size(), 1u);
	EXPECT_NE(focus[0].find("[\"U_CURVE_STEP\", \"200\"], [\"U_CURVE_SAMPLES\", \"9\"]"), std::string::npos) << focus[0];
	EXPECT_EQ(focus[0].find("BACKLASH"), std::string::npos) << focus[0];

	ASSERT_TRUE(run_events_until([&] { return cached_state("AGENT_START_PROCESS", INDIGO_OK_STATE); }));
	ASSERT_TRUE(run_events_until([&] { return cached_state("FOCUSER_POSITION", INDIGO_OK_STATE); }));
	double position = cached_number("FOCUSER_POSITION", "POSITION");
	EXPECT_LE(fabs(position - best), 200) << position;
	EXPECT_TRUE(run_events_until([&] { return child<QLabel>("focus_position_label")->text().trimmed().toInt() == (int)position; })) << position;

	// The graph shows the nine samples, smallest where the sample is nearest
	// the best focus: 23800 + (k - 4) x 200 is nearest 23456 at k = 2.
	const QVector<double> &hfd = window->focus_history().focus_hfd_history;
	ASSERT_EQ(hfd.size(), 9);
	EXPECT_EQ(window->focus_graph()->series(0)->y(), hfd);
	EXPECT_EQ(std::min_element(hfd.begin(), hfd.end()) - hfd.begin(), 2);
	EXPECT_DOUBLE_EQ(window->focus_history().best_hfd, hfd[2]);
	EXPECT_LT(window->focus_graph()->left_axis->minimum(), hfd[2]);
	EXPECT_GT(window->focus_graph()->left_axis->maximum(), hfd[0]);

	QThreadPool::globalInstance()->waitForDone();
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}

namespace {

// The properties of names, in the order the server received them from from on.
std::vector<std::string> received_order(fake_server &server, const std::vector<const char *> &names, size_t from) {
	std::vector<std::string> order;
	std::vector<std::string> events = server.events();
	for (size_t i = from; i < events.size(); i++)
		for (const char *name : names)
			if (events[i].find("\"received\"") != std::string::npos && events[i].find(std::string("\"name\": \"") + name + "\"") != std::string::npos)
				order.push_back(name);
	return order;
}

}

// With the imager's previews on (mode 4) the tab's Preview and Focus send the
// preview settings first and the capture tab's region; the preview shows, a
// right click on it picks the focus star with one change, and the star's mark
// hides on a smaller frame that leaves it off the picture. Abort is the
// capture tab's: a plain exposure is aborted as such, a running process as such.
TEST_F(FocusTabTest, ObservatoryPreviewModeRegionRightClickMarkAndAbort) {
	fake_server server({ "--agents", "--time-factor", "100" });
	ASSERT_GT(server.port(), 0);
	conf.preview_mode = 4;
	conf.focus_mode = 0;
	make();
	window->tools_tabbar()->setCurrentIndex(2);
	window->show();
	const capture_tab_widgets &capture = window->capture_tab();
	ImageViewer *viewer = window->imager_viewer();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_TRUE(run_events_until([&] {
		return property_cache::get("Imager Agent", "AGENT_IMAGER_SELECTION") && property_cache::get("Imager Agent", "CCD_PREVIEW") && capture.roi_height->value() == 1200;
	}));
	// The agents the window loads and selects ask for all definitions again;
	// each sends the preview mode and the agent's star anew.
	ASSERT_TRUE(settle_connection(window.get(), server, "Imager Agent"));

	capture.roi_width->setValue(800);
	capture.roi_height->setValue(600);
	size_t before = server.event_count();
	child<QPushButton>("focus_preview_button")->click();
	auto showing_preview = [&](int width) {
		preview_image *shown = viewer->currentImage();
		return viewer->text() == QString::fromUtf8("👁 Remote Image Preview") && shown && shown->width() == width;
	};
	ASSERT_TRUE(run_events_until([&] { return showing_preview(800); })) << events_from(server, before);
	flush(server, "preview");
	EXPECT_EQ(received_order(server, { "CCD_PREVIEW", "CCD_JPEG_SETTINGS", "CCD_FRAME", "CCD_UPLOAD_MODE", "CCD_EXPOSURE" }, before),
		(std::vector<std::string>{ "CCD_PREVIEW", "CCD_JPEG_SETTINGS", "CCD_FRAME", "CCD_UPLOAD_MODE", "CCD_EXPOSURE" }));
	EXPECT_NE(received(server, "CCD_PREVIEW", before).at(0).find("[[\"ENABLED\", \"On\"]]"), std::string::npos);
	EXPECT_NE(received(server, "CCD_FRAME", before).at(0).find("[[\"LEFT\", \"0\"], [\"TOP\", \"0\"], [\"WIDTH\", \"800\"], [\"HEIGHT\", \"600\"]]"), std::string::npos);

	// The star's mark at each move the window makes: the agent's echo of a
	// selection, a frame's arrival. (Read as each move leaves it: the agent's
	// statistics, which follow a frame, show the focus tab's marks again.)
	QGraphicsItem *mark = viewer->pixmapItem()->childItems().value(2);
	ASSERT_NE(mark, nullptr);
	struct move { double x; int width; bool shown; };
	std::vector<move> moves;
	QObject::connect(window.get(), &ImagerWindow::move_resize_focuser_selection, viewer, [&](double x, double, int) {
		moves.push_back({ x, viewer->currentImage()->width(), mark->isVisible() });
	});
	auto moved_to = [&](double x) { return std::any_of(moves.begin(), moves.end(), [x](const move &m) { return m.x == x; }); };

	// A right click on the picture: the star's coordinates, sent once.
	size_t before_click = server.event_count();
	ASSERT_TRUE(right_click_image(viewer, 120, 80));
	EXPECT_EQ(child<QDoubleSpinBox>("focus_star_x")->value(), 120);
	EXPECT_EQ(child<QDoubleSpinBox>("focus_star_y")->value(), 80);
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"AGENT_IMAGER_SELECTION\"", "[[\"X\", \"120\"], [\"Y\", \"80\"], [\"RADIUS\", \"8\"]]" }, before_click));
	ASSERT_TRUE(run_events_until([&] { return moved_to(120); }));
	flush(server, "click");
	EXPECT_EQ(received(server, "AGENT_IMAGER_SELECTION", before_click).size(), 1u);
	EXPECT_TRUE(received(server, "AGENT_MOUNT_EQUATORIAL_COORDINATES", before_click).empty()) << "the preview has no solution";
	EXPECT_TRUE(mark->isVisible());
	EXPECT_EQ(mark->pos(), QPointF(120 - 8.5, 80 - 8.5));

	// A star at x 700: a frame 400 pixels wide leaves it off the picture, and
	// the frame's arrival takes its mark away.
	ASSERT_TRUE(right_click_image(viewer, 700, 80));
	ASSERT_TRUE(run_events_until([&] { return moved_to(700); }));
	EXPECT_TRUE(mark->isVisible());
	size_t before_small = moves.size();
	capture.roi_width->setValue(400);
	capture.roi_height->setValue(300);
	child<QPushButton>("focus_preview_button")->click();
	ASSERT_TRUE(run_events_until([&] { return showing_preview(400); }));
	ASSERT_GT(moves.size(), before_small);
	EXPECT_EQ(moves[before_small].x, 700);
	EXPECT_EQ(moves[before_small].width, 400);
	EXPECT_FALSE(moves[before_small].shown);

	// While a plain exposure runs both Preview buttons stop it and nothing
	// else starts; Abort aborts the exposure, and the buttons come back.
	QPushButton *preview = child<QPushButton>("focus_preview_button"), *focus = child<QPushButton>("focus_button");
	std::vector<QPushButton *> starts = { focus, capture.expose, window->sequence_tab().run };
	auto shows = [](QPushButton *button, const char *icon) {
		return button->icon().pixmap(16, 16).toImage() == QIcon(icon).pixmap(16, 16).toImage();
	};
	auto none_enabled = [&] { return std::none_of(starts.begin(), starts.end(), [](QPushButton *b) { return b->isEnabled(); }); };
	auto all_enabled = [&] { return std::all_of(starts.begin(), starts.end(), [](QPushButton *b) { return b->isEnabled(); }); };
	child<QDoubleSpinBox>("focus_exposure")->setValue(600);
	preview->click();
	ASSERT_TRUE(run_events_until([&] { return none_enabled() && shows(preview, ":resource/stop.png") && shows(capture.preview, ":resource/stop.png"); }));
	EXPECT_TRUE(preview->isEnabled() && capture.preview->isEnabled());
	EXPECT_EQ(capture.process_bar->format(), "Preview in progress...");
	size_t before_abort = server.event_count();
	child<QPushButton>("focus_abort_button")->click();
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"CCD_ABORT_EXPOSURE\"", "[[\"ABORT_EXPOSURE\", \"On\"]]" }, before_abort));
	ASSERT_TRUE(run_events_until([&] { return all_enabled() && shows(preview, ":resource/play.png") && shows(capture.preview, ":resource/play.png"); }));
	EXPECT_EQ(capture.process_bar->format(), "Process: Aborted");
	child<QDoubleSpinBox>("focus_exposure")->setValue(1);

	// Focus: the preview settings first, the capture tab's region among the
	// run's settings; Abort then stops the agent's process.
	capture.roi_width->setValue(1600);
	capture.roi_height->setValue(1200);
	// Focusing: Focus stops it, nothing else starts. Read as the window leaves
	// the buttons once it has handled the busy process (a short run may end
	// before the test looks again).
	struct focusing_seen {
		bool seen = false, stops_only = false;
	};
	auto focusing = std::make_shared<focusing_seen>();
	QPushButton *run = window->sequence_tab().run;
	QMetaObject::Connection watch = QObject::connect(IndigoClient::instance(), &IndigoClient::property_changed, window.get(),
		[focusing, focus, preview, run, &capture](indigo_property *p, char *) {
			if (focusing->seen || strcmp(p->device, "Imager Agent") || strcmp(p->name, "AGENT_START_PROCESS") || p->state != INDIGO_BUSY_STATE)
				return;
			focusing->seen = true;
			focusing->stops_only = focus->isEnabled() && !preview->isEnabled() && !capture.expose->isEnabled() && !run->isEnabled();
		}, Qt::BlockingQueuedConnection);
	size_t before_focus = server.event_count();
	focus->click();
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"AGENT_START_PROCESS\"", "[[\"PREVIEW\", \"On\"]]" }, before_focus)) << events_from(server, before_focus);
	flush(server, "focus");
	EXPECT_EQ(received_order(server, { "CCD_PREVIEW", "CCD_JPEG_SETTINGS", "AGENT_IMAGER_SELECTION", "CCD_UPLOAD_MODE", "AGENT_IMAGER_BATCH", "AGENT_IMAGER_FOCUS", "CCD_FRAME", "AGENT_START_PROCESS" }, before_focus),
		(std::vector<std::string>{ "CCD_PREVIEW", "CCD_JPEG_SETTINGS", "AGENT_IMAGER_SELECTION", "CCD_UPLOAD_MODE", "AGENT_IMAGER_BATCH", "AGENT_IMAGER_FOCUS", "CCD_FRAME", "AGENT_START_PROCESS" }));
	EXPECT_NE(received(server, "CCD_FRAME", before_focus).at(0).find("[\"WIDTH\", \"1600\"], [\"HEIGHT\", \"1200\"]"), std::string::npos);
	ASSERT_TRUE(run_events_until([&] { return focusing->seen; }));
	QObject::disconnect(watch);
	EXPECT_TRUE(focusing->stops_only);
	size_t before_stop = server.event_count();
	child<QPushButton>("focus_abort_button")->click();
	ASSERT_TRUE(arrives(server, { "\"received\"", "\"AGENT_ABORT_PROCESS\"", "[[\"ABORT\", \"On\"]]" }, before_stop));
	ASSERT_TRUE(run_events_until([&] { return !cached_state("AGENT_START_PROCESS", INDIGO_BUSY_STATE); }));
	flush(server, "stopped");
	EXPECT_TRUE(received(server, "CCD_ABORT_EXPOSURE", before_stop).empty());

	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}
