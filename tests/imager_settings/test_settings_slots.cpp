// The settings menu slots: each changes only its own bytes of the record,
// writes the whole record and takes effect; the kept-image save, the image
// output settings and the choice of the configuration agent for the imager
// agent's host.
#include "window_test.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QTextEdit>

#include "imageviewer.h"
#include "service_model.h"

namespace {

// Copies the in-memory settings record conf byte for byte, so comparisons cover every field and
// any padding.
std::vector<uint8_t> record_bytes() {
	const uint8_t *p = (const uint8_t *)&conf;
	return std::vector<uint8_t>(p, p + sizeof(conf));
}

// Reads the settings file as raw bytes, for comparison with the record.
std::vector<uint8_t> file_bytes(const std::string &path) {
	std::string text = zel_test::read_text_file(path);
	return std::vector<uint8_t>(text.begin(), text.end());
}

// Copies width bytes at offset into a zeroed 64-bit value. On a little-endian host the field's
// bytes fill the low end, so a 4-byte field holding 3 (03 00 00 00) reads as 3, and a field
// narrower than 8 bytes never reads as negative.
int64_t field_value(size_t offset, size_t width) {
	int64_t v = 0;
	memcpy(&v, (const uint8_t *)&conf + offset, width); // little-endian
	return v;
}

// Writes the low width bytes of v at offset, the inverse of field_value on a little-endian host.
void set_field(size_t offset, size_t width, int64_t v) {
	memcpy((uint8_t *)&conf + offset, &v, width);
}

std::string log_text(ImagerWindow *w) {
	return w->message_log()->toPlainText().toStdString();
}

} // namespace

TEST_F(ImagerWindowTest, EachSettingsSlotChangesOnlyItsFieldAndWritesTheRecord) {
	typedef ImagerWindow W;
	// Each row names a slot, how to call it, its field's offset and width in the record, the value
	// planted before the call and the value expected after. In every row the two values differ, so
	// a slot that leaves its field alone fails.
	struct { const char *slot; std::function<void(W *)> call; size_t offset, width; int64_t before, after; } cases[] = {
		{ "bonjour on", [](W *w) { w->on_bonjour_changed(true); }, 0x001, 1, 0, 1 },
		{ "bonjour off", [](W *w) { w->on_bonjour_changed(false); }, 0x001, 1, 1, 0 },
		{ "suffix off", [](W *w) { w->on_use_suffix_changed(false); }, 0x002, 1, 1, 0 },
		{ "suffix on", [](W *w) { w->on_use_suffix_changed(true); }, 0x002, 1, 0, 1 },
		{ "locale on", [](W *w) { w->on_use_system_locale_changed(true); }, 0x009, 1, 0, 1 },
		{ "locale off", [](W *w) { w->on_use_system_locale_changed(false); }, 0x009, 1, 1, 0 },
		{ "antialias on", [](W *w) { w->on_antialias_view(true); }, 0x00A, 1, 0, 1 },
		{ "guide antialias on", [](W *w) { w->on_antialias_guide_view(true); }, 0x024, 1, 0, 1 },
		{ "rd drift", [](W *w) { w->on_guide_show_rd_drift(); }, 0x02C, 4, 3, 0 },
		{ "rd arcsec drift", [](W *w) { w->on_guide_show_rd_s_drift(); }, 0x02C, 4, 0, 1 },
		{ "rd pulse", [](W *w) { w->on_guide_show_rd_pulse(); }, 0x02C, 4, 0, 2 },
		{ "xy drift", [](W *w) { w->on_guide_show_xy_drift(); }, 0x02C, 4, 0, 3 },
		{ "noname on", [](W *w) { w->on_save_noname_images_changed(true); }, 0x132, 1, 0, 1 },
		{ "restore size off", [](W *w) { w->on_restore_window_size_changed(false); }, 0x1144, 1, 1, 0 },
		{ "no sounds", [](W *w) { w->on_sound_notifications_nosound(); }, 0x11C6, 1, 3, 0 },
		{ "warning sounds", [](W *w) { w->on_sound_notifications_warning(); }, 0x11C6, 1, 0, 2 },
		{ "all sounds", [](W *w) { w->on_sound_notifications_all(); }, 0x11C6, 1, 2, 3 },
		{ "confirmation on", [](W *w) { w->on_require_confirmtion(true); }, 0x11D0, 1, 0, 1 },
		{ "compact on", [](W *w) { w->on_compact_window_layout_changed(true); }, 0x11D1, 1, 0, 1 },
		{ "compact off", [](W *w) { w->on_compact_window_layout_changed(false); }, 0x11D1, 1, 1, 0 },
		{ "live stack on", [](W *w) { w->on_live_stack_changed(true); }, 0x11D8, 1, 0, 1 },
		{ "live stack off", [](W *w) { w->on_live_stack_changed(false); }, 0x11D8, 1, 1, 0 },
		{ "rmse short term", [](W *w) { w->on_guide_rmse_short_term(); }, 0x13E0, 4, 0, 1 },
		{ "rmse session", [](W *w) { w->on_guide_rmse_session(); }, 0x13E0, 4, 1, 0 },
	};
	make_window();
	// The slots write the record to zel_imager.conf in the test's scratch folder.
	std::string path = dir->file("zel_imager.conf");
	// Rows run in order on one window, and set_field plants each row's starting value, so a row's
	// result does not depend on the rows before it.
	for (auto &c : cases) {
		set_field(c.offset, c.width, c.before);
		std::vector<uint8_t> before = record_bytes();
		c.call(window.get());
		std::vector<uint8_t> after = record_bytes();
		// Every byte outside the row's field must be untouched: for the 4-byte field at 0x02C,
		// only bytes 44 to 47 may differ.
		for (size_t i = 0; i < after.size(); i++) {
			if (i < c.offset || i >= c.offset + c.width) {
				ASSERT_EQ(after[i], before[i]) << c.slot << ": byte " << i << " changed";
			}
		}
		EXPECT_EQ(field_value(c.offset, c.width), c.after) << c.slot;
		// The file must hold the whole record as it stands after the call, not just the changed
		// field.
		EXPECT_EQ(file_bytes(path), after) << c.slot << ": the file is not the record";
	}
}

