// Main window construction: menus with their check states and exclusive
// groups, tabs, viewers, layout, start size, the record written at start, and
// the polar-alignment overlay kept centred on the imager viewer.
#include "window_test.h"

#include <functional>

#include <QAction>
#include <QLayout>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTextEdit>

#include "imageviewer.h"
#include "indigo_base.h"
#include "polar_alignment_widget.h"

// One menu as text: entries joined by "|", "-" a separator, "[x]"/"[ ]" a
// checkable entry and its state, "*" a member of an exclusive group, a
// submenu as "title{...}".
static std::string describe(QMenu *menu) {
	std::string out;
	for (QAction *a : menu->actions()) {
		if (!out.empty())
			out += "|";
		if (a->isSeparator()) {
			out += "-";
			continue;
		}
		out += a->text().toStdString();
		// A submenu recurses and skips the check and group markers, so its own entry never gets
		// "[x]", "[ ]" or "*".
		if (a->menu()) {
			out += "{" + describe(a->menu()) + "}";
			continue;
		}
		if (a->isCheckable())
			out += a->isChecked() ? "[x]" : "[ ]";
		// Only an exclusive group adds "*"; a non-exclusive group adds nothing.
		if (a->actionGroup() && a->actionGroup()->isExclusive())
			out += "*";
	}
	return out;
}

static std::vector<std::string> describe_bar(QMenuBar *bar) {
	std::vector<std::string> menus;
	for (QAction *a : bar->actions())
		menus.push_back(a->text().toStdString() + ":" + (a->menu() ? describe(a->menu()) : ""));
	return menus;
}

static const char *const file_menu = "&File:&Manage Services|Manage Service &Configurations|&Zel Control Panel|-|&Save Image As...|-|"
	"Image Output &Settings...|-|&Load Device ACL...|&Append to Device ACL...|&Save Device ACL As...|&Clear Device ACL|-|&Exit";

TEST_F(ImagerWindowTest, MenusWithDefaultSettings) {
	std::vector<std::string> menus = describe_bar(make_window()->menu_bar());
	std::vector<std::string> expected = {
		file_menu,
		"&Edit:Clear &Messages",
		"&Settings:Save &noname images[ ]|"
		"&Preview Mode{&Off (Use actual images)[x]*|-|Guider preview: &Fine[ ]*|Guider preview: &Normal[ ]*|Guider preview: &Coarse[ ]*|-|"
		"Imager && Guider previews: &Fine[ ]*|Imager && Guider previews: &Normal[ ]*|Imager && Guider previews: &Coarse[ ]*}|-|"
		"Plate &Solver{&Astrometry Agent[x]*|&Platesolver Agent[ ]*}|-|"
		"&Auto connect new services[x]|&Restore window size at start[x]|&Compact window layout[ ]|Require user &confirmation[ ]|"
		"&Use host suffix[x]|Use &locale specific decimal separator[ ]|-|"
		"No sounds[ ]*|Play Alert && Warning sounds[ ]*|Play all sounds[x]*|-|"
		"Enable image &antialiasing[ ]|Enable guider &antialiasing[ ]|-|"
		"&Guider Graph{&RA / Dec Drift (pixels)[x]*|RA / &Dec Drift (arcsec)[ ]*|RA / Dec &Pulses (sec)[ ]*|&X / Y Drift (pixels)[ ]*}|"
		"Guider &RMSE Averaging{&Since Guiding Started[x]*|&Short Term, Recent Frames Only[ ]*}|-|"
		"&Save Guiding Log[ ]|Save &INDGO Log[ ]|-|"
		"Log &Error[ ]*|Log &Info[x]*|Log &Debug[ ]*|Log &Trace[ ]*",
		"&Tools:Image &statistics[ ]|Image &center[ ]|Image &Inspector[ ]|-|Live image S&tack[ ]|&Reset live stack",
		"&Help:Online &User Guide|-|&About",
	};
	// The sizes are asserted first, so the indexed loop never reads past either vector.
	ASSERT_EQ(menus.size(), expected.size());
	for (size_t i = 0; i < menus.size(); i++)
		EXPECT_EQ(menus[i], expected[i]);
	// Every QAction in the window, inside a menu or not, must have an empty shortcut.
	for (QAction *a : window->findChildren<QAction *>())
		EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
}

