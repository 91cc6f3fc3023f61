// PlateSolverWindow under offscreen Qt: the control-state rule, hints kept in
// the solver settings file, the Indexes tab, the log pane, and a solve of a
// rendered field that shows the solution, copies it and writes the .wcs file.
#include "engine_test_util.h"
#include "imageviewer.h"
#include "indigo_solver_download.h"
#include "plate_solver_window.h"
#include "viewer_config.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace engine_test;

namespace {

// Looks up a descendant widget by its object name. A miss is recorded as a non-fatal failure that
// names the widget, and null is still returned to the caller.
template <typename T> T *child(QWidget *window, const QString &name) {
	T *widget = window->findChild<T *>(name);
	EXPECT_NE(widget, nullptr) << name.toStdString();
	return widget;
}

// Every test: its own configuration and index folders, no index address, and
// dialog hooks that record the question and give the set answer.
struct SolverWindowTest : ::testing::Test {
	// Each test gets a fresh scratch folder. The configuration folder and the cache folder both
	// live under it, so no test sees another's settings or indexes.
	ScratchDir dir;
	// Points to cache/solver under the scratch folder. Index files written here are the ones the
	// window lists as installed.
	std::string index_folder;
	// Holds the value the confirm hook returns. Tests set it to true to accept a deletion or an
	// overwrite.
	bool answer = false;
	// Each confirm call appends one entry here, as the title and the text joined by "|".
	QStringList questions;
	void SetUp() override {
		// QApplication is built once for the whole test process and never deleted. Its argc and
		// argv are static so that they outlive it, as Qt requires.
		static int argc = 1;
		static char name[] = "test_plate_solver_window";
		static char *argv[] = { name, nullptr };
		static QApplication *app = new QApplication(argc, argv);
		(void)app;
		// Sends the window's QSettings files into the scratch config folder. That is where
		// settings_path looks for them.
		setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
		setenv("INDIGO_CACHE_BASE", dir.file("cache").c_str(), 1);
		// With no index address set, any download fails at once. ControlStateRule relies on that
		// failure.
		unsetenv(INDIGO_SOLVER_INDEX_URL_VARIABLE);
		mkdir(dir.file("cache").c_str(), 0755);
		index_folder = dir.file("cache/solver");
		mkdir(index_folder.c_str(), 0755);
		// viewer_config is global, so each test resets it to defaults before adjusting it. The
		// config path is also pointed into the scratch folder.
		viewer_config_defaults(&viewer_config);
		viewer_config.log_level = 1;
		format_config_path(viewer_config_path, dir.path.c_str(), "zel_platesolver.conf");
		// Messages are dropped, so no modal box can block a test under offscreen Qt.
		viewer_dialog_hooks.message = [](QWidget *, const char *, const char *, QMessageBox::Icon) {};
		viewer_dialog_hooks.confirm = [this](QWidget *, const QString &title, const QString &text) {
			questions << title + "|" + text;
			return answer;
		};
	}
	// Restores the default hooks. Without this, the confirm lambda would keep capturing a fixture
	// that has already been destroyed.
	void TearDown() override { viewer_dialog_hooks = viewer_dialogs(); }
	QString settings_path() const { return QString::fromStdString(dir.file("config/zel_platesolver_solver.conf")); }
};

// Stands in for the catalogue overlay: records what the window asks of it.
struct FakeOverlay : SolutionOverlay {
	// These point to counters owned by the test. They must outlive the overlay once the window
	// holds it.
	int *builds, *clears;
	FakeOverlay(int *b, int *c) : builds(b), clears(c) {}
	void clear() override { (*clears)++; }
	// Reports 3 deep-sky objects only when deep sky is asked for and the image has a solved scale
	// above zero. It reports 7 stars whenever stars are asked for. After a failed solve the scale
	// is 0, so the deep-sky count drops to 0.
	void build(const preview_image &image, bool, bool deep_sky, bool stars, int *deep_sky_count, int *star_count) override {
		(*builds)++;
		*deep_sky_count = deep_sky && image.m_wcs.scale > 0 ? 3 : 0;
		*star_count = stars ? 7 : 0;
	}
	void layout_labels() override {}
};

SolverEngine *engine_of(PlateSolverWindow *window) {
	return window->findChild<SolverEngine *>();
}

QStringList log_lines(PlateSolverWindow *window) {
	return child<QPlainTextEdit>(window, "log_pane")->toPlainText().split('\n');
}

// mid(9) drops the "HH:MM:SS " time prefix (8 characters plus a space) that the log pane puts
// before each line. The rest must then match text exactly.
bool logged(PlateSolverWindow *window, const QString &text) {
	for (const QString &line : log_lines(window))
		if (line.mid(9) == text)
			return true;
	return false;
}

}

