// The capture tab against the simulated observatory: Expose, Preview, Pause
// and Abort with the requests they send and the batch progress; the remote
// images downloaded, checked and removed only after a verified copy, a
// write failure, a cancel, the disk usage; the object field; the template
// dialog.
#include "window_test.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QIcon>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextEdit>

#include "device_write_queue.h"
#include "filename_template_dialog.h"
#include "imager_client.h"
#include "imager_config.h"
#include "indigo_test_support.h"
#include "property_cache.h"
#include "file_name_template.h"
#include "remote_transfer.h"
#include "sync_utils.h"
#include "utils.h"

namespace {

const char *const IMAGER = "Imager Agent";

// Requests the server received after mark, as their event lines.
std::vector<std::string> received(fake_server &server, size_t mark, const char *property = nullptr) {
	std::vector<std::string> out, all = server.events();
	for (size_t i = mark; i < all.size(); i++)
		if (all[i].find("\"received\"") != std::string::npos && (!property || all[i].find(std::string("\"") + property + "\"") != std::string::npos))
			out.push_back(all[i]);
	return out;
}

// Every queued request has reached the server.
// Every write queued so far has reached the server: a marker queued behind
// them is seen (a marker of an earlier flush does not count).
void flush(fake_server &server) {
	wait_device_writes();
	size_t from = server.event_count();
	queue_device_write(IMAGER, [] { indigo_change_text_property_1_raw(nullptr, IMAGER, "FLUSH_MARK", "M", "x"); });
	ASSERT_FALSE(server.wait_event({ "\"received\"", "\"FLUSH_MARK\"" }, 60000, from).empty());
}

// The properties of the requests, of those named, in the order they came (a
// definition of CCD_LOCAL_MODE answered late sets the prefix alone: left out).
std::vector<std::string> request_order(const std::vector<std::string> &events, std::initializer_list<const char *> properties) {
	std::vector<std::string> order;
	for (const std::string &e : events) {
		if (e.find("\"items\": [[\"PREFIX\"") != std::string::npos)
			continue;
		for (const char *p : properties)
			if (e.find(std::string("\"") + p + "\"") != std::string::npos)
				order.push_back(p);
	}
	return order;
}

bool busy(const char *property) {
	return copied_state(IMAGER, property, INDIGO_BUSY_STATE);
}

class CaptureTabTest : public ImagerWindowTest {
protected:
	void SetUp() override {
		ImagerWindowTest::SetUp();
		work.reset(new zel_test::ScratchDir);
		server.reset(new fake_server({ "--agents", "--work", work->path, "--time-factor", "100", "--load", "indigo_agent_imager,indigo_agent_guider" }));
		ASSERT_GT(server->port(), 0);
		snprintf(conf.data_dir, sizeof(conf.data_dir), "%s/data", dir->path.c_str());
		make_window();
		ASSERT_EQ(indigo_connect_server("obs", "127.0.0.1", server->port(), &entry, nullptr), INDIGO_OK);
		ASSERT_TRUE(run_events_until([] {
			return property_cache::get(IMAGER, "AGENT_PAUSE_PROCESS") && property_cache::get(IMAGER, "CCD_LOCAL_MODE") && property_cache::get(IMAGER, "AGENT_IMAGER_STATS");
		}));
		// Start-up settles first: the window loads the mount agent and switches
		// the solver on, and the capture, mount and solver tabs each ask for the
		// properties again when their agent is chosen. A definition answered
		// after a test has started a batch would show the batch's first state.
		ASSERT_TRUE(run_events_until([this] {
			int asked = 0;
			for (const std::string &e : server->events())
				if (e.find("\"tag\": \"getProperties\", \"device\": null") != std::string::npos)
					asked++;
			return asked >= 4 && property_cache::get("Mount Agent", "AGENT_START_PROCESS") && property_cache::get("Astrometry Agent", "AGENT_START_PROCESS");
		}));
		flush(*server);
	}
	void TearDown() override {
		wait_device_writes();
		window.reset();
		if (entry)
			indigo_disconnect_server(entry);
		server.reset();
		property_cache::clear();
		work.reset();
		ImagerWindowTest::TearDown();
	}
	const capture_tab_widgets &tab() { return window->capture_tab(); }
	// Waits until the tab's batch bar shows format.
	bool batch_bar(const char *format) {
		return run_events_until([&] { return tab().process_bar->format() == format; });
	}
	std::unique_ptr<zel_test::ScratchDir> work;
	std::unique_ptr<fake_server> server;
	indigo_server_entry *entry = nullptr;
};

}

