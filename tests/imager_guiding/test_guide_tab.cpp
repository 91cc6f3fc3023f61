// The guide tab in the window: the correction-mode table on the widgets, the
// statistics updater on labels, histories, bars and the guiding log from
// property records; and a calibration and guiding run on the simulated
// observatory, its RMSE checked against the drift stream the window recorded,
// its process buttons toggling with confirmation; quick changes reach the
// agent in the order they were made.
#include "window_test.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include "app_style.h"
#include "balance_bar.h"
#include "device_write_queue.h"
#include "focus_graph.h"
#include "imageviewer.h"
#include "indigo_test_support.h"
#include "pixmapitem.h"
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
	snprintf(p->device, sizeof(p->device), "%s", "Guider Agent");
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
			item.number.step = 0.001;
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

class GuideTabTest : public ImagerWindowTest {
protected:
	void TearDown() override {
		QThreadPool::globalInstance()->waitForDone();
		wait_device_writes();
		window.reset();
		property_cache::clear();
		records.clear();
		ImagerWindowTest::TearDown();
	}
	// The window with the guider agent chosen (no server: the records stand in).
	void make_with_agent() {
		make_window();
		window->guide_tab().agent->addItem("Guider Agent", "Guider Agent");
		QThreadPool::globalInstance()->waitForDone();
		wait_device_writes();
	}
	void define(record r) {
		window->on_property_define(r.get(), nullptr);
		records.push_back(std::move(r));
	}
	void change(record r) {
		window->on_property_change(r.get(), nullptr);
		records.push_back(std::move(r));
	}
	const ImagerWindow::guide_tab_widgets &g() { return window->guide_tab(); }
	std::vector<record> records;
};

// The guiding log the window writes in the test's data folder.
std::string guiding_log(const std::string &dir) {
	QDirIterator it(QString::fromStdString(dir), { "zel_guiding_*.log" }, QDir::Files, QDirIterator::Subdirectories);
	if (!it.hasNext())
		return std::string();
	QFile f(it.next());
	if (!f.open(QIODevice::ReadOnly))
		return std::string();
	return f.readAll().toStdString();
}

int lines_starting(const std::string &text, const std::string &start) {
	int n = 0;
	size_t at = 0;
	while ((at = text.find("\n" + start, at)) != std::string::npos) {
		n++;
		at++;
	}
	return n;
}

}