TEST_F(SolverWindowTest, ControlStateRule) {
	SolvableField field;
	// The field's index is made in "spare", outside the index folder. The window therefore starts
	// with no index installed.
	ASSERT_TRUE(field.make(dir.file("spare"), dir.file("field.fits")));
	const QString image = QString::fromStdString(dir.file("field.fits"));
	{
		PlateSolverWindow window;
		QPushButton *solve = child<QPushButton>(&window, "solve_button");
		QLabel *warning = child<QLabel>(&window, "index_warning");
		EXPECT_FALSE(solve->isEnabled());
		EXPECT_EQ(window.windowTitle(), "Zel Platesolver");
		// None of the image-viewer actions in this list may appear in the solver window's menus.
		for (QAction *act : window.findChildren<QAction *>())
			for (const char *gone : { "Convert &RAW to FITS", "&Quick Stack", "&Delete File", "Image &Inspector" })
				EXPECT_NE(act->text(), gone);
		window.open_image(image);
		EXPECT_FALSE(solve->isEnabled());
		EXPECT_EQ(solve->toolTip(), "Select at least one index to use in the Indexes tab");
		EXPECT_EQ(warning->text(), "No indexes installed, download the ones you need in the Indexes tab.");
		EXPECT_FALSE(warning->isHidden());
		EXPECT_FALSE(child<QLabel>(&window, "no_index_label")->isHidden());
		EXPECT_FALSE(child<QPushButton>(&window, "abort_button")->isEnabled());
	}
	// An index is now installed but not yet selected. The warning therefore changes from
	// "installed" to "selected".
	ASSERT_TRUE(write_small_index(index_folder + "/index-01deg-tyc2.isix", 1.0f));
	PlateSolverWindow window;
	window.open_image(image);
	QPushButton *solve = child<QPushButton>(&window, "solve_button");
	QLabel *warning = child<QLabel>(&window, "index_warning");
	EXPECT_FALSE(solve->isEnabled());
	EXPECT_EQ(warning->text(), "No indexes selected, select the ones you need in the Indexes tab.");
	EXPECT_TRUE(child<QLabel>(&window, "no_index_label")->isHidden());
	// The "use_" box selects an installed index for solving. The selection is written to the
	// settings file at once.
	child<QCheckBox>(&window, "use_INDEX_01DEG_TYC2")->click();
	EXPECT_TRUE(solve->isEnabled());
	EXPECT_EQ(solve->toolTip(), "");
	EXPECT_TRUE(warning->isHidden());
	EXPECT_EQ(QSettings(settings_path(), QSettings::IniFormat).value("indexes/used").toStringList(), QStringList({ "INDEX_01DEG_TYC2" }));

	// A download (it fails: no address is set) disables solving while it runs.
	child<QCheckBox>(&window, "INDEX_02DEG_TYC2")->click();
	// Clicking the box without the "use_" prefix starts an install. The download state is already
	// set when click() returns, even though the transfer runs on.
	SolverEngine *engine = engine_of(&window);
	ASSERT_TRUE(engine->is_downloading());
	EXPECT_FALSE(solve->isEnabled());
	EXPECT_EQ(solve->toolTip(), "Index download in progress");
	EXPECT_FALSE(child<QProgressBar>(&window, "download_progress")->isHidden());
	EXPECT_TRUE(child<QLabel>(&window, "download_status")->text().startsWith("Downloading index-02deg-tyc2.isix: 0 of 358 MB"));
	// The download runs asynchronously, so the test waits up to 10 s for it to fail. Solving must
	// then be enabled again and the box unchecked.
	EXPECT_TRUE(QTest::qWaitFor([&]() { return !engine->is_downloading(); }, 10000));
	EXPECT_TRUE(solve->isEnabled());
	EXPECT_EQ(child<QLabel>(&window, "download_status")->text(), "The last index change failed, see the log.");
	EXPECT_TRUE(child<QProgressBar>(&window, "download_progress")->isHidden());
	EXPECT_FALSE(child<QCheckBox>(&window, "INDEX_02DEG_TYC2")->isChecked());
	// Exactly one log line may carry the failure.
	EXPECT_TRUE(log_lines(&window).filter("Index download failed, index-02deg-tyc2.isix: 'the address of the index files is unknown").size() == 1) << log_lines(&window).join("\n").toStdString();
}