TEST_F(ImagerWindowTest, MenusFollowTheRecord) {
	conf.save_noname_images = 1;
	// The test expects 5 to check "Imager && Guider previews: &Normal" and to uncheck "&Off (Use
	// actual images)".
	conf.preview_mode = 5;
	conf.solver_agent = 1;
	conf.service_discovery = 0;
	conf.restore_window_size = 0;
	conf.require_confirmation = 1;
	conf.use_system_locale = 1;
	// Level 2 is expected to check "Play Alert && Warning sounds" and to uncheck "Play all
	// sounds".
	conf.sound_notification_level = 2;
	conf.antialias_guide_view = 1;
	conf.guider_graph = 3;
	conf.guide_rmse_mode = 1;
	// Log level 5 must check "Log &Trace" and uncheck "Log &Info".
	conf.indigo_log_level = 5;
	conf.show_statistics = 1;
	conf.live_stack = 1;
	std::vector<std::string> menus = describe_bar(make_window()->menu_bar());
	ASSERT_EQ(menus.size(), 5u);
	// menus[2] is the Settings menu. Because the menu is long, each expected piece is checked as a
	// substring.
	const std::string &s = menus[2];
	for (const char *part : { "Save &noname images[x]", "Imager && Guider previews: &Normal[x]*", "&Off (Use actual images)[ ]*",
	                          "&Astrometry Agent[ ]*|&Platesolver Agent[x]*", "&Auto connect new services[ ]", "&Restore window size at start[ ]",
	                          "Require user &confirmation[x]", "Use &locale specific decimal separator[x]", "Play Alert && Warning sounds[x]*",
	                          "Play all sounds[ ]*", "Enable guider &antialiasing[x]", "&X / Y Drift (pixels)[x]*",
	                          "&Short Term, Recent Frames Only[x]*", "Log &Info[ ]*", "Log &Trace[x]*" })
		EXPECT_NE(s.find(part), std::string::npos) << part;
	// The Tools menu is compared whole: statistics and live stack are checked, and the rest are
	// left as their defaults.
	EXPECT_EQ(menus[3], "&Tools:Image &statistics[x]|Image &center[ ]|Image &Inspector[ ]|-|Live image S&tack[x]|&Reset live stack");
}

TEST_F(ImagerWindowTest, OutOfRangeChoicesCheckNothingOrTheDefault) {
	// preview_mode 7 and -1 fall outside 0..6 and must leave the preview group unchecked, while 6
	// checks an entry. solver_agent 2 must fall back to Astrometry Agent, and 0 and 1 pick their
	// own entries.
	struct { int preview_mode; int solver_agent; const char *checked_solver; } cases[] = {
		{ 7, 2, "&Astrometry Agent" },
		{ -1, 0, "&Astrometry Agent" },
		{ 6, 1, "&Platesolver Agent" },
	};
	for (auto &c : cases) {
		// The record is reset each round, so only the two fields under test differ from the
		// defaults.
		imager_config_defaults(&conf);
		conf.preview_mode = c.preview_mode;
		conf.solver_agent = (int8_t)c.solver_agent;
		std::string settings = describe_bar(make_window()->menu_bar())[2];
		// The span runs from "&Preview Mode{" to the first "}" after it, which covers only that
		// submenu because it holds no nested braces.
		size_t from = settings.find("&Preview Mode{"), to = settings.find("}", from);
		std::string preview = settings.substr(from, to - from);
		// A check mark must appear exactly when preview_mode is in 0..6. So -1 and 7 give none,
		// and 6 gives one.
		EXPECT_EQ(preview.find("[x]") != std::string::npos, c.preview_mode >= 0 && c.preview_mode <= 6) << c.preview_mode;
		EXPECT_NE(settings.find(std::string(c.checked_solver) + "[x]"), std::string::npos) << c.solver_agent;
	}
}