TEST_F(GuideTabTest, CorrectionModesShowTheirFieldsModelRowsAndTheIStack) {
	make_with_agent();
	const auto &w = g();
	// At build only the proportional-integral fields show.
	EXPECT_FALSE(w.tune[TUNE_AGGRESSIVITY_RA]->isHidden());
	EXPECT_TRUE(w.tune[TUNE_PPEC_PERIOD_RA]->isHidden());
	EXPECT_TRUE(w.model_caption->isHidden());

	define(switches("AGENT_GUIDER_CORRECTION_MODE_RA", { { "PI_CONTROLLER", 0 }, { "HYSTERESIS", 0 }, { "PPEC", 1 }, { "MKGP", 0 } }));
	EXPECT_EQ(window->guider_correction_code(GUIDER_AXIS_RA), 5);
	EXPECT_EQ(w.ra_mode->currentData().toString(), "PPEC");
	EXPECT_EQ(w.ra_first->text(), "Reactive/Prediction gain (%):");
	EXPECT_EQ(w.ra_second->text(), "Worm period (s):");
	for (int b : { TUNE_PPEC_REACTIVE_RA, TUNE_PPEC_PREDICTION_RA, TUNE_PPEC_PERIOD_RA })
		EXPECT_FALSE(w.tune[b]->isHidden()) << b;
	for (int b : { TUNE_AGGRESSIVITY_RA, TUNE_I_GAIN_RA, TUNE_MKGP_PERIOD_RA, TUNE_HYSTERESIS_RA })
		EXPECT_TRUE(w.tune[b]->isHidden()) << b;
	for (QWidget *m : std::initializer_list<QWidget *>{ w.model_caption, w.model_progress, w.model_reset, w.period_caption, w.period })
		EXPECT_FALSE(m->isHidden()) << m->objectName().toStdString();
	EXPECT_TRUE(w.period2->isHidden());
	EXPECT_EQ(w.model_caption->text(), "Predictive PEC:");
	EXPECT_EQ(w.model_progress->text(), "Model 0% complete");   // no statistics cached yet
	// No PI on either axis yet: no I stack.
	EXPECT_TRUE(w.stack->isHidden());
	EXPECT_TRUE(w.stack_caption->isHidden());

	define(switches("AGENT_GUIDER_CORRECTION_MODE_DEC", { { "PI_CONTROLLER", 1 }, { "RESIST_SWITCH", 0 } }));
	EXPECT_EQ(window->guider_correction_code(GUIDER_AXIS_DEC), 1);
	EXPECT_FALSE(w.stack->isHidden());
	EXPECT_FALSE(w.tune[TUNE_I_GAIN_DEC]->isHidden());

	// RA from PPEC to PI: the model rows go, PI fields come.
	change(switches("AGENT_GUIDER_CORRECTION_MODE_RA", { { "PI_CONTROLLER", 1 }, { "HYSTERESIS", 0 }, { "PPEC", 0 }, { "MKGP", 0 } }));
	EXPECT_TRUE(w.model_caption->isHidden());
	EXPECT_TRUE(w.period->isHidden());
	EXPECT_FALSE(w.tune[TUNE_AGGRESSIVITY_RA]->isHidden());
	EXPECT_TRUE(w.tune[TUNE_PPEC_PERIOD_RA]->isHidden());
	EXPECT_EQ(w.ra_first->text(), "Aggressiveness (%):");
	EXPECT_EQ(w.ra_second->text(), "Integral gain:");
	EXPECT_FALSE(w.stack->isHidden());

	// Dec to resist switch: the RA combo still says PI, so the stack stays.
	change(switches("AGENT_GUIDER_CORRECTION_MODE_DEC", { { "PI_CONTROLLER", 0 }, { "RESIST_SWITCH", 1 } }));
	EXPECT_EQ(w.dec_second->text(), "Fast-switch threshold (px):");
	EXPECT_FALSE(w.tune[TUNE_RESIST_SWITCH_THRESHOLD_DEC]->isHidden());
	EXPECT_TRUE(w.tune[TUNE_I_GAIN_DEC]->isHidden());
	EXPECT_FALSE(w.stack->isHidden());
	// Both axes away from PI: the stack row hides.
	define(switches("AGENT_GUIDER_CORRECTION_MODE_RA", { { "PI_CONTROLLER", 0 }, { "LINEAR_TREND", 1 }, { "MKGP", 0 } }));
	EXPECT_EQ(window->guider_correction_code(GUIDER_AXIS_RA), 3);
	EXPECT_TRUE(w.stack->isHidden());
	EXPECT_TRUE(w.ra_second->isHidden());
	EXPECT_FALSE(w.tune[TUNE_LINEAR_TREND_RA]->isHidden());

	// MKGP: the second-stage value shows, filled from the cached statistics.
	define(numbers("AGENT_GUIDER_STATS", { { "MKGP_LEARNING", 100 }, { "MKGP_PERIOD", 480 }, { "MKGP_PERIOD2", 60 }, { "MKGP_STRENGTH2", 0.3 } }));
	change(switches("AGENT_GUIDER_CORRECTION_MODE_RA", { { "PI_CONTROLLER", 0 }, { "LINEAR_TREND", 0 }, { "MKGP", 1 } }));
	EXPECT_EQ(w.model_caption->text(), "Multi Kernel GP:");
	EXPECT_EQ(w.model_reset->toolTip(), "Reset learned Multi Kernel GP model");
	EXPECT_FALSE(w.period2->isHidden());
	EXPECT_EQ(w.period2->text(), "60.0 s (0%)");
	EXPECT_EQ(w.period->text(), "480.0 s");
	EXPECT_EQ(w.model_progress->text(), "Model 100% complete");
	// An unknown mode hides every field of its axis and leaves the code 0.
	change(switches("AGENT_GUIDER_CORRECTION_MODE_RA", { { "SOMETHING_NEW", 1 } }));
	EXPECT_EQ(window->guider_correction_code(GUIDER_AXIS_RA), 0);
	for (int b = TUNE_AGGRESSIVITY_RA; b <= TUNE_MKGP_PERIOD2_RA; b++)
		EXPECT_TRUE(w.tune[b]->isHidden()) << b;
	EXPECT_TRUE(w.ra_first->isHidden());
}