TEST_F(ImagerWindowTest, SettingsSlotsTakeEffect) {
	make_window();
	// Auto-connect of discovered services follows at once.
	window->on_bonjour_changed(false);
	// The service model must exist once the window is made; its auto-connect flag follows the slot
	// at once.
	ASSERT_NE(QServiceModel::instance(), nullptr);
	EXPECT_FALSE(QServiceModel::instance()->m_auto_connect);
	window->on_bonjour_changed(true);
	EXPECT_TRUE(QServiceModel::instance()->m_auto_connect);
	// Antialiasing of each viewer, and only that viewer.
	window->on_antialias_view(true);
	// The imager slot changes only the imager viewer; the guide slot, checked next, changes only
	// the guider viewer.
	EXPECT_TRUE(window->imager_viewer()->antialiasingEnabled());
	EXPECT_FALSE(window->guider_viewer()->antialiasingEnabled());
	window->on_antialias_guide_view(true);
	window->on_antialias_view(false);
	EXPECT_FALSE(window->imager_viewer()->antialiasingEnabled());
	EXPECT_TRUE(window->guider_viewer()->antialiasingEnabled());
	// The message log moves under the viewer and back, once.
	QWidget *window_wide = window->message_log()->parentWidget();
	window->on_compact_window_layout_changed(true);
	EXPECT_EQ(window->message_log()->parentWidget(), window->imager_viewer()->parentWidget());
	// A second compact call leaves the log where it is. Turning compact off returns the log to the
	// parent it had before.
	window->on_compact_window_layout_changed(true);
	EXPECT_EQ(window->message_log()->parentWidget(), window->imager_viewer()->parentWidget());
	window->on_compact_window_layout_changed(false);
	EXPECT_EQ(window->message_log()->parentWidget(), window_wide);
	// Live stacking locks the viewer's debayer choices.
	auto enabled_actions = [&] {
		int n = 0;
		for (QAction *a : window->imager_viewer()->findChildren<QAction *>())
			n += a->isEnabled();
		return n;
	};
	int unlocked = enabled_actions();
	window->on_live_stack_changed(true);
	EXPECT_LT(enabled_actions(), unlocked);
	window->on_live_stack_changed(false);
	EXPECT_EQ(enabled_actions(), unlocked);
	// The separator change is announced for the next start.
	window->on_use_system_locale_changed(true);
	window->on_use_system_locale_changed(false);
	std::string log = log_text(window.get());
	size_t locale = log.find("Locale specific decimal separator will be used on next application start");
	size_t dot = log.find("Dot decimal separator will be used on next application start");
	EXPECT_NE(locale, std::string::npos) << log;
	EXPECT_NE(dot, std::string::npos) << log;
	// Both messages are logged, with the locale message first, in the order of the calls.
	EXPECT_LT(locale, dot);
}