TEST_F(SolverWindowTest, HintsStoredAndRestored) {
	{
		PlateSolverWindow window;
		// These are the defaults with no settings file. The radius, scale and depth boxes show
		// special text at their lowest value.
		EXPECT_EQ(child<QDoubleSpinBox>(&window, "hint_radius")->text(), "Blind");
		EXPECT_EQ(child<QLineEdit>(&window, "hint_ra")->text(), "00:00:00.00");
		EXPECT_EQ(child<QLineEdit>(&window, "hint_dec")->text(), "+00:00:00.0");
		EXPECT_EQ(child<QComboBox>(&window, "hint_epoch")->currentText(), "J2000");
		EXPECT_EQ(child<QDoubleSpinBox>(&window, "hint_scale")->text(), "Unknown");
		EXPECT_EQ(child<QComboBox>(&window, "hint_parity")->currentText(), "Any");
		EXPECT_EQ(child<QSpinBox>(&window, "hint_downsample")->value(), 2);
		EXPECT_EQ(child<QSpinBox>(&window, "hint_depth")->text(), "Auto");
		EXPECT_EQ(child<QSpinBox>(&window, "hint_cpu_limit")->value(), 180);
		// No index used: an empty value.
		QFile file(settings_path());
		// Building the window already writes the settings file, so it exists before any change is
		// made.
		ASSERT_TRUE(file.open(QIODevice::ReadOnly));
		const QByteArray text = file.readAll();
		EXPECT_TRUE(text.contains("[indexes]\nused=\n")) << text.toStdString();
		// QSettings writes an invalid QVariant as "@Invalid()". An empty selection must be stored
		// as an empty list instead.
		EXPECT_FALSE(text.contains("@Invalid")) << text.toStdString();

		child<QLineEdit>(&window, "hint_ra")->setText("5:35:17");
		child<QLineEdit>(&window, "hint_dec")->setText("-5:23:28");
		child<QDoubleSpinBox>(&window, "hint_radius")->setValue(2.5);
		child<QDoubleSpinBox>(&window, "hint_scale")->setValue(1.5);
		child<QSpinBox>(&window, "hint_depth")->setValue(50);
		child<QComboBox>(&window, "hint_epoch")->setCurrentIndex(1);
		QComboBox *parity = child<QComboBox>(&window, "hint_parity");
		// setCurrentIndex alone does not emit activated, so the signal that stores the parity is
		// emitted by hand.
		parity->setCurrentIndex(1);
		emit parity->activated(1);        // what choosing an item does
	}
	// The window has been destroyed at this point. Every hint must already be in the file.
	QSettings settings(settings_path(), QSettings::IniFormat);
	// The scale is stored in degrees per pixel, so 1.5"/px becomes 1.5/3600, about 0.000417.
	EXPECT_DOUBLE_EQ(settings.value("hints/scale").toDouble(), 1.5 / 3600);
	// RA is stored as decimal hours: 5:35:17 gives 5 + 0.5833 + 0.0047, about 5.5881.
	EXPECT_DOUBLE_EQ(settings.value("hints/ra").toDouble(), 5 + 35 / 60.0 + 17 / 3600.0);
	EXPECT_DOUBLE_EQ(settings.value("hints/radius").toDouble(), 2.5);
	// Epoch index 1 (JNow) is stored as 0. From the cases below, any other stored value shows as
	// J2000.
	EXPECT_EQ(settings.value("hints/epoch").toDouble(), 0.0);
	// Parity index 1 (Normal) is stored as -1. Below, any negative value reads back as Normal, any
	// positive value as Mirrored, and 0 as Any.
	EXPECT_EQ(settings.value("hints/parity").toInt(), -1);
	EXPECT_EQ(settings.value("hints/depth").toInt(), 50);
	{
		PlateSolverWindow window;
		// Restored values are shown zero-padded with fixed decimals. That is not the text that was
		// typed.
		EXPECT_EQ(child<QLineEdit>(&window, "hint_ra")->text(), "05:35:17.00");
		EXPECT_EQ(child<QLineEdit>(&window, "hint_dec")->text(), "-05:23:28.0");
		EXPECT_EQ(child<QDoubleSpinBox>(&window, "hint_scale")->text(), "1.50 \"/px");
		EXPECT_EQ(child<QComboBox>(&window, "hint_epoch")->currentText(), "JNow");
		EXPECT_EQ(child<QComboBox>(&window, "hint_parity")->currentText(), "Normal");
	}
	struct { double epoch; int parity; const char *epoch_text, *parity_text; } cases[] = {
		{ 1950, -5, "J2000", "Normal" },
		{ 0, 3, "JNow", "Mirrored" },
		{ 2000, 0, "J2000", "Any" },
	};
	for (auto &c : cases) {
		// Each temporary QSettings writes its value when destroyed, before the window reads the
		// file.
		QSettings(settings_path(), QSettings::IniFormat).setValue("hints/epoch", c.epoch);
		QSettings(settings_path(), QSettings::IniFormat).setValue("hints/parity", c.parity);
		PlateSolverWindow window;
		EXPECT_EQ(child<QComboBox>(&window, "hint_epoch")->currentText(), c.epoch_text) << c.epoch;
		EXPECT_EQ(child<QComboBox>(&window, "hint_parity")->currentText(), c.parity_text) << c.parity;
	}
}