// A selection whose COUNT a server got wrong (up to the largest int) draws
// at most 1000 stars, and its loop ends at once; a radius that is no number
// draws the smallest ring.
TEST_F(GuideTabTest, SelectionCountAndRadiusFromAServerAreBounded) {
	make_with_agent();
	QList<QPointF> drawn;
	int ring = -1;
	QObject::connect(window.get(), &ImagerWindow::move_resize_guider_extra_selection, [&](QList<QPointF> &points, int size) {
		drawn = points;
		ring = size;
	});
	std::vector<std::string> names;
	for (int j = 2; j <= 1201; j++)
		for (const char *axis : { "X", "Y" })
			names.push_back(std::string(axis) + "_" + std::to_string(j));
	struct {
		double count, radius;
		int drawn, ring;
	} cases[] = { { 1200, 7.6, 999, 16 }, { 2147483647, NAN, 999, 1 }, { 2.5, 1e300, 1, 2000001 } };
	for (auto &c : cases) {
		std::vector<item_value> items = { { "X", 10 }, { "Y", 20 }, { "COUNT", c.count }, { "RADIUS", c.radius } };
		for (size_t i = 0; i < names.size(); i++)
			items.push_back({ names[i].c_str(), 5.0 + (double)i });
		define(numbers("AGENT_GUIDER_SELECTION", items));
		EXPECT_EQ(drawn.size(), c.drawn) << c.count;
		EXPECT_EQ(ring, c.ring) << c.radius;
	}
}