TEST_F(CaptureTabTest, ExposeSendsTheBatchThenStartsAndAbortsOnlyWhenBusy) {
	const capture_tab_widgets &t = tab();
	t.exposure->setValue(60);   // 0.6 s at the server's time factor
	t.delay->setValue(0);
	t.frame_count->setValue(50);
	t.object->setText("M42");
	flush(*server);
	size_t mark = server->event_count();
	t.expose->click();
	ASSERT_FALSE(server->wait_event({ "\"received\"", "\"AGENT_START_PROCESS\"", "EXPOSURE" }, 60000, mark).empty());
	EXPECT_EQ(request_order(received(*server, mark), { "AGENT_IMAGER_BATCH", "CCD_FRAME", "CCD_LOCAL_MODE", "CCD_UPLOAD_MODE", "AGENT_START_PROCESS" }),
		(std::vector<std::string>{ "AGENT_IMAGER_BATCH", "CCD_FRAME", "CCD_LOCAL_MODE", "CCD_UPLOAD_MODE", "AGENT_START_PROCESS" }));
	std::string batch = received(*server, mark, "AGENT_IMAGER_BATCH").at(0);
	EXPECT_NE(batch.find("[[\"EXPOSURE\", \"60\"], [\"DELAY\", \"0\"], [\"COUNT\", \"50\"]]"), std::string::npos) << batch;
	EXPECT_NE(received(*server, mark, "CCD_UPLOAD_MODE").at(0).find("[[\"CLIENT\", \"On\"]]"), std::string::npos);
	EXPECT_NE(received(*server, mark, "CCD_LOCAL_MODE").at(0).find("[\"OBJECT\", \"M42\"]"), std::string::npos);
	EXPECT_EQ(window->object_name(), QString("M42"));

	// Running: the batch bar counts exposures of the batch.
	// The process turns busy before the statistics carry the batch's size.
	ASSERT_TRUE(run_events_until([&] { return t.process_bar->format() == "Batch: exposure %v of %m complete..." && t.process_bar->maximum() == 50; }));
	if (const char *shot = getenv("ZEL_CAPTURE_SCREENSHOT")) {
		window->show();
		run_events_until([&] { return t.process_bar->value() >= 2; });
		window->grab().save(shot);
	}
	EXPECT_FALSE(t.preview->isEnabled());
	EXPECT_TRUE(window->sequence_tab().run->isEnabled());
	EXPECT_FALSE(window->findChild<QPushButton *>("focus_button")->isEnabled());

	// Preview while the batch runs starts a preview, aborting nothing: the
	// object, batch and region, client upload, then the exposure.
	flush(*server);
	mark = server->event_count();
	window->on_preview_start_stop(true);
	ASSERT_FALSE(server->wait_event({ "\"received\"", "\"CCD_EXPOSURE\"" }, 60000, mark).empty());
	const std::initializer_list<const char *> preview = { "CCD_LOCAL_MODE", "AGENT_IMAGER_BATCH", "CCD_FRAME", "CCD_UPLOAD_MODE", "CCD_EXPOSURE",
		"CCD_ABORT_EXPOSURE", "AGENT_ABORT_PROCESS" };
	EXPECT_EQ(request_order(received(*server, mark), preview),
		(std::vector<std::string>{ "CCD_LOCAL_MODE", "AGENT_IMAGER_BATCH", "CCD_FRAME", "CCD_UPLOAD_MODE", "CCD_EXPOSURE" }));
	EXPECT_NE(received(*server, mark, "CCD_UPLOAD_MODE").at(0).find("[[\"CLIENT\", \"On\"]]"), std::string::npos);
	flush(*server);
	mark = server->event_count();
	// Pause sends PAUSE_WAIT on.
	t.pause->click();
	ASSERT_FALSE(server->wait_event({ "\"received\"", "\"AGENT_PAUSE_PROCESS\"", "[[\"PAUSE_WAIT\", \"On\"]]" }, 60000, mark).empty());
	// Expose while busy sends only the abort.
	t.expose->click();
	ASSERT_FALSE(server->wait_event({ "\"received\"", "\"AGENT_ABORT_PROCESS\"" }, 60000, mark).empty());
	flush(*server);
	for (const char *p : { "CCD_EXPOSURE", "AGENT_IMAGER_BATCH", "CCD_FRAME", "AGENT_START_PROCESS" })
		EXPECT_TRUE(received(*server, mark, p).empty()) << p;
	ASSERT_TRUE(run_events_until([&] { return !busy("AGENT_START_PROCESS") && t.preview->isEnabled(); }));

	// Idle: Abort aborts a plain exposure.
	mark = server->event_count();
	t.abort->click();
	ASSERT_FALSE(server->wait_event({ "\"received\"", "\"CCD_ABORT_EXPOSURE\"" }, 60000, mark).empty());
	EXPECT_TRUE(received(*server, mark, "AGENT_ABORT_PROCESS").empty());
}

// The exposure typed before Expose names the saved frame (%1E), not the one
// the agent had at connection (1 s).
TEST_F(CaptureTabTest, TypedExposureNamesTheSavedFrame) {
	snprintf(conf.filename_template, sizeof(conf.filename_template), "%%o_%%1E");
	const capture_tab_widgets &t = tab();
	t.exposure->setValue(2.5);
	t.delay->setValue(0);
	t.frame_count->setValue(1);
	t.object->setText("M42");
	t.expose->click();
	char folder[4096];
	get_output_dir(folder, conf.data_dir);
	QDir night(QString::fromUtf8(folder));
	ASSERT_TRUE(run_events_until([&] { return window->pending_image_saves() == 0 && night.entryList(QDir::Files).size() == 1; }));
	QString name = night.entryList(QDir::Files).at(0);
	EXPECT_TRUE(QRegExp("M42_2\\.5_[ap]001\\.fits").exactMatch(name)) << name.toStdString();
}