// Without a guide focal length the arcsecond graph warns and still switches.
TEST_F(ImagerWindowTest, ArcsecondDriftWithoutFocalLengthWarnsAndSwitches) {
	make_window();
	// A fresh window has no guide focal length set. The pixel graph logs nothing about focal
	// length; only the arcsecond graph warns.
	window->on_guide_show_rd_drift();
	EXPECT_EQ(log_text(window.get()).find("Focal length"), std::string::npos);
	window->on_guide_show_rd_s_drift();
	EXPECT_NE(log_text(window.get()).find("Warning: Focal length of the guide scope not set, data will be displayed in pixels"), std::string::npos);
	// The warning does not stop the switch: the graph choice is 1, as for the arcsecond slot in
	// the record table.
	EXPECT_EQ(conf.guider_graph, 1);
}

// The kept image is written whole under the chosen name; the viewer shows the
// file's name; a failure is logged and changes nothing.
TEST_F(ImagerWindowTest, SaveImageAsWritesTheKeptItem) {
	make_window();
	std::string data = "SIMPLE  =                    T / kept frame";
	// The item starts zeroed, and its blob points into data, which outlives every save below.
	indigo_item item = {};
	snprintf(item.blob.format, sizeof(item.blob.format), "%s", ".fits");
	item.blob.value = &data[0];
	item.blob.size = (long)data.size();
	// The chosen name already ends in the extension, in capitals, so it is used unchanged. The
	// 5000 bytes already in the file must give way to exactly the image's bytes.
	std::string longer = dir->file("M42.FITS");
	{
		FILE *f = fopen(longer.c_str(), "w");
		ASSERT_NE(f, nullptr);
		fputs(std::string(5000, 'x').c_str(), f);
		fclose(f);
	}
	window->save_image_as(&item, QString::fromStdString(longer));
	EXPECT_EQ(zel_test::read_text_file(longer), data);
	// The viewer shows the file's base name without its folder.
	EXPECT_EQ(window->imager_viewer()->text().toStdString(), "M42.FITS");
	EXPECT_NE(log_text(window.get()).find("● Image saved as '" + longer + "'"), std::string::npos) << log_text(window.get());

	// A server format that is no plain extension is not used as one.
	snprintf(item.blob.format, sizeof(item.blob.format), "%s", "/../../x");
	window->save_image_as(&item, QString::fromStdString(dir->file("odd")));
	// The fallback extension completes the name, so "odd" is saved as "odd.bin".
	EXPECT_EQ(zel_test::read_text_file(dir->file("odd.bin")), data);
	EXPECT_EQ(window->imager_viewer()->text().toStdString(), "odd.bin");

	snprintf(item.blob.format, sizeof(item.blob.format), "%s", ".fits");
	// The folder does not exist, so the write fails. The error names the completed path, and the
	// viewer keeps the name from the last good save.
	std::string missing = dir->file("no/such/folder/m42");
	window->save_image_as(&item, QString::fromStdString(missing));
	EXPECT_NE(log_text(window.get()).find("Error: Can not save image as '" + missing + ".fits'"), std::string::npos) << log_text(window.get());
	EXPECT_EQ(window->imager_viewer()->text().toStdString(), "odd.bin");
}