TEST_F(GuideTabTest, StatisticsFeedLabelsHistoriesBarsAndTheGuidingLog) {
	snprintf(conf.data_dir, sizeof(conf.data_dir), "%s/", dir->path.c_str());
	conf.guider_save_log = 1;
	conf.guider_graph = 0;
	conf.guide_rmse_mode = 0;
	make_with_agent();
	const auto &w = g();
	define(switches("FILTER_CCD_LIST", { { "NONE", 1 }, { "Guide Camera", 1 } }));
	define(switches("AGENT_GUIDER_DETECTION_MODE", { { "SELECTION", 1 }, { "DONUTS", 0 } }));
	define(numbers("AGENT_GUIDER_SETTINGS", { { "EXPOSURE", 2 }, { "STACK", 3 }, { "AGGRESSIVITY_RA", 90 } }));
	define(switches("AGENT_GUIDER_CORRECTION_MODE_RA", { { "PI_CONTROLLER", 1 } }));
	EXPECT_EQ(w.exposure->value(), 2);
	EXPECT_EQ(w.stack->value(), 3);

	// Guiding starts: the header goes to the log once.
	define(switches("AGENT_START_PROCESS", { { "PREVIEW", 0 }, { "CALIBRATION", 0 }, { "GUIDING", 1 }, { "CLEAR_SELECTION", 0 } }, INDIGO_BUSY_STATE));
	EXPECT_TRUE(window->guiding_logged());
	EXPECT_FALSE(w.guide->isEnabled() == false);
	EXPECT_FALSE(w.preview->isEnabled());
	EXPECT_FALSE(w.calibrate->isEnabled());
	auto stats = [](double frame, double drift, std::vector<item_value> more = {}) {
		std::vector<item_value> items = { { "FRAME", frame }, { "PHASE", 5 }, { "DRIFT_RA", drift }, { "DRIFT_DEC", -drift }, { "DRIFT_RA_S", 3 * drift },
			{ "DRIFT_DEC_S", -3 * drift }, { "DRIFT_X", drift }, { "DRIFT_Y", 0.5 }, { "RMSE_RA", 0.25 }, { "RMSE_DEC", 0.5 }, { "CORR_RA", 0.1 },
			{ "CORR_DEC", -0.2 }, { "DITHERING", 0 } };
		items.insert(items.end(), more.begin(), more.end());
		return numbers("AGENT_GUIDER_STATS", items, INDIGO_BUSY_STATE);
	};
	for (int f = 1; f <= 3; f++)
		change(stats(f, 0.1 * f));
	EXPECT_EQ(window->guider_history().drift_ra.size(), 3);
	EXPECT_EQ(w.drift->text(), "+0.30  -0.30 px");
	EXPECT_EQ(w.rmse->text(), "0.25  0.50 px");
	EXPECT_EQ(w.rmse_kind->text(), "(session)");
	EXPECT_EQ(w.correction->text(), "+0.10  -0.20 s");
	EXPECT_EQ(w.response_ra->text(), "<span style='color:#999;'>Not reported</span>");
	EXPECT_EQ(w.graph->series(0)->y(), window->guider_history().drift_ra);

	// Responses: not valid before frame 100, shown from it.
	std::vector<item_value> response = { { "CORR_RESPONSE_RA", 0.3 }, { "CORR_RESPONSE_DEC", -0.1 } };
	change(stats(99, 0.2, response));
	EXPECT_FALSE(w.bar_ra->valid());
	EXPECT_EQ(w.response_ra->text(), "n/a");
	EXPECT_EQ(w.response_ra->toolTip(), "Not enough data: needs more guiding to estimate correction response.");
	change(stats(100, 0.2, response));
	EXPECT_TRUE(w.bar_ra->valid());
	EXPECT_DOUBLE_EQ(w.bar_dec->value(), -0.1);
	EXPECT_FALSE(w.bar_ra->isHidden());
	EXPECT_EQ(w.response_ra->text(), "<span style='color:#be9b46;'>+0.30</span>");
	EXPECT_EQ(w.response_dec->toolTip(), "<b>Balanced:</b> This axis is well tuned.");

	// A counter that goes back is a new run.
	change(stats(1, 0.7));
	EXPECT_EQ(window->guider_history().drift_ra, QVector<double>({ 0.7 }));

	// Arc-seconds without a focal length fall back to pixels.
	conf.guider_graph = 1;
	window->on_guide_show_rd_s_drift();
	change(stats(2, 0.5));
	EXPECT_EQ(w.drift->text(), "+0.50  -0.50 px");
	EXPECT_EQ(w.graph->series(0)->y(), window->guider_history().drift_ra);
	EXPECT_EQ(conf.guider_graph, 1);
	define(numbers("CCD_LENS", { { "FOCAL_LENGTH", 24 } }));
	change(stats(3, 0.5));
	EXPECT_EQ(w.drift->text(), "+1.50\"  -1.50\"");
	EXPECT_EQ(w.graph->series(0)->y(), window->guider_history().drift_ra_s);
	EXPECT_EQ(w.graph_title->text(), "Drift <font color=\"red\">RA</font> / <font color=\"#03acf0\">Dec</font> (arcsec):");

	// Guiding stops: the run's end is logged and the buttons come back.
	change(switches("AGENT_START_PROCESS", { { "PREVIEW", 0 }, { "CALIBRATION", 0 }, { "GUIDING", 0 }, { "CLEAR_SELECTION", 0 } }));
	EXPECT_FALSE(window->guiding_logged());
	EXPECT_TRUE(w.preview->isEnabled());
	window->on_guider_save_log(false);
	std::string log = guiding_log(dir->path);
	ASSERT_FALSE(log.empty());
	EXPECT_EQ(lines_starting(log, "Guiding started at "), 1) << log;
	// No selection cached: no method line, the settings follow the cameras.
	EXPECT_NE(log.find("Camera: 'Guide Camera', Guider: ''\nGuider Settings: Exp = 2.000 s, Delay = 0.000 s,"), std::string::npos) << log;
	EXPECT_NE(log.find("RA Settings [PI]: Aggr = 90.000 %, I Gain = 0.000, PI Stack = 3\nDec Settings [Unknown]"), std::string::npos) << log;
	EXPECT_NE(log.find("Timestamp, X Dif, Y Dif,"), std::string::npos) << log;
	// Records for frames above 1 only: 2, 3, 99, 100, 2, 3.
	EXPECT_EQ(lines_starting(log, "\""), 6) << log;
	EXPECT_NE(log.find(", 0.200, 0.500, 0.200, -0.200, 0.600, -0.600, 0.250, 0.500, 0.000, 0.000, 0.100, -0.200, 0\n"), std::string::npos) << log;
	EXPECT_EQ(lines_starting(log, "Guiding finished at "), 1) << log;
}

namespace {

// Every change the window sent to the guider agent from a point on, as
// "PROPERTY items".
std::vector<std::string> sent_since(fake_server &server, size_t from, const char *property = nullptr) {
	std::vector<std::string> out;
	std::vector<std::string> all = server.events();
	for (size_t i = from; i < all.size(); i++) {
		if (all[i].find("\"received\", \"tag\": \"new") == std::string::npos || all[i].find("\"device\": \"Guider Agent\"") == std::string::npos ||
			all[i].find("FLUSH_MARK") != std::string::npos)
			continue;
		size_t n = all[i].find("\"name\": \"") + 9, items = all[i].find("\"items\": ");
		size_t token = all[i].find(", \"token\"");
		std::string name = all[i].substr(n, all[i].find('"', n) - n);
		if (property && name != property)
			continue;
		out.push_back(name + " " + all[i].substr(items + 9, token - items - 9));
	}
	return out;
}

void flush(fake_server &server, const char *mark) {
	QThreadPool::globalInstance()->waitForDone();
	wait_device_writes();
	std::string value = mark;
	queue_device_write("Guider Agent", [value] { indigo_change_text_property_1_raw(nullptr, "Guider Agent", "FLUSH_MARK", "M", value.c_str()); });
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"FLUSH_MARK\"", value }, 60000).empty());
}