TEST_F(CaptureTabTest, ObjectFieldReplacesUnsafeBytesAndNamesTheObject) {
	const capture_tab_widgets &t = tab();
	flush(*server);
	size_t mark = server->event_count();
	t.object->setText(QString::fromUtf8("M/42 é"));
	EXPECT_EQ(t.object->text(), QString("M_42 __"));
	flush(*server);
	EXPECT_TRUE(received(*server, mark, "CCD_LOCAL_MODE").empty());
	t.object->setText("NGC 7000");
	EXPECT_EQ(window->object_name(), QString("NGC 7000")) << "an edit sets the window's object name";
	ASSERT_FALSE(server->wait_event({ "\"received\"", "\"CCD_LOCAL_MODE\"", "NGC 7000" }, 60000, mark).empty());
	ASSERT_TRUE(run_events_until([] {   // the agent's answer is in
		indigo_item *object = property_cache::get_item(IMAGER, "CCD_LOCAL_MODE", "OBJECT");
		return object && strcmp(object->text.value, "NGC 7000") == 0;
	}));

	// The agent's object becomes the window's.
	server->command("{\"cmd\": \"set\", \"xml\": \"<setTextVector device='Imager Agent' name='CCD_LOCAL_MODE' state='Ok'>"
		"<oneText name='OBJECT'>M 101</oneText></setTextVector>\"}");
	ASSERT_TRUE(run_events_until([&] { return window->object_name() == "M 101"; }));
	// A corrected edit leaves it; Preview sends the field's text and takes it.
	t.object->setText("M/31");
	EXPECT_EQ(window->object_name(), QString("M 101"));
	mark = server->event_count();
	ASSERT_TRUE(t.preview->isEnabled());
	t.preview->click();
	ASSERT_FALSE(server->wait_event({ "\"received\"", "\"CCD_LOCAL_MODE\"", "M_31" }, 60000, mark).empty());
	EXPECT_EQ(window->object_name(), QString("M_31"));
}

// An exposure counts down on the observatory's clock: right after the window
// handled a busy update with some but fewer seconds left than asked
// (CCD_EXPOSURE for a preview, AGENT_IMAGER_STATS for a batch's frame), the
// exposure bar shows the seconds elapsed of those asked. Its own button stops
// it.
TEST_F(CaptureTabTest, ExposureBarsShowTheSecondsElapsed) {
	const capture_tab_widgets &t = tab();
	struct {
		const char *what;
		QPushButton *button;
		const char *property, *format, *batch;   // the batch bar's text, none to leave it
	} cases[] = {
		{ "preview", t.preview, "CCD_EXPOSURE", "Preview: %1 of 3600 seconds elapsed...", nullptr },
		{ "batch", t.expose, "AGENT_IMAGER_STATS", "Exposure: %1 of 3600 seconds elapsed...", "Batch: exposure 0 of 2 complete..." },
	};
	t.preview_exposure->setValue(3600);   // 36 s at the server's time factor
	t.exposure->setValue(3600);
	t.delay->setValue(0);
	t.frame_count->setValue(2);
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		struct shown {
			bool counted = false, ended = false;
			double asked = 0, left = 0;
			int value = 0, maximum = 0;
			QString text, batch;
		};
		auto seen = std::make_shared<shown>();
		QProgressBar *bar = t.exposure_bar, *batch = t.process_bar;
		const std::string property = c.property;
		// Connected after the window's own handler: runs once the window has handled the update.
		QMetaObject::Connection watch = QObject::connect(IndigoClient::instance(), &IndigoClient::property_changed, window.get(),
			[seen, bar, batch, property](indigo_property *p, char *) {
				if (strcmp(p->device, IMAGER) || p->name != property || seen->counted || seen->ended)
					return;
				indigo_item *exposure = property_cache::get_item(p, "EXPOSURE");
				indigo_item *asked = property == "CCD_EXPOSURE" ? exposure : property_cache::get_item(IMAGER, "AGENT_IMAGER_BATCH", "EXPOSURE");
				if (p->state != INDIGO_BUSY_STATE) {
					seen->ended = true;
				} else if (exposure && asked && exposure->number.value > 0 && exposure->number.value < asked->number.target) {
					seen->counted = true;
					seen->asked = asked->number.target;
					seen->left = exposure->number.value;
					seen->value = bar->value();
					seen->maximum = bar->maximum();
					seen->text = bar->text();
					seen->batch = batch->text();
				}
			}, Qt::BlockingQueuedConnection);
		c.button->click();
		ASSERT_TRUE(run_events_until([&] { return seen->counted || seen->ended; }));
		QObject::disconnect(watch);
		ASSERT_TRUE(seen->counted) << "the exposure ended without a count of the seconds left";
		EXPECT_EQ(seen->asked, 3600);
		EXPECT_EQ(seen->maximum, 3600);
		EXPECT_EQ(seen->value, (int)(seen->asked - seen->left));
		EXPECT_GT(seen->value, 0);
		EXPECT_EQ(seen->text, QString(c.format).arg(seen->value));
		if (c.batch)
			EXPECT_EQ(seen->batch, c.batch);
		c.button->click();
		EXPECT_TRUE(run_events_until([&] { return t.exposure_bar->format() == "Exposure: Aborted"; }));
		ASSERT_TRUE(run_events_until([] { return !busy("AGENT_START_PROCESS"); }));
	}
}