TEST_F(SolverWindowTest, DeletingAnIndexAsksFirst) {
	const std::string path = index_folder + "/index-05deg-tyc2.isix";
	ASSERT_TRUE(write_small_index(path, 5.0f));
	// INDEX_20DEG_TYC2 is not installed. Building the window drops it from the stored selection,
	// leaving only the installed index.
	QSettings(settings_path(), QSettings::IniFormat).setValue("indexes/used", QStringList({ "INDEX_05DEG_TYC2", "INDEX_20DEG_TYC2" }));
	PlateSolverWindow window;
	EXPECT_TRUE(child<QCheckBox>(&window, "use_INDEX_05DEG_TYC2")->isChecked());
	EXPECT_EQ(QSettings(settings_path(), QSettings::IniFormat).value("indexes/used").toStringList(), QStringList({ "INDEX_05DEG_TYC2" }));
	QCheckBox *box = child<QCheckBox>(&window, "INDEX_05DEG_TYC2");
	ASSERT_TRUE(box->isChecked());
	// Unchecking an installed index asks first. With the answer false, the box stays checked and
	// the file stays.
	box->click();
	ASSERT_EQ(questions.size(), 1);
	EXPECT_TRUE(questions[0].startsWith(QString::fromUtf8("Delete index|Delete index 5° Tycho-2 (FOV 4.5° - 10°, 178 MB)?\nIt has to be downloaded again")));
	EXPECT_TRUE(box->isChecked());
	EXPECT_TRUE(exists(path));
	answer = true;
	// Once the deletion is accepted, the file and its "use_" box are removed and the no-index
	// label shows again.
	box->click();
	EXPECT_FALSE(box->isChecked());
	EXPECT_FALSE(exists(path));
	EXPECT_EQ(window.findChild<QCheckBox *>("use_INDEX_05DEG_TYC2"), nullptr);
	EXPECT_FALSE(child<QLabel>(&window, "no_index_label")->isHidden());
}

TEST_F(SolverWindowTest, LogPaneKeepsTheLastThousandLines) {
	PlateSolverWindow window;
	SolverEngine *engine = engine_of(&window);
	for (int i = 0; i < 1005; i++)
		emit engine->message_received(QString("line %1").arg(i));
	QStringList lines = log_lines(&window);
	ASSERT_EQ(lines.size(), 1000);
	EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d line 5$").match(lines.first()).hasMatch()) << lines.first().toStdString();
	EXPECT_TRUE(lines.last().endsWith(" line 1004"));
}