// Answers the next modal message box with the button, once it shows.
void answer_next_box(QMessageBox::StandardButton button, QString *title) {
	QTimer::singleShot(0, [button, title]() {
		QElapsedTimer safety;
		safety.start();
		QMessageBox *box = nullptr;
		while (!(box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) && safety.elapsed() < 60000)
			QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
		if (!box)
			return;
		*title = box->windowTitle();
		box->button(button)->click();
	});
}

bool process_state(indigo_property_state state) {
	return copied_state("Guider Agent", "AGENT_START_PROCESS", state);
}

double rms(const QVector<double> &v) {
	double sum = 0;
	for (double x : v)
		sum += x * x;
	return v.isEmpty() ? 0 : sqrt(sum / v.size());
}

// Lag-one correlation about the mean.
double lag_one(const QVector<double> &v) {
	double mean = 0, den = 0, num = 0;
	for (double x : v)
		mean += x / v.size();
	for (int i = 0; i < v.size(); i++) {
		den += (v[i] - mean) * (v[i] - mean);
		if (i > 0)
			num += (v[i] - mean) * (v[i - 1] - mean);
	}
	return den > 0 ? num / den : 0;
}

// Two label numbers ("0.12  0.34 px" or with arc-second signs).
void label_pair(const QString &text, double *a, double *b) {
	QStringList parts = QString(text).remove('"').remove("px").simplified().split(' ');
	*a = parts.value(0).toDouble();
	*b = parts.value(1).toDouble();
}

}