// A preview in a JPEG preview mode logs the JPEG settings it sends, and each
// relation it changes.
TEST_F(CaptureTabTest, PreviewLogsItsJpegSettingsAndTheRelationsItChanges) {
	conf.preview_mode = 4;
	conf.imager_stretch = 4;
	conf.imager_cb = 1;
	server->command("{\"cmd\": \"set\", \"xml\": \"<setSwitchVector device='Mount Agent' name='FILTER_RELATED_AGENT_LIST' state='Ok'>"
		"<oneSwitch name='Imager Agent'>Off</oneSwitch></setSwitchVector>\"}");
	ASSERT_TRUE(run_events_until([] {
		indigo_item *item = property_cache::get_item("Mount Agent", "FILTER_RELATED_AGENT_LIST", "Imager Agent");
		return item && !item->sw.value;
	}));
	indigo_set_log_level(INDIGO_LOG_DEBUG);
	std::string log = zel_test::capture_stderr([&] { tab().preview->click(); });
	indigo_set_log_level(INDIGO_LOG_ERROR);
	EXPECT_NE(log.find("Changing JPEG settings \"Imager Agent\": Q=93, BG=0.4, CP=-2.5, RC=2"), std::string::npos) << log;
	EXPECT_NE(log.find("[SET RELATED AGENT] set_related_agent 'Mount Agent' chnaged '' -> 'Imager Agent' (prefix 'Imager Agent')"), std::string::npos);
	EXPECT_NE(log.find("[RELATED AGENT] change_related_agent 'Mount Agent':  -> Imager Agent"), std::string::npos);
}