TEST_F(ImagerWindowTest, OutputSettingsNeedAWritableFolderAndFitTheirFields) {
	make_window();
	std::string good = dir->file("images");
	ASSERT_EQ(mkdir(good.c_str(), 0700), 0);
	// An accepted folder and template are copied into conf and logged as the full image path
	// pattern, and the record is written to the file.
	window->apply_output_settings(QString::fromStdString(good), "%o_%D");
	EXPECT_STREQ(conf.data_dir, good.c_str());
	EXPECT_STREQ(conf.filename_template, "%o_%D");
	EXPECT_NE(log_text(window.get()).find("Images will be saved to: '" + good + "/zel_data/YYYY-MM-DD/%o_%D'"), std::string::npos);
	EXPECT_EQ(file_bytes(dir->file("zel_imager.conf")), record_bytes());

	// Each refused input must leave both fields as they were and log its reason. The two long
	// cases are longer than their field can hold together with its terminator: the folder by two
	// characters, the template by one.
	struct { const char *what; std::string folder, file_template, message; } refused[] = {
		{ "missing folder", dir->file("nowhere"), "%F", "Selected directory '" + dir->file("nowhere") + "' is not writable. Using the old one." },
		{ "a file", dir->file("zel_imager.conf"), "%F", "is not writable. Using the old one." },
		{ "folder too long", "/" + std::string(sizeof(conf.data_dir), 'd'), "%F", "too long" },
		{ "template too long", good, std::string(sizeof(conf.filename_template), 't'), "too long" },
	};
	// Root ignores directory permissions, so the read-only folder (mode 0500) is tried only for
	// other users.
	if (geteuid() != 0) {
		std::string locked = dir->file("locked");
		mkdir(locked.c_str(), 0500);
		window->apply_output_settings(QString::fromStdString(locked), "%F");
		EXPECT_STREQ(conf.data_dir, good.c_str());
	}
	for (auto &c : refused) {
		// The log is cleared first so the search finds only this call's message.
		window->message_log()->clear();
		window->apply_output_settings(QString::fromStdString(c.folder), QString::fromStdString(c.file_template));
		EXPECT_STREQ(conf.data_dir, good.c_str()) << c.what;
		EXPECT_STREQ(conf.filename_template, "%o_%D") << c.what;
		EXPECT_NE(log_text(window.get()).find(c.message), std::string::npos) << c.what << ": " << log_text(window.get());
	}
	// An empty folder changes nothing and says nothing.
	window->message_log()->clear();
	// An empty folder leaves conf untouched and logs nothing at all.
	window->apply_output_settings("", "%F");
	EXPECT_STREQ(conf.data_dir, good.c_str());
	EXPECT_TRUE(log_text(window.get()).empty());
}

// Service configurations open on the configuration agent of the selected
// imager agent's host, in either spelling.
TEST_F(ImagerWindowTest, ServiceConfigurationsChooseTheImagerHostsAgent) {
	make_window();
	// Owned by the window, which stops tracking it when it goes.
	QComboBox *imagers = new QComboBox(window.get());
	// The tracked combo's current entry is the imager agent that the service configuration slot
	// reads.
	window->track_agent_combo(SELECTED_IMAGER_AGENT, imagers);
	QConfigDialog *dialog = window->config_dialog();
	ASSERT_NE(dialog, nullptr);
	// Agents in both spellings, one without a host and three on named hosts; none is on "east".
	for (const char *agent : { "Configuration Agent", "Configuration Agent @ north", "Configuration agent @ south", "Configuration Agent @ west" }) {
		ConfigItem item;
		item.agent = agent;
		emit dialog->addAgent(item);
	}
	// The host after " @ " in the imager's name picks that host's configuration agent, whatever
	// its spelling, and an imager without a host picks the agent without one. Rows run in order,
	// so the east row expects the choice the row before it left.
	struct { const char *imager, *agent; } cases[] = {
		{ "Imager Agent @ north", "Configuration Agent @ north" },
		{ "Imager Agent @ south", "Configuration agent @ south" },
		{ "Imager Agent", "Configuration Agent" },
		{ "Imager Agent @ east", "Configuration Agent" },  // no agent there: the choice stays
	};
	for (auto &c : cases) {
		// The combo is cleared so it holds just one entry, the imager for this row.
		imagers->clear();
		imagers->addItem(c.imager, c.imager);
		window->on_service_config_act();
		EXPECT_EQ(dialog->currentAgent().toStdString(), c.agent) << c.imager;
		EXPECT_TRUE(dialog->isVisible());
	}
}