TEST_F(SolverWindowTest, SolvesARenderedFieldAndWritesItsWcs) {
	SolvableField field;
	// The field's 1° index is made inside the index folder, so it counts as installed.
	ASSERT_TRUE(field.make(index_folder, dir.file("field.fits")));
	// The selection and downsample 1 are stored before the window exists, so it loads them at
	// start.
	QSettings(settings_path(), QSettings::IniFormat).setValue("indexes/used", QStringList({ "INDEX_01DEG_TYC2" }));
	QSettings(settings_path(), QSettings::IniFormat).setValue("hints/downsample", 1);
	PlateSolverWindow window;
	window.open_image(QString::fromStdString(dir.file("field.fits")));
	SolverEngine *engine = engine_of(&window);
	QPushButton *solve = child<QPushButton>(&window, "solve_button");
	ASSERT_TRUE(solve->isEnabled());
	QLabel *led = child<QLabel>(&window, "led_label");
	// The led property reads grey when idle, orange while solving, green after a success and red
	// after a failure.
	EXPECT_EQ(led->property("led").toString(), "grey");
	solve->click();
	EXPECT_EQ(led->property("led").toString(), "orange");
	EXPECT_FALSE(solve->isEnabled());
	EXPECT_TRUE(child<QPushButton>(&window, "abort_button")->isEnabled());
	// The solve runs in the background, so the test waits up to 300 s for it to end.
	ASSERT_TRUE(QTest::qWaitFor([&]() { return !engine->is_solving(); }, 300000));
	ASSERT_EQ(led->property("led").toString(), "green") << log_lines(&window).join("\n").toStdString();
	EXPECT_TRUE(logged(&window, "Solving field.fits"));
	EXPECT_TRUE(logged(&window, "Solving started"));
	EXPECT_EQ(child<QLabel>(&window, "file_label")->text(), "field.fits");

	auto value = [&](const char *key) { return child<QLabel>(&window, QString("result_") + key)->text(); };
	EXPECT_TRUE(value("RA").startsWith("10:01:1")) << value("RA").toStdString();         // 150.3° = 10:01:12
	EXPECT_TRUE(value("DEC").startsWith("+40:1")) << value("DEC").toStdString();         // +40:12:00
	EXPECT_EQ(value("EPOCH"), "J2000");
	EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d\\d°$").match(value("ANGLE")).hasMatch()) << value("ANGLE").toStdString();
	// The rendered field is 1200 × 5.4" = 6480" = 1.8° wide and 800 × 5.4" = 4320" = 1.2° high.
	EXPECT_TRUE(QRegularExpression("^1\\.8\\d\\d° x 1\\.2\\d\\d°$").match(value("FIELD")).hasMatch()) << value("FIELD").toStdString();
	EXPECT_TRUE(QRegularExpression("^5\\.[34]\\d\\d \"/px$").match(value("SCALE")).hasMatch()) << value("SCALE").toStdString();
	EXPECT_EQ(value("INDEX"), QString::fromUtf8("1°"));

	// The solution is also written into the image on show. Its scale there is in degrees per
	// pixel, so it is multiplied by 3600 to give "/px.
	preview_image *shown = window.findChild<ImageViewer *>()->currentImage();
	ASSERT_NE(shown, nullptr);
	EXPECT_NEAR(shown->m_wcs.ra, 150.3, 0.01);
	EXPECT_NEAR(shown->m_wcs.dec, 40.2, 0.01);
	EXPECT_NEAR(shown->m_wcs.scale * 3600, 5.4, 0.01);
	EXPECT_NE(shown->m_wcs.parity, 0);

	// The overlay is built on the solved image with the boxes' counts.
	int builds = 0, clears = 0;
	// The window takes ownership of the overlay. The counters are locals that outlive it within
	// this test.
	window.set_overlay(std::make_unique<FakeOverlay>(&builds, &clears));
	QCheckBox *deep = child<QCheckBox>(&window, "show_deep_sky");
	// Checking the box builds the overlay, and the label shows the count it returns. The choice is
	// also kept in viewer_config.
	deep->setChecked(true);
	EXPECT_EQ(deep->text(), "Deep sky (3)");
	EXPECT_EQ(viewer_config.show_deep_sky, 1);
	EXPECT_EQ(child<QCheckBox>(&window, "show_stars")->text(), "Stars");
	// A new stretch rebuilds the picture; the solution is written into it again.
	const int before = builds;
	// A stretch change replaces the shown image. The solution must be copied into the new image
	// and the overlay built again.
	emit window.findChild<ImageViewer *>()->stretchChanged(1);
	shown = window.findChild<ImageViewer *>()->currentImage();
	EXPECT_NEAR(shown->m_wcs.scale * 3600, 5.4, 0.01);
	EXPECT_GT(builds, before);

	child<QPushButton>(&window, "copy_solution_button")->click();
	QStringList copied = QApplication::clipboard()->text().split('\n');
	// The first line names the image. Each later line puts a result key before that result's label
	// text.
	ASSERT_EQ(copied.size(), 9);
	EXPECT_EQ(copied[0], "Image: field.fits");
	EXPECT_EQ(copied[1], "RA " + value("RA"));
	EXPECT_EQ(copied[8], "INDEX " + value("INDEX"));
	child<QPushButton>(&window, "copy_coordinates_button")->click();
	EXPECT_EQ(QApplication::clipboard()->text(), value("RA") + " " + value("DEC"));

	// The WCS file takes the image's name with a .wcs extension, in the same folder.
	const std::string wcs = dir.file("field.wcs");
	child<QPushButton>(&window, "save_wcs_button")->click();
	EXPECT_TRUE(logged(&window, QString("Solution saved to %1").arg(QString::fromStdString(wcs))));
	std::vector<uint8_t> bytes = read_file(wcs);
	// The header fills exactly one 2880-byte FITS block.
	ASSERT_EQ(bytes.size(), 2880u);
	std::string header(bytes.begin(), bytes.end());
	// The FITS value field starts after the 8-column keyword and "= ", that is 10 characters after
	// the keyword's start.
	double crval1 = atof(header.substr(header.find("CRVAL1  =") + 10, 20).c_str());
	EXPECT_NEAR(crval1, 150.3, 0.01);
	EXPECT_NE(header.find("COMMENT Solution of field.fits"), std::string::npos);

	write_text(wcs, "old");
	// The hook answers no, so the existing 3-byte file is kept and the refusal is logged.
	child<QPushButton>(&window, "save_wcs_button")->click();
	EXPECT_TRUE(logged(&window, QString("Solution not saved, %1 exists").arg(QString::fromStdString(wcs))));
	EXPECT_EQ(file_size(wcs), 3);
	answer = true;
	child<QPushButton>(&window, "save_wcs_button")->click();
	EXPECT_EQ(file_size(wcs), 2880);

	// A failed solve of the same file drops the stored solution from the image.
	child<QComboBox>(&window, "hint_parity")->setCurrentIndex(shown->m_wcs.parity > 0 ? 1 : 2);
	// The parity hint is set opposite to the one found: positive goes with Normal (stored -1),
	// otherwise Mirrored. The same file then fails to solve.
	solve->click();
	ASSERT_TRUE(QTest::qWaitFor([&]() { return !engine->is_solving(); }, 300000));
	EXPECT_EQ(led->property("led").toString(), "red");
	EXPECT_TRUE(logged(&window, "Solution has the wrong parity")) << log_lines(&window).join("\n").toStdString();
	EXPECT_EQ(value("RA"), "-");
	EXPECT_EQ(window.findChild<ImageViewer *>()->currentImage()->m_wcs.scale, 0.0);
	EXPECT_EQ(deep->text(), "Deep sky");

	// Closing the image resets the LED and the results, and disables saving and solving.
	window.on_image_close_act();
	EXPECT_EQ(led->property("led").toString(), "grey");
	EXPECT_EQ(value("RA"), "-");
	EXPECT_FALSE(child<QPushButton>(&window, "save_wcs_button")->isEnabled());
	EXPECT_FALSE(solve->isEnabled());
}