TEST_F(GuideTabTest, ObservatoryCalibrationAndGuidingRun) {
	// ZEL_GUIDE_SCREENSHOT=FILE (under a real display) keeps a picture of the
	// tab while guiding, in the program's own look, for a person to look at.
	const char *screenshot = getenv("ZEL_GUIDE_SCREENSHOT");
	fake_server server({ "--agents", "--time-factor", screenshot ? "10" : "40" });
	ASSERT_GT(server.port(), 0);
	conf.guider_graph = 0;
	conf.guide_rmse_mode = 1;
	conf.require_confirmation = 1;
	conf.guider_target_plot = 2;
	make_window();
	const auto &w = g();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_TRUE(run_events_until([&] {
		return property_cache::get("Guider Agent", "AGENT_START_PROCESS") && property_cache::get("Guider Agent", "AGENT_GUIDER_SETTINGS") &&
			w.exposure->value() == 1 && w.camera->count() > 0 && w.ra_mode->currentData().toString() == "PI_CONTROLLER";
	}));
	EXPECT_EQ(w.agent->currentData().toString(), "Guider Agent");
	EXPECT_FALSE(w.stack->isHidden());

	// Calibration asks first; No sends nothing, Yes starts it.
	size_t from = server.event_count();
	QString title;
	answer_next_box(QMessageBox::No, &title);
	w.calibrate->click();
	EXPECT_EQ(title, "Guider callibration");
	flush(server, "declined");
	EXPECT_TRUE(sent_since(server, from, "AGENT_START_PROCESS").empty());
	answer_next_box(QMessageBox::Yes, &title);
	w.calibrate->click();
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"AGENT_START_PROCESS\"", "[[\"CALIBRATION\", \"On\"]]" }, 60000, from).empty());
	flush(server, "calibrating");
	std::vector<std::string> sent = sent_since(server, from);
	auto upload = std::find(sent.begin(), sent.end(), "CCD_UPLOAD_MODE [[\"CLIENT\", \"On\"]]");
	EXPECT_NE(upload, sent.end());
	EXPECT_EQ(sent.back(), "AGENT_START_PROCESS [[\"CALIBRATION\", \"On\"]]");
	// The calibration's result (the speeds) comes before its end.
	ASSERT_TRUE(run_events_until([&] {
		indigo_item *speed = property_cache::get_item("Guider Agent", "AGENT_GUIDER_SETTINGS", "SPEED_RA");
		return speed && speed->number.value > 0 && process_state(INDIGO_OK_STATE) && w.guide->isEnabled();
	})) << (property_cache::get("Guider Agent", "AGENT_START_PROCESS") ? property_cache::get("Guider Agent", "AGENT_START_PROCESS")->state : -1) << " "
		<< indigo_get_number(property_cache::get("Guider Agent", "AGENT_GUIDER_SETTINGS"), "SPEED_RA") << "\n"
		<< window->message_log()->toPlainText().toStdString();
	EXPECT_TRUE(w.preview->isEnabled() && w.calibrate->isEnabled());
	EXPECT_GT(w.speed_ra->value(), 0);

	// Guiding. The history holds every frame of the run while it has no more
	// than 120, so the session and short-term RMSE follow from it.
	from = server.event_count();
	w.guide->click();
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"AGENT_START_PROCESS\"", "[[\"GUIDING\", \"On\"]]" }, 60000, from).empty());
	const guider_histories &h = window->guider_history();
	ASSERT_TRUE(run_events_until([&] { return h.last_frame >= 40; }));
	if (screenshot) {
		install_app_style_sheet(*static_cast<QApplication *>(QCoreApplication::instance()));
		window->tools_tabbar()->setCurrentIndex(3);
		window->resize(1300, 850);
		window->show();
		run_events_until([&] { return h.last_frame >= 60; });
	}
	ASSERT_TRUE(run_events_until([&] { return h.last_frame >= 101; }));
	// Every check reads one moment: no event runs between them. (The cache
	// may already hold the next update, which the window has not shown yet:
	// the checks read what the window shows.)
	int frames = h.last_frame;
	ASSERT_LE(frames, GUIDER_HISTORY_CAP);
	ASSERT_EQ(h.drift_ra.size(), frames);
	double ra = 0, dec = 0;
	// Short-term mode shows the short-term values, to the label's two decimals.
	label_pair(w.rmse->text(), &ra, &dec);
	EXPECT_NEAR(ra, rms(guider_tail(h.drift_ra, 30)), 0.0051) << w.rmse->text().toStdString();
	EXPECT_NEAR(dec, rms(guider_tail(h.drift_dec, 30)), 0.0051) << w.rmse->text().toStdString();
	EXPECT_EQ(w.rmse_kind->text(), "(short-term)");
	EXPECT_EQ(w.rmse->toolTip(), "Short-term RMSE over the most recent frames.");
	// Arc-seconds are the pixels times the guider's scale, on every frame.
	ASSERT_EQ(h.drift_ra_s.size(), frames);
	double scale = h.drift_ra_s[frames / 2] / h.drift_ra[frames / 2];
	for (int i = 0; i < frames; i++)
		ASSERT_NEAR(h.drift_ra_s[i], h.drift_ra[i] * scale, 1e-3 * (1 + fabs(h.drift_ra_s[i]))) << i;
	// Past frame 100 the response bars show the agent's values.
	EXPECT_TRUE(w.bar_ra->valid());
	EXPECT_TRUE(w.bar_dec->valid());
	// The agent's response: how a frame's drift follows the previous one.
	EXPECT_NEAR(w.bar_ra->value(), lag_one(guider_tail(h.drift_ra, 50)), 1e-3);
	EXPECT_NEAR(w.bar_dec->value(), lag_one(guider_tail(h.drift_dec, 50)), 1e-3);
	EXPECT_FALSE(w.response_ra->text().isEmpty());
	// Both layouts: the graph the last 54 points, the target plot all of them.
	EXPECT_EQ(w.graph->series(0)->y(), guider_tail(h.drift_ra, 54));
	EXPECT_EQ(w.target->target->x(), h.drift_ra);

	// Session mode: the label follows the whole run.
	window->on_guide_rmse_session();
	int seen = h.last_frame;
	ASSERT_TRUE(run_events_until([&] { return h.last_frame > seen; }));
	if (h.last_frame <= GUIDER_HISTORY_CAP) {
		label_pair(w.rmse->text(), &ra, &dec);
		EXPECT_NEAR(ra, rms(h.drift_ra), 0.0051) << w.rmse->text().toStdString();
		EXPECT_NEAR(dec, rms(h.drift_dec), 0.0051) << w.rmse->text().toStdString();
		EXPECT_EQ(w.rmse_kind->text(), "(session)");
	}

	if (screenshot)
		window->grab().save(screenshot);

	// Guide pressed again while guiding aborts instead of starting.
	from = server.event_count();
	w.guide->click();
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"AGENT_ABORT_PROCESS\"", "[[\"ABORT\", \"On\"]]" }, 60000, from).empty());
	ASSERT_TRUE(run_events_until([&] { return !process_state(INDIGO_BUSY_STATE); }));
	flush(server, "aborted");
	EXPECT_TRUE(sent_since(server, from, "AGENT_START_PROCESS").empty());
	EXPECT_TRUE(run_events_until([&] { return w.preview->isEnabled() && w.calibrate->isEnabled(); }));
	// Stop with nothing running sends nothing.
	from = server.event_count();
	w.stop->click();
	flush(server, "stopped");
	EXPECT_TRUE(sent_since(server, from).empty());

	// A right click on the guider image picks the star with one change.
	window->tools_tabbar()->setCurrentIndex(3);
	window->show();
	ImageViewer *viewer = window->guider_viewer();
	ASSERT_TRUE(run_events_until([&] { return viewer->currentImage() && viewer->currentImage()->width() == 640; }));
	QGraphicsItem *mark = viewer->pixmapItem()->childItems().value(2);
	ASSERT_NE(mark, nullptr);
	// The star's mark at each move the window makes: the agent's echo of the
	// selection, a frame's arrival.
	std::vector<std::pair<int, bool>> moves;   // picture width, mark shown
	QObject::connect(window.get(), &ImagerWindow::move_resize_guider_selection, viewer, [&](double x, double, int) {
		if (x == 600)
			moves.push_back({ viewer->currentImage()->width(), mark->isVisible() });
	});
	from = server.event_count();
	ASSERT_TRUE(right_click_image(viewer, 600, 400));
	EXPECT_EQ(w.star_x->value(), 600);
	EXPECT_EQ(w.star_y->value(), 400);
	flush(server, "star");
	sent = sent_since(server, from);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].rfind("AGENT_GUIDER_SELECTION [[\"X\", \"600\"], [\"Y\", \"400\"], [\"RADIUS\"", 0), 0u) << sent[0];
	ASSERT_TRUE(run_events_until([&] { return !moves.empty(); }));
	EXPECT_EQ(moves[0], std::make_pair(640, true));
	// The camera's frame cut to 320 x 240: the next frame leaves the star off
	// its picture, and its arrival takes the mark away.
	const char *frame_items[] = { "WIDTH", "HEIGHT" };
	const double quarter[] = { 320, 240 };
	indigo_change_number_property(nullptr, "Guider Agent", "CCD_FRAME", 2, frame_items, quarter);
	ASSERT_TRUE(run_events_until([] { return indigo_get_number(property_cache::get("Guider Agent", "CCD_FRAME"), "WIDTH") == 320; }));
	size_t before_small = moves.size();
	w.preview->click();
	ASSERT_TRUE(run_events_until([&] { return viewer->currentImage()->width() == 320; }));
	ASSERT_GT(moves.size(), before_small);
	EXPECT_EQ(moves[before_small], std::make_pair(320, false));
	ASSERT_TRUE(run_events_until([&] { return process_state(INDIGO_BUSY_STATE); }));
	w.preview->click();
	ASSERT_TRUE(run_events_until([&] { return !process_state(INDIGO_BUSY_STATE) && w.preview->isEnabled(); }));

	// Ctrl+Backspace clears the guide stars from any tab; the agent offers its
	// own clear, so that is what goes.
	window->tools_tabbar()->setCurrentIndex(0);
	window->show();
	window->activateWindow();
	ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
	from = server.event_count();
	QTest::keyClick(window->tools_tabbar(), Qt::Key_Backspace, Qt::ControlModifier);
	flush(server, "cleared");
	EXPECT_EQ(sent_since(server, from), std::vector<std::string>({ "AGENT_START_PROCESS [[\"CLEAR_SELECTION\", \"On\"]]" }));

	QThreadPool::globalInstance()->waitForDone();
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}

