// The image road through the window, against the simulated observatory: a
// batch arrives, shows and is saved byte for byte under the template; a frame
// to be saved waits for its stream while a preview is skipped; each download
// keeps its own snapshot; a re-enumeration saves nothing twice; batch files
// from the server stay in the night folder; a full disk keeps no partial
// file; the live stack is the stacker's own, and a focus run starts a new one;
// a paused batch's frames are shown but not stacked.
#include "window_test.h"

#include "indigo_base.h"

#include <math.h>
#include <signal.h>
#include <sys/resource.h>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QThreadPool>
#include <QToolButton>

#include <algorithm>
#include <memory>

#include "blob_download.h"
#include "device_write_queue.h"
#include "blob_preview.h"
#include "imager_client.h"
#include "imageviewer.h"
#include "indigo_test_support.h"
#include "live_stacker.h"
#include "preview_cache.h"
#include "property_cache.h"
#include "sync_utils.h"
#include "utils.h"

namespace {

class ImageRoadTest : public ImagerWindowTest {
protected:
	void SetUp() override {
		ImagerWindowTest::SetUp();
		work.reset(new zel_test::ScratchDir);
		snprintf(conf.data_dir, sizeof(conf.data_dir), "%s/data", dir->path.c_str());
		indigo_set_http_blob_limits(1LL << 30, 10, 30);
		if (getenv("ZEL_TEST_DEBUG"))
			indigo_set_log_level(INDIGO_LOG_DEBUG);
	}
	void TearDown() override {
		if (HasFailure() && window)
			fprintf(stderr, "message log:\n%s\n", window->message_log()->toPlainText().toUtf8().constData());
		ImagerWindowTest::TearDown();
		delete imager_combo;
		imager_combo = nullptr;
		delete guider_combo;
		guider_combo = nullptr;
		if (entry)
			indigo_disconnect_server(entry);
		entry = nullptr;
		server.reset();
		work.reset();
	}
	// The observatory, the window with "Imager Agent" chosen, connected.
	void start(std::vector<std::string> extra = {}) {
		std::vector<std::string> args = { "--agents", "--work", work->path, "--time-factor", "100" };
		args.insert(args.end(), extra.begin(), extra.end());
		server.reset(new fake_server(args));
		ASSERT_GT(server->port(), 0);
		make_window();
		imager_combo = new QComboBox;
		imager_combo->addItem("Imager Agent", "Imager Agent");
		window->track_agent_combo(SELECTED_IMAGER_AGENT, imager_combo);
		window->capture().frame_type = "Light";
		ASSERT_EQ(indigo_connect_server("observatory", "127.0.0.1", server->port(), &entry, nullptr), INDIGO_OK);
		ASSERT_TRUE(run_events_until([] { return property_cache::get("Imager Agent", "CCD_PREVIEW_IMAGE") != nullptr; }));
		// Images published before the server has the client's BLOB mode for their
		// property would not be sent to it: one request per BLOB property, in the
		// order the server defined them.
		for (const char *blob : { "CCD_IMAGE", "CCD_PREVIEW_IMAGE", "AGENT_IMAGER_DOWNLOAD_IMAGE" })
			ASSERT_TRUE(server_saw({ "\"enableBLOB\"", "\"device\": \"Imager Agent\"", std::string("\"name\": \"") + blob + "\"" })) << blob;
		agent_object("M42");
	}
	// A plain server holding the definitions, and the window with "Imager
	// Agent" chosen, connected to it as name.
	void start_plain(const char *name, const std::vector<std::string> &definitions) {
		server.reset(new fake_server());
		ASSERT_GT(server->port(), 0);
		for (const std::string &xml : definitions)
			server->command("{\"cmd\": \"define\", \"xml\": \"" + xml + "\"}");
		make_window();
		imager_combo = new QComboBox;
		imager_combo->addItem("Imager Agent", "Imager Agent");
		window->track_agent_combo(SELECTED_IMAGER_AGENT, imager_combo);
		ASSERT_EQ(indigo_connect_server(name, "127.0.0.1", server->port(), &entry, nullptr), INDIGO_OK);
	}
	// The agent's object, which the window takes as its object name.
	void agent_object(const char *name) {
		indigo_change_text_property_1_raw(nullptr, "Imager Agent", "CCD_LOCAL_MODE", "OBJECT", name);
		ASSERT_TRUE(run_events_until([&] { return window->object_name() == name; }));
	}
	QString night_folder() {
		char folder[4096];
		get_output_dir(folder, conf.data_dir);
		return QString::fromUtf8(folder);
	}
	QStringList saved() {
		return QDir(night_folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
	}
	std::string read(const QString &path) {
		QFile f(path);
		return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
	}
	bool log_has(const char *text) {
		return window->message_log()->toPlainText().contains(QString::fromUtf8(text));
	}
	void numbers(const char *name, std::vector<const char *> items, std::vector<double> values) {
		indigo_change_number_property(nullptr, "Imager Agent", name, (int)items.size(), items.data(), values.data());
	}
	void run_batch(int count, double exposure) {
		numbers("AGENT_IMAGER_BATCH", { "COUNT", "EXPOSURE", "DELAY" }, { (double)count, exposure, 0 });
		indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_START_PROCESS", "EXPOSURE", true);
	}
	// Serves data as the imager's CCD_IMAGE (or another BLOB) at path.
	void publish(const char *name, const std::string &path, const std::string &data, const char *mode = "ok", double delay = 0, const char *format = ".fits") {
		server->command(std::string("{\"cmd\": \"blob_update\", \"device\": \"Imager Agent\", \"name\": \"") + name + "\", \"item\": \"IMAGE\", \"path\": \"" + path +
			"\", \"format\": \"" + format + "\", \"data\": \"" + base64(data) + "\", \"mode\": \"" + mode + "\", \"delay\": " + std::to_string(delay) + "}");
	}
	// Lets a BLOB published "held" finish.
	void release(const std::string &path) {
		server->command("{\"cmd\": \"release\", \"path\": \"" + path + "\"}");
	}
	// Waits for a server event line holding every part, serving the window's
	// events meanwhile (the layer's thread waits for them).
	bool server_saw(const std::vector<std::string> &parts) {
		return run_events_until([&] {
			for (auto &e : server->events()) {
				bool all = true;
				for (auto &p : parts)
					all = all && e.find(p) != std::string::npos;
				if (all)
					return true;
			}
			return false;
		});
	}
	static bool preview_enabled(const char *agent) {
		property_copy preview = property_cache::copy(agent, "CCD_PREVIEW");
		return preview && indigo_get_switch(preview.get(), "ENABLED");
	}
	bool sync() {
		server->command("{\"cmd\": \"sync\", \"id\": 77}");
		return server_saw({ "\"sync\"", "77" });
	}
	int http_requests(const std::string &path) {
		int n = 0;
		for (auto &e : server->events())
			n += e.find("\"http\"") != std::string::npos && e.find(path) != std::string::npos;
		return n;
	}

	std::unique_ptr<zel_test::ScratchDir> work;
	std::unique_ptr<fake_server> server;
	indigo_server_entry *entry = nullptr;
	QComboBox *imager_combo = nullptr;
	QComboBox *guider_combo = nullptr;
};

} // namespace

TEST_F(ImageRoadTest, BatchIsShownAndSavedAsServed) {
	snprintf(conf.filename_template, sizeof(conf.filename_template), "%%o_%%F_%%2I");
	start();
	numbers("CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	indigo_change_switch_property_1(nullptr, "Imager Agent", "CCD_UPLOAD_MODE", "BOTH", true);
	run_batch(3, 1);
	ASSERT_TRUE(run_events_until([&] { return window->pending_image_saves() == 0 && saved().size() == 3; })) << saved().join(",").toStdString();
	QStringList names = saved();
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(QRegExp(QString("M42_Light_0%1_[ap]001\\.fits").arg(i + 1)).exactMatch(names[i])) << names[i].toStdString();
	// The server keeps what it sent: the same bytes, one file each.
	QString storage = QString::fromStdString(work->path) + "/images/imager";
	ASSERT_TRUE(run_events_until([&] { return QDir(storage).entryList(QDir::Files).size() == 3; }));
	std::vector<std::string> served, local;
	for (const QString &n : QDir(storage).entryList(QDir::Files))
		served.push_back(read(storage + "/" + n));
	for (const QString &n : names)
		local.push_back(read(night_folder() + n));
	std::sort(served.begin(), served.end());
	std::sort(local.begin(), local.end());
	EXPECT_TRUE(served == local) << "saved frames differ from the served ones";
	// The log line is plain text: the marker of the server's choice, no markup.
	const char *marker = conf.save_image_on_server ? "● " : "◉ ";
	// The line is written on the GUI thread after the file is there.
	QByteArray line = (marker + QString("Image saved locally as: '") + night_folder() + names[2] + "'").toUtf8();
	EXPECT_TRUE(run_events_until([&] { return log_has(line.constData()); }));
	EXPECT_FALSE(log_has("<font"));
	ASSERT_NE(window->kept_imager_item(), nullptr);
	EXPECT_NE(preview_cache::get("Imager Agent.CCD_IMAGE.IMAGE"), nullptr);

	// A re-enumeration defines the last image again: it is neither fetched nor saved again.
	int before = http_requests("/blob/imager.fits");
	indigo_enumerate_properties(IndigoClient::client_record(), &INDIGO_ALL_PROPERTIES);
	numbers("CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 2, 2 });
	ASSERT_TRUE(run_events_until([] {
		property_copy bin = property_cache::copy("Imager Agent", "CCD_BIN");
		return bin && indigo_get_number(bin.get(), "HORIZONTAL") == 2;
	}));
	EXPECT_EQ(blob_stream_pending(BLOB_STREAM_IMAGER), 0);
	ASSERT_TRUE(sync());
	EXPECT_EQ(http_requests("/blob/imager.fits"), before);
	EXPECT_EQ(saved().size(), 3);
}

// A preview taken after a batch is not saved as the batch's next frame.
TEST_F(ImageRoadTest, PreviewAfterABatchIsNotSaved) {
	snprintf(conf.filename_template, sizeof(conf.filename_template), "%%o_%%I");
	start();
	numbers("CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	run_batch(1, 2);
	ASSERT_TRUE(run_events_until([&] {
		return window->pending_image_saves() == 0 && saved().size() == 1 && copied_state("Imager Agent", "AGENT_START_PROCESS", INDIGO_OK_STATE);
	}));
	const std::string batch_frame = read(night_folder() + saved()[0]);
	numbers("CCD_EXPOSURE", { "EXPOSURE" }, { 1 });
	ASSERT_TRUE(run_events_until([&] {
		const indigo_item *kept = window->kept_imager_item();
		return kept && std::string((const char *)kept->blob.value, (size_t)kept->blob.size) != batch_frame && window->pending_image_saves() == 0;
	}));
	EXPECT_EQ(saved().size(), 1) << saved().join(",").toStdString();
}

TEST_F(ImageRoadTest, XisfIsSavedRawIsShownOnly) {
	start();
	numbers("CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	indigo_change_switch_property_1(nullptr, "Imager Agent", "CCD_IMAGE_FORMAT", "XISF", true);
	run_batch(1, 1);
	ASSERT_TRUE(run_events_until([&] { return window->pending_image_saves() == 0 && saved().size() == 1; }));
	EXPECT_TRUE(saved()[0].endsWith(".xisf")) << saved()[0].toStdString();
	ASSERT_TRUE(run_events_until([] { return copied_state("Imager Agent", "AGENT_START_PROCESS", INDIGO_OK_STATE); }));
	indigo_change_switch_property_1(nullptr, "Imager Agent", "CCD_IMAGE_FORMAT", "RAW", true);
	run_batch(1, 1);
	ASSERT_TRUE(run_events_until([&] { return window->kept_imager_item() && strcmp(window->kept_imager_item()->blob.format, ".raw") == 0; }));
	preview_image *shown = preview_cache::get("Imager Agent.CCD_IMAGE.IMAGE");
	ASSERT_NE(shown, nullptr);
	EXPECT_EQ(shown->width(), 400);
	EXPECT_EQ(saved().size(), 1) << "a RAW frame is not saved";
}

TEST_F(ImageRoadTest, SavedFramesWaitPreviewsAreSkipped) {
	snprintf(conf.filename_template, sizeof(conf.filename_template), "%%o_%%I");
	start();
	// No exposure process: an image gets no save flag and is skipped while its stream is busy.
	publish("CCD_IMAGE", "/blob/slow.fits", std::string(4096, 's'), "held");
	ASSERT_TRUE(server_saw({ "\"http\"", "/blob/slow.fits" }));
	publish("CCD_IMAGE", "/blob/skipped.fits", "skipped");
	ASSERT_TRUE(run_events_until([&] { return log_has("Error: Download is not fast enough, skipping frame."); }));
	release("/blob/slow.fits");
	ASSERT_TRUE(run_events_until([] { return blob_stream_pending(BLOB_STREAM_IMAGER) == 0; }));
	ASSERT_TRUE(run_events_until([&] { return window->kept_imager_item() && window->kept_imager_item()->blob.size == 4096; }));
	EXPECT_EQ(http_requests("/blob/skipped.fits"), 0);
	EXPECT_TRUE(saved().isEmpty());

	// While a batch runs, a second frame waits behind the first; each keeps
	// the capture values of the moment its own download began.
	run_batch(1, 1e6);
	ASSERT_TRUE(run_events_until([] { return IndigoClient::instance()->is_exposure_running("Imager Agent"); }));
	const std::string first(8192, 'a'), second = "second frame";
	publish("CCD_IMAGE", "/blob/first.fits", first, "held");
	ASSERT_TRUE(server_saw({ "\"http\"", "/blob/first.fits" }));
	ASSERT_TRUE(run_events_until([&] { return blob_stream_pending(BLOB_STREAM_IMAGER) == 1; }));
	// The window hears of the download's start after the fetch has begun.
	ASSERT_TRUE(run_events_until([&] { return window->pending_download_snapshots() == 1; }));
	agent_object("M43");
	publish("CCD_IMAGE", "/blob/second.fits", second);
	ASSERT_TRUE(run_events_until([] { return blob_stream_pending(BLOB_STREAM_IMAGER) == 2; }));
	release("/blob/first.fits");
	ASSERT_TRUE(run_events_until([&] { return window->pending_image_saves() == 0 && saved().size() == 2; }));
	QStringList names = saved();
	EXPECT_TRUE(names[0].startsWith("M42_001_")) << names[0].toStdString();
	EXPECT_TRUE(names[1].startsWith("M43_001_")) << names[1].toStdString();
	EXPECT_EQ(read(night_folder() + names[0]), first);
	EXPECT_EQ(read(night_folder() + names[1]), second);
	EXPECT_FALSE(log_has("Error: can not save"));

	// The agent's object, trimmed, replaces the window's at each download
	// start, also when it is empty: the name taken before does not stay.
	agent_object("");
	window->capture().object = "M 31";
	conf.save_noname_images = 1;
	publish("CCD_IMAGE", "/blob/third.fits", "third");
	ASSERT_TRUE(run_events_until([&] { return window->pending_image_saves() == 0 && saved().size() == 3; }));
	EXPECT_EQ(saved().filter(QRegExp("^unknown_001_[ap]001\\.fits$")).size(), 1) << saved().join(",").toStdString();
	EXPECT_TRUE(window->object_name().isEmpty());
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_ABORT_PROCESS", "ABORT", true);
}

// A server whose local mode has no OBJECT item keeps the object in the FITS
// header: a batch frame from it is saved under the name the user typed.
TEST_F(ImageRoadTest, FrameOfAnAgentWithoutObjectItemTakesTheTypedName) {
	snprintf(conf.filename_template, sizeof(conf.filename_template), "%%o_%%I");
	conf.save_noname_images = 0;
	start_plain("plain", { "<defTextVector device='Imager Agent' name='CCD_LOCAL_MODE' state='Ok' perm='rw'><defText name='DIR'>/tmp</defText>"
			       "<defText name='PREFIX'>IMAGE_%3I_%M</defText></defTextVector>",
		"<defTextVector device='Imager Agent' name='CCD_SET_FITS_HEADER' state='Ok' perm='rw'><defText name='KEYWORD'></defText>"
		"<defText name='VALUE'></defText></defTextVector>",
		"<defSwitchVector device='Imager Agent' name='AGENT_START_PROCESS' state='Busy' perm='rw' rule='AtMostOne'>"
		"<defSwitch name='EXPOSURE'>On</defSwitch></defSwitchVector>",
		"<defBLOBVector device='Imager Agent' name='CCD_IMAGE' state='Idle' perm='ro'><defBLOB name='IMAGE'/></defBLOBVector>" });
	ASSERT_TRUE(run_events_until([] { return IndigoClient::instance()->is_exposure_running("Imager Agent"); }));
	ASSERT_TRUE(server_saw({ "\"enableBLOB\"", "\"name\": \"CCD_IMAGE\"" }));
	window->capture_tab().object->setText("M 42");
	ASSERT_TRUE(server_saw({ "\"received\"", "CCD_SET_FITS_HEADER", "'M 42'" }));
	publish("CCD_IMAGE", "/blob/frame.fits", "frame");
	ASSERT_TRUE(run_events_until([&] { return window->pending_image_saves() == 0 && saved().size() == 1; }))
		<< window->message_log()->toPlainText().toStdString();
	EXPECT_TRUE(saved()[0].startsWith("M 42_001_")) << saved()[0].toStdString();
	EXPECT_EQ(read(night_folder() + saved()[0]), "frame");
	EXPECT_FALSE(log_has("provide object name"));
}

// Two frames in quick succession while a batch runs: the writer saves them
// off the GUI thread in the order they arrived (the sequential index follows
// it), each file holds its own frame, the log says where, and the caption
// ends on the last frame's file.
TEST_F(ImageRoadTest, QuickFramesAreSavedInArrivalOrder) {
	snprintf(conf.filename_template, sizeof(conf.filename_template), "%%o_%%I");
	start();
	run_batch(1, 1e6);
	ASSERT_TRUE(run_events_until([] { return IndigoClient::instance()->is_exposure_running("Imager Agent"); }));
	const std::string first(2 << 20, 'a'), second(4096, 'b');
	publish("CCD_IMAGE", "/blob/quick1.fits", first);
	publish("CCD_IMAGE", "/blob/quick2.fits", second);
	ASSERT_TRUE(run_events_until([&] { return window->pending_image_saves() == 0 && saved().size() == 2 && window->message_log()->toPlainText().count("Image saved locally as:") == 2; }));
	QStringList names = saved();
	ASSERT_TRUE(names[0].startsWith("M42_001_")) << names[0].toStdString();
	ASSERT_TRUE(names[1].startsWith("M42_002_")) << names[1].toStdString();
	EXPECT_EQ(read(night_folder() + names[0]), first);
	EXPECT_EQ(read(night_folder() + names[1]), second);
	EXPECT_TRUE(log_has(("'" + night_folder() + names[1] + "'").toUtf8().constData()));
	EXPECT_EQ(window->imager_viewer()->text(), names[1]);
	EXPECT_EQ(window->pending_image_saves(), 0);
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_ABORT_PROCESS", "ABORT", true);
}

// Closing the window right after a frame arrived: the frame is written
// whole before the window goes.
TEST_F(ImageRoadTest, ClosingWaitsForTheFrameBeingSaved) {
	start();
	run_batch(1, 1e6);
	ASSERT_TRUE(run_events_until([] { return IndigoClient::instance()->is_exposure_running("Imager Agent"); }));
	std::string frame(8 << 20, 'f');
	for (size_t i = 0; i < frame.size(); i += 4096)
		frame[i] = (char)(i >> 12);
	publish("CCD_IMAGE", "/blob/last.fits", frame);
	ASSERT_TRUE(run_events_until([&] { return window->kept_imager_item() && window->kept_imager_item()->blob.size == (long)frame.size(); }));
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_ABORT_PROCESS", "ABORT", true);
	window.reset();
	QStringList names = saved();
	ASSERT_EQ(names.size(), 1) << names.join(",").toStdString();
	EXPECT_TRUE(names[0].endsWith(".fits"));
	EXPECT_TRUE(read(night_folder() + names[0]) == frame) << "the file is complete";
}

// Names of stored files come from the server: a plain server lists three
// whose digests match the data it then sends; each is saved under its safe
// base name in the night folder, or refused when nothing of the name is left.
TEST_F(ImageRoadTest, ServerFileNamesStayInTheNightFolder) {
	conf.keep_image_on_server = 1;
	struct {
		std::string data, remote;
		const char *saved;  // null: refused
	} cases[] = {
		{ "first file", "M42_Light_idx007_", "M42_Light_r001.fits" },
		{ "second file", "../../escape_", "escape_r001.fits" },
		{ "third file", "_", nullptr },
	};
	std::string switches;
	for (auto &c : cases) {
		c.remote += md5_partial_of(c.data.data(), c.data.size()).toStdString() + ".fits";
		switches += "<defSwitch name='" + c.remote + "' label='f'>Off</defSwitch>";
	}
	start_plain("plain", { "<defSwitchVector device='Imager Agent' name='AGENT_IMAGER_DOWNLOAD_FILES' state='Ok' perm='rw' rule='AnyOfMany'>" + switches +
				       "</defSwitchVector>",
		"<defTextVector device='Imager Agent' name='AGENT_IMAGER_DOWNLOAD_FILE' state='Ok' perm='rw'><defText name='FILE'></defText></defTextVector>",
		"<defBLOBVector device='Imager Agent' name='AGENT_IMAGER_DOWNLOAD_IMAGE' state='Ok' perm='ro'><defBLOB name='IMAGE'/></defBLOBVector>" });
	ASSERT_TRUE(run_events_until([] { return property_cache::get("Imager Agent", "AGENT_IMAGER_DOWNLOAD_IMAGE") != nullptr; }));
	ASSERT_TRUE(server_saw({ "\"enableBLOB\"" }));

	window->on_sync_remote_files(true);
	int n = 0;
	for (auto &c : cases) {
		ASSERT_TRUE(server_saw({ "\"received\"", "AGENT_IMAGER_DOWNLOAD_FILE", c.remote })) << c.remote;
		publish("AGENT_IMAGER_DOWNLOAD_IMAGE", "/blob/batch" + std::to_string(n++) + ".fits", c.data);
		if (c.saved) {
			ASSERT_TRUE(run_events_until([&] { return QFileInfo::exists(night_folder() + c.saved); })) << c.remote;
		}
	}
	ASSERT_TRUE(run_events_until([&] { return log_has("Download complete"); }));
	for (auto &c : cases) {
		if (c.saved) {
			EXPECT_EQ(read(night_folder() + c.saved), c.data) << c.remote;
		}
	}
	EXPECT_TRUE(log_has("Error: can not save"));
	EXPECT_EQ(saved().size(), 2);
	EXPECT_TRUE(QDir(QString::fromStdString(dir->path)).entryList(QStringList{ "*escape*" }, QDir::Files).isEmpty());
	EXPECT_TRUE(QDir(QString::fromUtf8(conf.data_dir)).entryList(QStringList{ "*escape*" }, QDir::Files).isEmpty());
}

// A disk that fills while the frame is written (a file size limit stands
// for it): the log says so, and no file or part of one stays.
TEST_F(ImageRoadTest, FullDiskKeepsNoPartialFile) {
	start();
	run_batch(1, 1e6);
	ASSERT_TRUE(run_events_until([] { return IndigoClient::instance()->is_exposure_running("Imager Agent"); }));
	struct rlimit old;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
	signal(SIGXFSZ, SIG_IGN);
	struct rlimit small = { 16 * 1024, old.rlim_max };
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	publish("CCD_IMAGE", "/blob/big.fits", std::string(256 * 1024, 'b'));
	bool reported = run_events_until([&] { return log_has("Error: can not save"); });
	setrlimit(RLIMIT_FSIZE, &old);
	signal(SIGXFSZ, SIG_DFL);
	EXPECT_TRUE(reported);
	EXPECT_FALSE(log_has("Image saved locally as:"));
	EXPECT_TRUE(QDir(night_folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_ABORT_PROCESS", "ABORT", true);
}

// The window's live stack of Light frames equals a stacker fed the same
// frames as saved.
TEST_F(ImageRoadTest, LiveStackIsTheStackersOwn) {
	conf.live_stack = 1;
	start({ "--field", "5.588,-5.39" });
	numbers("CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	run_batch(3, 5);
	ASSERT_TRUE(run_events_until([&] { return window->pending_image_saves() == 0 && saved().size() == 3; }));
	ASSERT_TRUE(run_events_until([&] { return window->live_stacker()->frameCount == 3; }));
	// Two stackers of our own fed the saved frames, then the window's.
	LiveStacker own, again;
	stretch_config_t config = make_stretch_config((uint8_t)conf.imager_stretch, (uint8_t)conf.imager_cb, conf.imager_bayer_pattern);
	for (const QString &name : saved()) {
		std::string data = read(night_folder() + name);
		indigo_item item;
		memset(&item, 0, sizeof(item));
		strcpy(item.blob.format, ".fits");
		item.blob.value = &data[0];
		item.blob.size = (long)data.size();
		std::unique_ptr<preview_image> frame(create_blob_item_preview(&item, config));
		ASSERT_NE(frame, nullptr);
		EXPECT_TRUE(own.addImage(frame.get(), true));
		EXPECT_TRUE(again.addImage(frame.get(), true));
	}
	auto differing = [](const preview_image *a, const preview_image *b) {
		size_t count = (size_t)b->m_width * b->m_height * (b->m_pix_format == PIX_FMT_F04 ? 1 : 3), differ = 0;
		const float *x = (const float *)a->m_raw_data, *y = (const float *)b->m_raw_data;
		for (size_t i = 0; i < count; i++)
			differ += fabsf(x[i] - y[i]) > 1e-3f * std::max(1.0f, fabsf(y[i]));
		return differ;
	};
	std::unique_ptr<preview_image> expected(own.currentStack()), repeated(again.currentStack()), got(window->live_stacker()->currentStack());
	ASSERT_NE(expected, nullptr);
	ASSERT_NE(got, nullptr);
	ASSERT_EQ(got->m_width, expected->m_width);
	ASSERT_EQ(got->m_height, expected->m_height);
	ASSERT_EQ(got->m_pix_format, expected->m_pix_format);
	ASSERT_TRUE(expected->m_pix_format == PIX_FMT_F04 || expected->m_pix_format == PIX_FMT_RGBF);
	size_t count = (size_t)expected->m_width * expected->m_height * (expected->m_pix_format == PIX_FMT_F04 ? 1 : 3);
	EXPECT_EQ(differing(repeated.get(), expected.get()), 0u) << "the stacker repeats itself";
	size_t differ = differing(got.get(), expected.get());
	EXPECT_EQ(differ, 0u) << "of " << count;

	// The focus tab's Focus starts its run on a fresh stack; pressed again,
	// it stops the run.
	QPushButton *focus = window->findChild<QPushButton *>("focus_button");
	ASSERT_NE(focus, nullptr);
	ASSERT_TRUE(run_events_until([&] { return focus->isEnabled() && !copied_state("Imager Agent", "AGENT_START_PROCESS", INDIGO_BUSY_STATE); }));
	// Previews long enough that the run is still on when Focus is pressed again.
	QDoubleSpinBox *exposure = window->findChild<QDoubleSpinBox *>("focus_exposure");
	ASSERT_NE(exposure, nullptr);
	exposure->setValue(3600);
	focus->click();
	EXPECT_EQ(window->live_stacker()->frameCount, 0);
	ASSERT_TRUE(server_saw({ "\"received\"", "\"AGENT_START_PROCESS\"", "[[\"PREVIEW\", \"On\"]]" }));
	ASSERT_TRUE(run_events_until([] { return copied_state("Imager Agent", "AGENT_START_PROCESS", INDIGO_BUSY_STATE); }));
	focus->click();
	ASSERT_TRUE(server_saw({ "\"received\"", "\"AGENT_ABORT_PROCESS\"" }));
	ASSERT_TRUE(run_events_until([] { return !copied_state("Imager Agent", "AGENT_START_PROCESS", INDIGO_BUSY_STATE); }));
}

// Live stacking follows the batch as the agent's statistics tell it: a frame
// that comes while the batch is paused is shown but not stacked; after the
// pause the next one is stacked again.
TEST_F(ImageRoadTest, PausedBatchShowsItsFramesWithoutStackingThem) {
	conf.live_stack = 1;
	conf.preview_mode = 5;   // the agent's previews, which carry no save flag
	server.reset(new fake_server());
	ASSERT_GT(server->port(), 0);
	auto send = [&](const char *cmd, const std::string &xml) { server->command(std::string("{\"cmd\": \"") + cmd + "\", \"xml\": \"" + xml + "\"}"); };
	auto pause = [](const char *kind, bool on) {
		std::string tag = kind[0] == 'd' ? "defSwitch" : "oneSwitch";
		return std::string("<") + kind + "SwitchVector device='Imager Agent' name='AGENT_PAUSE_PROCESS' state='" + (on ? "Busy" : "Ok") + "'" +
			(kind[0] == 'd' ? " perm='rw' rule='AnyOfMany'" : "") + "><" + tag + " name='PAUSE'>" + (on ? "On" : "Off") + "</" + tag + "><" + tag +
			" name='PAUSE_WAIT'>Off</" + tag + "></" + kind + "SwitchVector>";
	};
	auto stats = [](const char *kind) {
		std::string tag = kind[0] == 'd' ? "defNumber" : "oneNumber", range = kind[0] == 'd' ? " format='%g' min='0' max='1000' step='1'" : "";
		return std::string("<") + kind + "NumberVector device='Imager Agent' name='AGENT_IMAGER_STATS' state='Busy'" + (kind[0] == 'd' ? " perm='ro'" : "") +
			"><" + tag + " name='FRAME'" + range + ">1</" + tag + "><" + tag + " name='FRAMES'" + range + ">10</" + tag + "></" + kind + "NumberVector>";
	};
	send("define", pause("def", false));
	send("define", "<defSwitchVector device='Imager Agent' name='AGENT_START_PROCESS' state='Busy' perm='rw' rule='AtMostOne'>"
		"<defSwitch name='EXPOSURE'>On</defSwitch></defSwitchVector>");
	send("define", stats("def"));
	send("define", "<defBLOBVector device='Imager Agent' name='CCD_PREVIEW_IMAGE' state='Idle' perm='ro'><defBLOB name='IMAGE'/></defBLOBVector>");
	make_window();
	imager_combo = new QComboBox;
	imager_combo->addItem("Imager Agent", "Imager Agent");
	window->track_agent_combo(SELECTED_IMAGER_AGENT, imager_combo);
	window->capture().frame_type = "Dark";   // stacked without aligning
	ASSERT_EQ(indigo_connect_server("paused", "127.0.0.1", server->port(), &entry, nullptr), INDIGO_OK);
	ASSERT_TRUE(server_saw({ "\"enableBLOB\"", "\"device\": \"Imager Agent\"", "\"name\": \"CCD_PREVIEW_IMAGE\"" }));

	std::string fits;
	auto card = [&](const std::string &text) { fits += text + std::string(80 - text.size(), ' '); };
	for (const char *c : { "SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                    2", "NAXIS1  =                   16",
			 "NAXIS2  =                   12", "END" })
		card(c);
	fits.resize(2880, ' ');
	fits += std::string(2880, '\x40');
	struct {
		bool paused;
		int stacked;
	} frames[] = { { false, 1 }, { true, 1 }, { false, 2 } };
	int n = 0;
	for (auto &f : frames) {
		// The pause, then the statistics that follow it, then the frame:
		// the window handles them in that order.
		send("set", pause("set", f.paused));
		send("set", stats("set"));
		const indigo_item *before = window->kept_imager_item();
		publish("CCD_PREVIEW_IMAGE", "/blob/frame" + std::to_string(++n) + ".fits", fits);
		ASSERT_TRUE(run_events_until([&] { return window->kept_imager_item() != before; })) << "frame " << n;
		EXPECT_EQ(window->live_stacker()->frameCount, f.stacked) << "frame " << n << (f.paused ? ", paused" : "");
	}
	// The viewer's stack button shows the stack, then the last frame again.
	ImageViewer *viewer = window->imager_viewer();
	QToolButton *stack_button = nullptr;
	for (QToolButton *b : viewer->findChildren<QToolButton *>())
		if (b->toolTip().startsWith("Showing last frame"))
			stack_button = b;
	ASSERT_NE(stack_button, nullptr);
	stack_button->click();
	ASSERT_TRUE(viewer->isShowingStack());
	ASSERT_NE(viewer->currentImage(), nullptr);
	EXPECT_EQ(viewer->currentImage()->m_pix_format, PIX_FMT_F04) << "the stack";
	stack_button->click();
	ASSERT_FALSE(viewer->isShowingStack());
	EXPECT_EQ(viewer->currentImage()->m_pix_format, PIX_FMT_Y01) << "the frame";
}

// The definitions of CCD_PREVIEW switch the agents' previews as the stored
// mode wants them; then each preview mode sends CCD_PREVIEW, then the JPEG
// settings where a preview quality applies, to the imager and the guider.
TEST_F(ImageRoadTest, PreviewModesSendTheirSettings) {
	conf.guider_stretch = 2;
	conf.imager_stretch = 4;
	conf.imager_cb = 1;
	conf.preview_mode = 5;
	start();
	guider_combo = new QComboBox;
	guider_combo->addItem("Guider Agent", "Guider Agent");
	window->track_agent_combo(SELECTED_GUIDER_AGENT, guider_combo);
	ASSERT_TRUE(run_events_until([] { return property_cache::get("Guider Agent", "CCD_JPEG_SETTINGS") != nullptr; }));
	// At connection the definitions have switched both agents' previews on.
	ASSERT_TRUE(run_events_until([] { return preview_enabled("Imager Agent") && preview_enabled("Guider Agent"); }));
	// What the agents' queues hold has reached the server.
	auto flush = [&](const std::string &mark) {
		QThreadPool::globalInstance()->waitForDone();
		wait_device_writes();
		for (const char *agent : { "Imager Agent", "Guider Agent" }) {
			std::string device = agent;
			queue_device_write(device, [device, mark] { indigo_change_text_property_1_raw(nullptr, device.c_str(), "FLUSH_MARK", "M", mark.c_str()); });
			ASSERT_TRUE(server_saw({ "\"FLUSH_MARK\"", "\"device\": \"" + device + "\"", "\"" + mark + "\"" }));
		}
	};
	struct {
		void (ImagerWindow::*slot)();
		int mode;
		const char *imager, *guider;  // CCD_PREVIEW item sent
		const char *imager_jpeg, *guider_jpeg;  // QUALITY, TARGET_BACKGROUND, REFERENCE_CHANNEL, or null
	} cases[] = {
		{ &ImagerWindow::on_preview_mode_off, 0, "DISABLED", "DISABLED", nullptr, nullptr },
		{ &ImagerWindow::on_preview_mode_normal_guider, 2, "DISABLED", "ENABLED", nullptr, "89|0.15|0" },
		{ &ImagerWindow::on_preview_mode_coarse_all, 6, "ENABLED", "ENABLED", "50|0.4|2", "50|0.15|0" },
		{ &ImagerWindow::on_preview_mode_fine_all, 4, "ENABLED", "ENABLED", "93|0.4|2", "93|0.15|0" },
	};
	auto received = [&](const char *device, const char *name, size_t from) {
		std::vector<std::string> found;
		auto events = server->events();
		for (size_t i = from; i < events.size(); i++)
			if (events[i].find("\"received\"") != std::string::npos && events[i].find("\"device\": \"" + std::string(device) + "\"") != std::string::npos &&
				events[i].find("\"name\": \"" + std::string(name) + "\"") != std::string::npos)
				found.push_back(events[i]);
		return found;
	};
	for (auto &c : cases) {
		size_t mark = server->events().size();
		(window.get()->*c.slot)();
		EXPECT_EQ(conf.preview_mode, c.mode);
		ASSERT_NO_FATAL_FAILURE(flush("mode " + std::to_string(c.mode)));
		struct {
			const char *device, *item, *jpeg;
		} agents[] = { { "Imager Agent", c.imager, c.imager_jpeg }, { "Guider Agent", c.guider, c.guider_jpeg } };
		for (auto &a : agents) {
			// A definition handled before the slot may have sent the old mode
			// first; the mode that stays is the last sent.
			std::vector<std::string> sent = received(a.device, "CCD_PREVIEW", mark);
			ASSERT_FALSE(sent.empty()) << a.device << " mode " << c.mode;
			EXPECT_NE(sent.back().find(std::string("[\"") + a.item + "\", \"On\"]"), std::string::npos) << a.device << " mode " << c.mode;
			std::vector<std::string> jpeg = received(a.device, "CCD_JPEG_SETTINGS", mark);
			if (!a.jpeg) {
				EXPECT_TRUE(jpeg.empty()) << a.device << " mode " << c.mode;
				continue;
			}
			ASSERT_EQ(jpeg.size(), 1u) << a.device << " mode " << c.mode;
			QStringList values = QString(a.jpeg).split('|');
			for (int k = 0; k < 3; k++) {
				const char *item = k == 0 ? "QUALITY" : k == 1 ? "TARGET_BACKGROUND" : "REFERENCE_CHANNEL";
				EXPECT_NE(jpeg[0].find(std::string("[\"") + item + "\", \"" + values[k].toStdString()), std::string::npos) << a.device << " mode " << c.mode << " " << jpeg[0];
			}
		}
	}
}

// In a preview mode of all agents the agent's previews are switched on at
// connection, so a batch another client starts is shown from its previews.
TEST_F(ImageRoadTest, BatchOfAnotherClientIsShownInAPreviewModeOfAllAgents) {
	conf.preview_mode = 5;
	start();
	ASSERT_TRUE(run_events_until([] { return preview_enabled("Imager Agent"); }));
	numbers("CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	indigo_change_switch_property_1(nullptr, "Imager Agent", "CCD_UPLOAD_MODE", "CLIENT", true);
	run_batch(2, 1);
	ASSERT_TRUE(run_events_until([&] { return preview_cache::get("Imager Agent.CCD_PREVIEW_IMAGE.IMAGE") != nullptr; }));
	EXPECT_TRUE(run_events_until([&] { return window->imager_viewer()->text() == QString::fromUtf8("👁 Remote Image Preview"); }));
}

// Closing while an image download stalls (the server never finishes sending
// it) and while the layer waits in a definition for the window: the window
// goes in bounded time and nothing is read after it is freed.
TEST_F(ImageRoadTest, ClosesDuringAStalledDownloadAndABlockedDefine) {
	start_plain("stalling", { "<defSwitchVector device='Imager Agent' name='AGENT_START_PROCESS' state='Busy' perm='rw' rule='AtMostOne'>"
				  "<defSwitch name='EXPOSURE'>On</defSwitch></defSwitchVector>",
		"<defBLOBVector device='Imager Agent' name='CCD_IMAGE' state='Idle' perm='ro'><defBLOB name='IMAGE'/></defBLOBVector>" });
	ASSERT_TRUE(run_events_until([] { return IndigoClient::instance()->is_exposure_running("Imager Agent"); }));
	ASSERT_TRUE(run_events_until([] { return property_cache::get("Imager Agent", "CCD_IMAGE") != nullptr; }));
	// An image published before the server has the client's BLOB mode would not be sent to it.
	ASSERT_TRUE(server_saw({ "\"enableBLOB\"", "\"device\": \"Imager Agent\"", "\"name\": \"CCD_IMAGE\"" }));
	publish("CCD_IMAGE", "/blob/stalled.fits", std::string(64 * 1024, 'x'), "drip", 1);
	ASSERT_TRUE(server_saw({ "\"http\"", "/blob/stalled.fits" }));
	EXPECT_EQ(blob_stream_pending(BLOB_STREAM_IMAGER), 1);
	// A definition the layer's thread hands to the window, which is not serving events.
	server->command("{\"cmd\": \"define\", \"xml\": \"<defNumberVector device='Imager Agent' name='CCD_EXPOSURE' state='Idle' perm='rw'>"
		"<defNumber name='EXPOSURE' format='%g' min='0' max='100' step='1'>0</defNumber></defNumberVector>\"}");
	ASSERT_TRUE(server->sync());
	window.reset();
	EXPECT_TRUE(wait_until([] { return blob_stream_pending(BLOB_STREAM_IMAGER) == 0; }, 60000));
	delete imager_combo;
	imager_combo = nullptr;
}

// A debayer change rebuilds the kept frame's own cache entry; another
// preview shown meanwhile (an image loaded for solving) keeps its picture.
TEST_F(ImageRoadTest, DebayerRebuildsOnlyTheKeptFramesEntry) {
	make_window();
	imager_combo = new QComboBox;
	imager_combo->addItem("Imager Agent", "Imager Agent");
	window->track_agent_combo(SELECTED_IMAGER_AGENT, imager_combo);
	// Without a kept item only the setting changes.
	window->on_imager_debayer_changed(PIX_FMT_RGGB);
	EXPECT_EQ(conf.imager_bayer_pattern, PIX_FMT_RGGB);
	EXPECT_EQ(preview_cache::count(), 0);

	indigo_item *item = arrive_fits_frame(window.get(), "Imager Agent", { "BAYERPAT= 'RGGB    '" });
	ASSERT_EQ(window->kept_imager_item(), item);
	const QString frame_key = "Imager Agent.CCD_IMAGE.IMAGE", solver_key = "Astrometry Agent.AGENT_PLATESOLVER_IMAGE.IMAGE";
	ASSERT_NE(preview_cache::get(frame_key), nullptr);
	EXPECT_EQ(preview_cache::get(frame_key)->m_pix_format, PIX_FMT_RGB3) << "debayered as RGGB";
	preview_image *solver = new preview_image(40, 30, QImage::Format_RGB32);
	solver->fill(Qt::red);
	ASSERT_TRUE(preview_cache::add(solver_key, solver));
	ASSERT_TRUE(window->show_imager_preview(solver_key, false));

	window->on_imager_debayer_changed(PIX_FMT_NONE);
	EXPECT_EQ(preview_cache::get(solver_key), solver) << "the shown solver image is not rebuilt from the frame";
	EXPECT_EQ(solver->width(), 40);
	EXPECT_EQ(solver->pixel(0, 0), qRgb(255, 0, 0));
	preview_image *rebuilt = preview_cache::get(frame_key);
	ASSERT_NE(rebuilt, nullptr);
	EXPECT_EQ(rebuilt->width(), 16);
	EXPECT_EQ(rebuilt->m_pix_format, PIX_FMT_Y01) << "NONE keeps the mosaic as it came";
}