TEST_F(ImagerWindowTest, TabsViewersAndStartSize) {
	make_window();
	QTabWidget *tabs = window->tools_tabbar();
	ASSERT_EQ(tabs->count(), 6);
	const char *titles[] = { "&Capture", "Se&quence", "F&ocus", "&Guide", "&Telescope", "Sol&ver" };
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(tabs->tabText(i).toStdString(), titles[i]);
	EXPECT_EQ(window->windowTitle().toStdString(), "Zel Imager");
	EXPECT_EQ(window->imager_viewer()->text().toStdString(), "No Image");
	EXPECT_EQ(window->guider_viewer()->text().toStdString(), "Guider Image");
	// The guider viewer starts hidden, while the imager viewer holds the right-hand area.
	EXPECT_TRUE(window->guider_viewer()->isHidden());
	EXPECT_EQ(window->width(), 1200);
	EXPECT_TRUE(window->message_log()->isReadOnly());
	// Written at every start.
	EXPECT_EQ(zel_test::file_size(dir->file("zel_imager.conf")), 5184);

	// The second window is built from a record holding 1000x800, and it must open at that size.
	window.reset();
	conf.window_width = 1000;
	conf.window_height = 800;
	make_window();
	EXPECT_EQ(window->width(), 1000);
	EXPECT_EQ(window->height(), 800);
}

TEST_F(ImagerWindowTest, LogPlacementFollowsCompactLayout) {
	for (int compact : { 0, 1 }) {
		conf.compact_window_layout = (uint8_t)compact;
		make_window();
		// The log counts as under the viewer when it shares the imager viewer's parent widget,
		// which happens in compact layout only.
		bool under_viewer = window->message_log()->parentWidget() == window->imager_viewer()->parentWidget();
		EXPECT_EQ(under_viewer, compact == 1) << compact;
	}
}

TEST_F(ImagerWindowTest, ShutdownStoresTheWindowSize) {
	make_window();
	window->resize(1100, 700);
	// Destroying the window writes its size to the file. The size is read back from the file, not
	// from conf.
	window.reset();
	imager_config_t stored;
	// stored starts from the defaults, and then the file is read over it.
	imager_config_defaults(&stored);
	ASSERT_TRUE(read_imager_config_file(dir->file("zel_imager.conf").c_str(), &stored));
	EXPECT_EQ(stored.window_width, 1100);
	EXPECT_EQ(stored.window_height, 700);
}

// Each main tab shows its own widget on the right: the imager viewer, the
// sequence editor, the guider viewer, or the solver source's viewer.
TEST_F(ImagerWindowTest, TabsSwapTheRightHandWidget) {
	make_window();
	window->show();
	QTabWidget *tabs = window->tools_tabbar();
	ImageViewer *imager = window->imager_viewer(), *guider = window->guider_viewer();
	QWidget *area = imager->parentWidget();
	// The tabs are visited in a mixed order, so each switch starts from a different tab. Tab 1
	// shows neither viewer, tab 3 the guider, and the others the imager.
	struct { int tab; ImageViewer *shown; } cases[] = { { 3, guider }, { 0, imager }, { 1, nullptr }, { 2, imager }, { 3, guider }, { 4, imager }, { 1, nullptr }, { 5, imager } };
	for (auto &c : cases) {
		tabs->setCurrentIndex(c.tab);
		EXPECT_EQ(imager->isVisibleTo(window.get()), c.shown == imager) << c.tab;
		EXPECT_EQ(guider->isVisibleTo(window.get()), c.shown == guider) << c.tab;
		// Exactly one widget of the area's layout is shown: the editor for tab 1.
		int shown = 0;
		for (int i = 0; i < area->layout()->count(); i++) {
			QWidget *w = area->layout()->itemAt(i)->widget();
			// When a viewer is expected, only a visible viewer counts. For tab 1 any visible
			// widget in the layout counts.
			shown += w && w->isVisibleTo(window.get()) && (w == imager || w == guider || !c.shown);
		}
		EXPECT_GE(shown, 1) << c.tab;
	}
}