// The numbers of item in the changes of property the guider agent received.
static std::vector<double> sent_values(fake_server &server, size_t from, const char *property, const char *item) {
	std::vector<double> values;
	const std::string key = std::string("[\"") + item + "\", \"";
	for (const std::string &change : sent_since(server, from, property)) {
		size_t at = change.find(key);
		if (at != std::string::npos)
			values.push_back(atof(change.c_str() + at + key.size()));
	}
	return values;
}

// Quick changes of a setting and of the subframe reach the agent in the
// order they were made.
TEST_F(GuideTabTest, QuickChangesArriveInOrder) {
	fake_server server;
	ASSERT_GT(server.port(), 0);
	for (const char *xml : { "<defNumberVector device='Guider Agent' name='AGENT_GUIDER_SETTINGS' state='Ok' perm='rw'>"
				 "<defNumber name='EXPOSURE' format='%g' min='0' max='120' step='0.1'>1</defNumber>"
				 "<defNumber name='DELAY' format='%g' min='0' max='120' step='0.1'>0</defNumber></defNumberVector>",
		     "<defNumberVector device='Guider Agent' name='AGENT_GUIDER_SELECTION' state='Ok' perm='rw'>"
		     "<defNumber name='SUBFRAME' format='%g' min='0' max='10' step='1'>0</defNumber></defNumberVector>" })
		server.command(std::string("{\"cmd\": \"define\", \"xml\": \"") + xml + "\"}");
	conf.guider_subframe = 0;
	make_window();
	const auto &w = g();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("plain", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_TRUE(run_events_until([&] { return w.exposure->isEnabled() && w.exposure->maximum() == 120 && w.subframe->isEnabled(); }));
	ASSERT_TRUE(settle_connection(window.get(), server, "Guider Agent"));
	size_t from = server.event_count();
	std::vector<double> exposures, subframes;
	for (int i = 1; i <= 40; i++) {
		exposures.push_back(i * 0.5);
		w.exposure->setValue(exposures.back());
	}
	for (Qt::Key key : { Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up }) {
		QTest::keyClick(w.subframe, key);
		subframes.push_back(5.0 * w.subframe->currentIndex());
	}
	flush_window_writes(server, "Guider Agent", "ordered");
	EXPECT_EQ(sent_values(server, from, "AGENT_GUIDER_SETTINGS", "EXPOSURE"), exposures);
	EXPECT_EQ(sent_values(server, from, "AGENT_GUIDER_SELECTION", "SUBFRAME"), subframes);
	EXPECT_EQ(conf.guider_subframe, 1);
	window.reset();
	indigo_disconnect_server(entry);
}

// The guider agent unloaded from the observatory: the guide tab goes back to
// its empty look, the settings page zeroed and disabled.
TEST_F(GuideTabTest, ObservatoryUnloadOfTheGuiderEmptiesTheTab) {
	fake_server server({ "--agents" });
	ASSERT_GT(server.port(), 0);
	make_window();
	const auto &w = g();
	const capture_tab_widgets &c = window->capture_tab();
	indigo_server_entry *entry = nullptr;
	ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server.port(), &entry, nullptr), INDIGO_OK);
	ASSERT_TRUE(run_events_until([&] {
		return w.exposure->value() == 1 && w.exposure->isEnabled() && w.radius->value() == 8 && w.radius->isEnabled() && w.gain->isEnabled() &&
			w.subframe->isEnabled() && c.dither_amount->isEnabled();
	}));
	queue_device_write("Server", [] { indigo_change_text_property_1_raw(nullptr, "Server", "UNLOAD", "DRIVER", "indigo_agent_guider"); });
	ASSERT_TRUE(run_events_until([&] { return w.agent->count() == 0; }));
	for (QAbstractSpinBox *box : std::initializer_list<QAbstractSpinBox *>{ w.exposure, w.delay, w.star_x, w.star_y, w.radius, w.star_count, w.min_pulse,
		     w.max_pulse, w.calibration_steps, w.gain, w.offset, w.focal_length, w.tune[TUNE_AGGRESSIVITY_RA], c.dither_amount, c.dither_settle }) {
		EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
		// Zero, or the lowest value of a range the agent started above zero.
		QDoubleSpinBox *d = qobject_cast<QDoubleSpinBox *>(box);
		QSpinBox *s = qobject_cast<QSpinBox *>(box);
		EXPECT_EQ(d ? d->value() : s->value(), d ? fmax(d->minimum(), 0) : std::max(s->minimum(), 0)) << box->objectName().toStdString();
	}
	EXPECT_FALSE(w.subframe->isEnabled());
	EXPECT_FALSE(w.edge_clipping->isEnabled());
	EXPECT_FALSE(w.reverse_dec->isChecked() || w.reverse_dec->isEnabled());
	EXPECT_EQ(w.ra_first->text(), "Aggressiveness (%):");
	EXPECT_EQ(w.dec_second->text(), "Integral gain:");
	EXPECT_EQ(w.camera->count(), 0);
	EXPECT_FALSE(window->guiding_logged());
	QThreadPool::globalInstance()->waitForDone();
	wait_device_writes();
	window.reset();
	indigo_disconnect_server(entry);
}