namespace {

// The file names the agent keeps, once it lists count of them.
QStringList remote_files(int count) {
	QStringList names;
	run_events_until([&] {
		indigo_property *p = property_cache::get(IMAGER, "AGENT_IMAGER_DOWNLOAD_FILES");
		names.clear();
		for (int i = 0; p && i < p->count; i++)
			names << p->items[i].name;
		return names.size() >= count;
	});
	return names;
}

QByteArray read_all(const QString &path) {
	QFile f(path);
	return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}

// The image road fetches each file the agent publishes and hands it to the
// transfer: waits until the transfer has moved on count times.
static bool deliver(ImagerWindow *window, fake_server &server, int count) {
	for (int i = 0; i < count; i++) {
		int before = window->capture_tab().download_bar->value();
		if (!run_events_until([&] { return window->capture_tab().download_bar->value() != before || !window->remote_transfer_running(); }))
			return false;
	}
	(void)server;
	return true;
}

TEST_F(CaptureTabTest, RemoteImagesDownloadedCheckedAndRemovedOnlyWhenVerified) {
	const capture_tab_widgets &t = tab();
	ASSERT_TRUE(run_events_until([&] { return t.disk_usage->text().contains("Server total:"); }));
	conf.save_image_on_server = 1;
	conf.keep_image_on_server = 0;
	t.exposure->setValue(1);
	t.frame_count->setValue(4);
	t.object->setText("M42");
	t.expose->click();
	ASSERT_TRUE(batch_bar("Batch: Complete"));
	QStringList names = remote_files(4);
	ASSERT_EQ(names.size(), 4);
	QString storage = QString::fromStdString(work->path) + "/images/imager/";

	// The frames also came to the window, which kept them: those copies go, so
	// that only the twins made below are found locally.
	char night[4096];
	ASSERT_TRUE(get_output_dir(night, conf.data_dir));
	QDir night_dir(night);
	ASSERT_TRUE(run_events_until([&] { return night_dir.entryList({ "*.fits" }, QDir::Files).size() == 4; }));
	for (const QString &kept : night_dir.entryList({ "*.fits" }, QDir::Files)) {
		// the template's %F and %C; the period letter of the time of day
		EXPECT_TRUE(kept.startsWith("M42_") && kept.contains(QRegularExpression("_Light_Luminance_[ap]0"))) << kept.toStdString();
		ASSERT_TRUE(night_dir.remove(kept));
	}

	// names[0]: a local file with the same first 4096 bytes but another tail;
	// names[1]: an identical local copy; names[2]: its save fails; names[3]: saved.
	QByteArray first = read_all(storage + names[0]), second = read_all(storage + names[1]);
	ASSERT_GT(first.size(), 8192);
	QByteArray changed = first;
	changed[changed.size() - 10] = (char)(changed[changed.size() - 10] ^ 1);
	QFile a(QString(night) + "older/a.fits"), b(QString(night) + "b.fits");
	QDir().mkpath(QString(night) + "older");
	ASSERT_TRUE(a.open(QIODevice::WriteOnly));
	a.write(changed);
	a.close();
	ASSERT_TRUE(b.open(QIODevice::WriteOnly));
	b.write(second);
	b.close();
	// names[2] grows on the server past a file-size limit that names[3] stays
	// under: writing it fails as on a full disk.
	QByteArray fourth = read_all(storage + names[3]);
	QFile grown(storage + names[2]);
	ASSERT_TRUE(grown.open(QIODevice::Append));
	grown.write(QByteArray(64 * 1024, 'x'));
	grown.close();
	QByteArray third = read_all(storage + names[2]);
	struct rlimit old_limit;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
	signal(SIGXFSZ, SIG_IGN);
	struct rlimit limit = { (rlim_t)fourth.size() + 1024, old_limit.rlim_max };
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

	size_t mark = server->event_count();
	window->on_sync_remote_files(true);
	EXPECT_EQ(t.download->text(), QString("Cancel download"));
	EXPECT_EQ(t.download_bar->maximum(), 4);
	bool delivered = deliver(window.get(), *server, 4);
	setrlimit(RLIMIT_FSIZE, &old_limit);
	ASSERT_TRUE(delivered);
	flush(*server);
	std::vector<std::string> deletes = received(*server, mark, "AGENT_IMAGER_DELETE_FILE");
	ASSERT_EQ(deletes.size(), 2u) << window->message_log()->toPlainText().toStdString();
	EXPECT_NE(deletes[0].find(names[1].toStdString()), std::string::npos) << deletes[0];
	EXPECT_NE(deletes[1].find(names[3].toStdString()), std::string::npos) << deletes[1];
	QString log = window->message_log()->toPlainText();
	EXPECT_TRUE(log.contains("Kept remotely: '" + names[0] + "'")) << log.toStdString();
	EXPECT_TRUE(log.contains("Error: can not save")) << log.toStdString();
	EXPECT_TRUE(log.contains("Download complete"));
	QString saved = QString(night) + remote_file_base_name(names[3]) + "_r001.fits";
	EXPECT_EQ(read_all(saved), fourth);
	EXPECT_EQ(t.download->text(), QString("Download images"));
	EXPECT_EQ(t.download_bar->value(), 4);

	// The failed one is offered again. With copies kept a click downloads it;
	// once they are no longer kept, the second click first runs the cleanup
	// (the differing twin is checked again, and kept) and then cancels: the
	// file in flight is neither saved nor removed, and the button is reset
	// when it comes, not at the click.
	ASSERT_TRUE(run_events_until([] { return remote_files(0).size() == 2; }));
	const QString kept = "Kept remotely: '" + names[0] + "'";
	const int kept_before = window->message_log()->toPlainText().count(kept);
	mark = server->event_count();
	conf.keep_image_on_server = 1;
	t.download->click();
	ASSERT_TRUE(window->remote_transfer_running());
	EXPECT_EQ(t.download->text(), QString("Cancel download"));
	conf.keep_image_on_server = 0;
	t.download->click();
	EXPECT_EQ(t.download_bar->format(), QString("Download canceled %v of %m"));
	EXPECT_EQ(t.download->text(), QString("Cancel download"));
	ASSERT_TRUE(run_events_until([&] { return !window->remote_transfer_running() && t.download->text() == "Download images"; }));
	EXPECT_EQ(window->message_log()->toPlainText().count(kept), kept_before + 1) << "the cleanup ran";
	flush(*server);
	EXPECT_TRUE(received(*server, mark, "AGENT_IMAGER_DELETE_FILE").empty());
	EXPECT_FALSE(QFileInfo::exists(QString(night) + remote_file_base_name(names[2]) + "_r002.fits"));

	// Resumed: the rest comes, the first stays on the server (its local twin differs).
	window->on_sync_remote_files(true);
	ASSERT_TRUE(deliver(window.get(), *server, 2));
	EXPECT_EQ(read_all(QString(night) + remote_file_base_name(names[2]) + "_r002.fits"), third);
	flush(*server);
	ASSERT_TRUE(run_events_until([] { return remote_files(0).size() == 1; }));
	EXPECT_TRUE(QFileInfo::exists(storage + names[0]));

	// Cleanup is refused while copies are kept.
	conf.keep_image_on_server = 1;
	window->on_remove_synced_remote_files(true);
	EXPECT_TRUE(window->message_log()->toPlainText().contains("Error: Can not remove images if keep images is enabled"));
	EXPECT_FALSE(window->remote_transfer_running());
}

// The agent's answer that it cannot send the file named.
static void download_refused(ImagerWindow *window, const QString &name) {
	indigo_property *failed = (indigo_property *)calloc(1, sizeof(indigo_property) + sizeof(indigo_item));
	snprintf(failed->device, sizeof(failed->device), "%s", IMAGER);
	snprintf(failed->name, sizeof(failed->name), "AGENT_IMAGER_DOWNLOAD_FILE");
	failed->type = INDIGO_TEXT_VECTOR;
	failed->state = INDIGO_ALERT_STATE;
	failed->count = 1;
	snprintf(failed->items[0].name, sizeof(failed->items[0].name), "FILE");
	snprintf(failed->items[0].text.value, sizeof(failed->items[0].text.value), "%s", name.toUtf8().constData());
	window->update_remote_download_file(failed);
	free(failed);
}

TEST_F(CaptureTabTest, ARequestTheServerCannotServeEndsWithAMessageAndTheNext) {
	const capture_tab_widgets &t = tab();
	conf.save_image_on_server = 1;
	t.exposure->setValue(1);
	t.frame_count->setValue(2);
	t.expose->click();
	ASSERT_TRUE(batch_bar("Batch: Complete"));
	QStringList names = remote_files(2);
	ASSERT_EQ(names.size(), 2);
	// The server answers the first request with an alert.
	window->on_sync_remote_files(true);
	download_refused(window.get(), names[0]);
	ASSERT_TRUE(run_events_until([&] { return window->message_log()->toPlainText().contains("Error: the server could not send '" + names[0] + "'"); }));
	ASSERT_TRUE(deliver(window.get(), *server, 1));
	EXPECT_FALSE(window->remote_transfer_running());

	// No answer in time: the next file, and no removal.
	t.frame_count->setValue(1);
	t.expose->click();
	ASSERT_TRUE(run_events_until([] { return busy("AGENT_START_PROCESS"); }));
	ASSERT_TRUE(batch_bar("Batch: Complete"));
	ASSERT_EQ(remote_files(2).size(), 2);
	window->set_remote_time_limit(1);
	size_t mark = server->event_count();
	window->on_sync_remote_files(true);
	ASSERT_TRUE(run_events_until([&] { return !window->remote_transfer_running(); }));
	EXPECT_TRUE(window->message_log()->toPlainText().contains("did not arrive in time, going on with the next file"));
	flush(*server);
	EXPECT_TRUE(received(*server, mark, "AGENT_IMAGER_DELETE_FILE").empty());

	// Cancelled while the server cannot send the file in flight: the button is
	// reset at the server's answer, as no file will come.
	conf.keep_image_on_server = 1;
	window->on_sync_remote_files(true);
	ASSERT_EQ(t.download->text(), QString("Cancel download"));
	window->on_sync_remote_files(true);
	EXPECT_EQ(t.download->text(), QString("Cancel download"));
	download_refused(window.get(), QString());
	EXPECT_EQ(t.download->text(), QString("Download images"));
	conf.keep_image_on_server = 0;
}

TEST(FilenameTemplateDialogTest, StripsReservedCodesAndSnapsTheInsertPosition) {
	static int argc = 1;
	static char arg0[] = "test";
	static char *argv[] = { arg0, nullptr };
	if (!QApplication::instance())
		new QApplication(argc, argv);
	FilenameTemplateDialog dialog("/data", "%o_%M_%3S_%S_%F");
	EXPECT_EQ(dialog.fileTemplate(), QString("%o____%F"));
	EXPECT_EQ(dialog.directory(), QString("/data"));

	dialog.templateField()->setText("%o_%-D_%F");
	dialog.show();
	QPoint inside(0, dialog.templateField()->height() / 2);
	// The click point of the character after "%-" (inside the placeholder).
	for (int x = 0; x < dialog.templateField()->width(); x++) {
		if (dialog.templateField()->cursorPositionAt(QPoint(x, inside.y())) == 5) {
			inside.setX(x);
			break;
		}
	}
	ASSERT_EQ(dialog.templateField()->cursorPositionAt(inside), 5);
	std::unique_ptr<QMenu> menu(dialog.templateMenu(inside));
	QMenu *insert = nullptr;
	for (QAction *a : menu->actions())
		if (a->menu() && a->text() == "Insert placeholder")
			insert = a->menu();
	ASSERT_NE(insert, nullptr);
	EXPECT_EQ(insert->actions().size(), 17);
	QAction *filter = nullptr;
	for (QAction *a : insert->actions())
		if (a->text() == "Filter name (%C)")
			filter = a;
	ASSERT_NE(filter, nullptr);
	filter->trigger();
	EXPECT_EQ(dialog.templateField()->text(), QString("%o_%-D%C_%F"));

	dialog.directoryField()->setText("/elsewhere");
	for (QAction *a : menu->actions())
		if (a->text() == "Restore default template")
			a->trigger();
	EXPECT_EQ(dialog.templateField()->text(), QString("%o_%-D_%F_%C"));
	EXPECT_EQ(dialog.directoryField()->text(), QString("/elsewhere"));
	dialog.onRestoreDefaults();
	EXPECT_EQ(dialog.directoryField()->text(), QDir::toNativeSeparators(QDir::homePath()));
}

namespace {

struct item_spec {
	const char *name;
	double value;      // number value, or switch on when not 0
	double min, max, step;
};

// Records handed to the window live until the cache is cleared.
class CaptureUpdatersTest : public ImagerWindowTest {
protected:
	void TearDown() override {
		window.reset();
		property_cache::clear();
		for (indigo_property *p : records)
			free(p);
		records.clear();
		ImagerWindowTest::TearDown();
	}
	indigo_property *record(const char *name, indigo_property_type type, const std::vector<item_spec> &items, int state = INDIGO_OK_STATE, int perm = INDIGO_RW_PERM) {
		indigo_property *p = (indigo_property *)calloc(1, sizeof(indigo_property) + items.size() * sizeof(indigo_item));
		snprintf(p->device, sizeof(p->device), "%s", IMAGER);
		snprintf(p->name, sizeof(p->name), "%s", name);
		p->type = type;
		p->perm = (indigo_property_perm)perm;
		p->state = (indigo_property_state)state;
		p->count = (int)items.size();
		for (size_t i = 0; i < items.size(); i++) {
			indigo_item &item = p->items[i];
			snprintf(item.name, sizeof(item.name), "%s", items[i].name);
			snprintf(item.label, sizeof(item.label), "%s", items[i].name);
			if (type == INDIGO_SWITCH_VECTOR) {
				item.sw.value = items[i].value != 0;
			} else {
				item.number.value = item.number.target = items[i].value;
				item.number.min = items[i].min;
				item.number.max = items[i].max;
				item.number.step = items[i].step;
				strcpy(item.number.format, "%g");
			}
		}
		records.push_back(p);
		return p;
	}
	void define(indigo_property *p) { window->on_property_define(p, nullptr); }
	void change(indigo_property *p) { window->on_property_change(p, nullptr); }
	std::vector<indigo_property *> records;
};

}

TEST_F(CaptureUpdatersTest, CameraAndBatchUpdatersThenTheWholeDeviceReset) {
	make_window();
	const capture_tab_widgets &t = window->capture_tab();
	t.preview_exposure->setValue(7.5);
	define(record("CCD_COOLER", INDIGO_SWITCH_VECTOR, { { "ON", 1, 0, 0, 0 }, { "OFF", 0, 0, 0, 0 } }));
	define(record("CCD_COOLER_POWER", INDIGO_NUMBER_VECTOR, { { "POWER", 42.26, 0, 100, 1 } }));
	define(record("CCD_GAIN", INDIGO_NUMBER_VECTOR, { { "GAIN", 120, 0, 300, 1 } }, INDIGO_OK_STATE, INDIGO_RO_PERM));
	define(record("CCD_OFFSET", INDIGO_NUMBER_VECTOR, { { "OFFSET", 10, 0, 100, 1 } }));
	define(record("CCD_BIN", INDIGO_NUMBER_VECTOR, { { "HORIZONTAL", 2.0, 1, 4, 1 }, { "VERTICAL", 2.0, 1, 4, 1 } }));
	define(record("AGENT_PROCESS_FEATURES", INDIGO_SWITCH_VECTOR, { { "PAUSE_AFTER_TRANSIT", 1, 0, 0, 0 } }));
	define(record("CCD_EXPOSURE", INDIGO_NUMBER_VECTOR, { { "EXPOSURE", 0, 0.001, 3600, 0.001 } }));
	define(record("CCD_FRAME", INDIGO_NUMBER_VECTOR, { { "LEFT", 0, 0, 4000, 1 }, { "TOP", 0, 0, 3000, 1 }, { "WIDTH", 4000, 0, 4000, 1 }, { "HEIGHT", 3000, 0, 3000, 1 } }));
	define(record("AGENT_IMAGER_BATCH", INDIGO_NUMBER_VECTOR, { { "COUNT", 5, -1, 1000, 1 }, { "EXPOSURE", 30, 0, 3600, 1 }, { "DELAY", 2, 0, 60, 1 }, { "FRAMES_TO_SKIP_BEFORE_DITHER", 3, 0, 100, 1 } }));
	define(record("AGENT_IMAGER_DISK_USAGE", INDIGO_NUMBER_VECTOR, { { "FREE", 100, 0, 1e9, 1 } }));

	EXPECT_TRUE(t.cooler->isEnabled());
	EXPECT_TRUE(t.cooler->isChecked());
	EXPECT_EQ(t.cooler_power->text(), QString("42.3%"));
	EXPECT_EQ(t.gain->value(), 120);
	EXPECT_FALSE(t.gain->isEnabled());      // read-only
	EXPECT_TRUE(t.offset->isEnabled());
	EXPECT_EQ(t.bin_x->value(), 2);
	EXPECT_TRUE(t.dithering->isEnabled());  // no ENABLE_DITHERING: enabled, unchecked
	EXPECT_EQ(t.dithering->checkState(), Qt::Unchecked);
	EXPECT_DOUBLE_EQ(t.preview_exposure->value(), 7.5);   // the device's range, the user's value
	EXPECT_DOUBLE_EQ(t.preview_exposure->maximum(), 3600);
	EXPECT_EQ(t.roi_width->value(), 4000);
	EXPECT_EQ(t.frame_count->value(), 5);
	EXPECT_DOUBLE_EQ(t.exposure->value(), 30);
	EXPECT_EQ(t.dither_skip->value(), 3);
	EXPECT_TRUE(t.disk_usage->text().contains("Server total: 0.00 MB | Free: 100.00 MB | Used: 0.0%")) << t.disk_usage->text().toStdString();

	// A later batch definition leaves the user's batch alone; changes only move the skip frames.
	t.exposure->setValue(12);
	change(record("AGENT_IMAGER_BATCH", INDIGO_NUMBER_VECTOR, { { "EXPOSURE", 60, 0, 3600, 1 }, { "FRAMES_TO_SKIP_BEFORE_DITHER", 4, 0, 100, 1 } }));
	EXPECT_DOUBLE_EQ(t.exposure->value(), 12);
	EXPECT_EQ(t.dither_skip->value(), 4);
	change(record("AGENT_PROCESS_FEATURES", INDIGO_SWITCH_VECTOR, { { "ENABLE_DITHERING", 1, 0, 0, 0 } }));
	EXPECT_EQ(t.dithering->checkState(), Qt::Checked);

	// An endless batch running: the batch bar counts without an end.
	define(record("AGENT_PAUSE_PROCESS", INDIGO_SWITCH_VECTOR, { { "PAUSE", 0, 0, 0, 0 }, { "PAUSE_WAIT", 0, 0, 0, 0 } }));
	define(record("AGENT_IMAGER_STATS", INDIGO_NUMBER_VECTOR, { { "FRAME", 4, 0, 1e6, 1 }, { "FRAMES", -1, -1, 1e6, 1 }, { "EXPOSURE", 10, 0, 3600, 1 }, { "PHASE", 0, 0, 10, 1 } }));
	change(record("AGENT_START_PROCESS", INDIGO_SWITCH_VECTOR, { { "EXPOSURE", 1, 0, 0, 0 }, { "PREVIEW", 0, 0, 0, 0 } }, INDIGO_BUSY_STATE));
	EXPECT_EQ(t.process_bar->format(), QString("Batch: exposure %v complete..."));
	EXPECT_EQ(t.process_bar->value(), 3);
	EXPECT_EQ(t.exposure_bar->value(), 50);   // 60 s asked, 10 s left
	EXPECT_FALSE(t.preview->isEnabled());

	// The agent goes away: the tab forgets it.
	indigo_property *gone = (indigo_property *)calloc(1, sizeof(indigo_property));
	snprintf(gone->device, sizeof(gone->device), "%s", IMAGER);
	window->on_property_delete(gone, nullptr);
	EXPECT_FALSE(t.cooler->isEnabled());
	EXPECT_FALSE(t.cooler->isChecked());
	EXPECT_EQ(t.cooler_power->text(), QString());
	EXPECT_EQ(t.gain->value(), 0);
	EXPECT_FALSE(t.offset->isEnabled());
	EXPECT_FALSE(t.roi_width->isEnabled());
	EXPECT_FALSE(t.dithering->isEnabled());
	EXPECT_EQ(t.disk_usage->text(), QString());
}

// Which of Expose, the sequence's Run, the capture Preview, Focus and the
// focus Preview may be pressed, as the imager agent's process and a plain
// preview exposure change; the Preview buttons show stop while a preview runs.
TEST_F(CaptureUpdatersTest, ProcessAndPreviewDecideTheFiveStartButtons) {
	make_window();
	const capture_tab_widgets &t = window->capture_tab();
	QPushButton *focus = window->findChild<QPushButton *>("focus_button"), *focus_preview = window->findChild<QPushButton *>("focus_preview_button");
	ASSERT_TRUE(focus && focus_preview);
	std::vector<QPushButton *> buttons = { t.expose, window->sequence_tab().run, t.preview, focus, focus_preview };
	define(record("AGENT_IMAGER_BATCH", INDIGO_NUMBER_VECTOR, { { "EXPOSURE", 10, 0, 3600, 1 } }));
	define(record("AGENT_PAUSE_PROCESS", INDIGO_SWITCH_VECTOR, { { "PAUSE", 0, 0, 0, 0 }, { "PAUSE_WAIT", 0, 0, 0, 0 } }));
	define(record("AGENT_IMAGER_STATS", INDIGO_NUMBER_VECTOR, { { "FRAME", 1, 0, 1e6, 1 }, { "FRAMES", 5, -1, 1e6, 1 }, { "EXPOSURE", 5, 0, 3600, 1 }, { "PHASE", 0, 0, 10, 1 } }));
	define(record("CCD_EXPOSURE", INDIGO_NUMBER_VECTOR, { { "EXPOSURE", 0, 0, 3600, 1 } }));
	define(record("AGENT_START_PROCESS", INDIGO_SWITCH_VECTOR, { { "EXPOSURE", 0, 0, 0, 0 }, { "FOCUSING", 0, 0, 0, 0 }, { "PREVIEW", 0, 0, 0, 0 } }));
	auto process = [&](int state, double exposure, double focusing, double preview) {
		return record("AGENT_START_PROCESS", INDIGO_SWITCH_VECTOR, { { "EXPOSURE", exposure, 0, 0, 0 }, { "FOCUSING", focusing, 0, 0, 0 }, { "PREVIEW", preview, 0, 0, 0 } }, state);
	};
	auto exposure = [&](int state) { return record("CCD_EXPOSURE", INDIGO_NUMBER_VECTOR, { { "EXPOSURE", 2, 0, 3600, 1 } }, state); };
	auto shows = [](QPushButton *button, const char *icon) {
		return button->icon().pixmap(16, 16).toImage() == QIcon(icon).pixmap(16, 16).toImage();
	};
	struct {
		const char *what;
		indigo_property *change;
		const char *enabled;   // Expose, Run, Preview, Focus, focus Preview
		const char *preview_icon;
	} cases[] = {
		{ "batch running", process(INDIGO_BUSY_STATE, 1, 0, 0), "11000", nullptr },
		{ "batch done", process(INDIGO_OK_STATE, 0, 0, 0), "11111", nullptr },
		{ "focusing", process(INDIGO_BUSY_STATE, 0, 1, 0), "00010", nullptr },
		{ "focusing done", process(INDIGO_OK_STATE, 0, 0, 0), "11111", nullptr },
		{ "previews for focusing", process(INDIGO_BUSY_STATE, 0, 0, 1), "00010", nullptr },
		{ "previews failed", process(INDIGO_ALERT_STATE, 0, 0, 0), "11111", nullptr },
		{ "plain preview", exposure(INDIGO_BUSY_STATE), "00101", ":resource/stop.png" },
		{ "plain preview done", exposure(INDIGO_OK_STATE), "11111", ":resource/play.png" },
		{ "plain preview again", exposure(INDIGO_BUSY_STATE), "00101", ":resource/stop.png" },
		{ "plain preview aborted", exposure(INDIGO_ALERT_STATE), "11111", ":resource/play.png" },
	};
	for (auto &c : cases) {
		change(c.change);
		std::string enabled;
		for (QPushButton *b : buttons)
			enabled += b->isEnabled() ? "1" : "0";
		EXPECT_EQ(enabled, c.enabled) << c.what;
		if (c.preview_icon) {
			EXPECT_TRUE(shows(t.preview, c.preview_icon)) << c.what;
			EXPECT_TRUE(shows(focus_preview, c.preview_icon)) << c.what;
		}
	}
}