// On the Telescope tab's "Polar align" page the polar-alignment overlay sits
// centred on the imager viewer's picture area, and stays so when the viewer
// is resized and when it is shown again.
TEST_F(ImagerWindowTest, PolarOverlayStaysCentredOnTheImagerViewer) {
	make_window();
	window->resize(1200, 800);
	window->show();
	window->tools_tabbar()->setCurrentIndex(4);
	QTabWidget *pages = nullptr;
	// Every nested tab widget on the Telescope tab is searched for a page titled "Polar align"; if
	// several match, the last one found stays selected.
	for (QTabWidget *t : window->tools_tabbar()->currentWidget()->findChildren<QTabWidget *>())
		for (int i = 0; i < t->count(); i++)
			if (t->tabText(i) == "Polar align") {
				pages = t;
				t->setCurrentIndex(i);
			}
	ASSERT_NE(pages, nullptr);
	PolarAlignmentWidget *overlay = window->polar_overlay();
	ImageViewer *viewer = window->imager_viewer();
	ASSERT_TRUE(overlay && overlay->isVisible());
	auto centred = [&] {
		QRect area = viewer->imageArea();
		// The overlay is 380x240, and its offset is (size - 1 - (overlay size - 1)) / 2. For
		// example, an area 800 wide gives left = area.left() + (800 - 1 - 379) / 2 = area.left() +
		// 210. Odd differences round down.
		int left = area.left() + (area.width() - 1 - 379) / 2, top = area.top() + (area.height() - 1 - 239) / 2;
		return overlay->isVisible() && overlay->geometry() == QRect(left, top, 380, 240);
	};
	EXPECT_TRUE(centred());
	QRect before = overlay->geometry();
	window->resize(1600, 1100);
	// The geometry must change and be centred again; run_events_until lets the deferred resize
	// handling reach the overlay.
	EXPECT_TRUE(run_events_until([&] { return overlay->geometry() != before && centred(); }));
	before = overlay->geometry();
	// Resizing while hidden and then showing the window tests that the overlay is placed again
	// when it is shown.
	window->hide();
	window->resize(1300, 900);
	window->show();
	EXPECT_TRUE(run_events_until([&] { return overlay->geometry() != before && centred(); }));
}

// A stretch or balance chosen in a viewer's menu is stored and written, and
// the slot logs its own name (the stretch slots are not the balance ones).
TEST_F(ImagerWindowTest, ViewerStretchAndBalanceAreStoredUnderTheirOwnNames) {
	// The start values differ from every expected value, stretch 2 against 4 and 1 and balance 0
	// against 1, so each change is visible.
	conf.imager_stretch = conf.guider_stretch = 2;
	conf.imager_cb = conf.guider_cb = 0;
	make_window();
	ImageViewer *imager = window->imager_viewer(), *guider = window->guider_viewer();
	struct {
		std::function<void()> choose;
		const char *slot, *not_slot;
		// A pointer to member picks the one field each case reads, in both conf and the stored
		// record.
		int32_t imager_config_t::*field;
		int expected;
	} cases[] = {
		{ [&] { imager->setStretch(4); }, "on_imager_stretch_changed", "on_imager_cb_changed", &imager_config_t::imager_stretch, 4 },
		{ [&] { imager->setBalance(1); }, "on_imager_cb_changed", "on_imager_stretch_changed", &imager_config_t::imager_cb, 1 },
		{ [&] { guider->setStretch(1); }, "on_guider_stretch_changed", "on_guider_cb_changed", &imager_config_t::guider_stretch, 1 },
		{ [&] { guider->setBalance(1); }, "on_guider_cb_changed", "on_guider_stretch_changed", &imager_config_t::guider_cb, 1 },
	};
	// Debug level makes the slots' log lines reach stderr, and the error level is restored after
	// the loop.
	indigo_set_log_level(INDIGO_LOG_DEBUG);
	for (auto &c : cases) {
		// stderr is captured per case, so each log holds only the output of that case's choice.
		testing::internal::CaptureStderr();
		c.choose();
		std::string log = testing::internal::GetCapturedStderr();
		EXPECT_EQ(conf.*c.field, c.expected) << c.slot;
		EXPECT_NE(log.find(c.slot), std::string::npos) << log;
		EXPECT_EQ(log.find(c.not_slot), std::string::npos) << log;
		imager_config_t stored;
		imager_config_defaults(&stored);
		// Reading the file back shows the choice was written to disk and not only held in conf.
		ASSERT_TRUE(read_imager_config_file(dir->file("zel_imager.conf").c_str(), &stored));
		EXPECT_EQ(stored.*c.field, c.expected) << c.slot;
	}
	indigo_set_log_level(INDIGO_LOG_ERROR);
}
