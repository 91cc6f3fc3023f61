// The solver tab on the simulated observatory: solving the imager's frame and
// an uploaded file with the project's engine, a solution that comes before its
// frame, refused uploads, a double Solve on an upload, Stop while a trigger
// holds the lock, the solver agent switch across servers that follow, hang,
// or list neither driver, Solve after an abort on the capture tab, and the
// telescope tab's Precise Goto refusing a target it cannot read.
#include "../imager_shell/window_test.h"
#include "../imager_shell/window_sync.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <dirent.h>

#include <map>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include "image_preview.h"
#include "imager_client.h"
#include "indigo_base.h"
#include "imageviewer.h"
#include "indigo_test_support.h"
#include "preview_cache.h"
#include "property_cache.h"

// The field the observatory's mount points at (hours, degrees) and its camera's scale.
static const double FIELD_RA = 5.5881, FIELD_DEC = -5.3911;
static const double IMAGER_SCALE = 206.265 * 3.76 / 300.0;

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

// "5h 35' 17.2\"" and "-5° 23' 27.6\"" back to hours and degrees.
static double label_hours(const QString &text) {
	int h = 0, m = 0;
	double s = 0;
	if (sscanf(text.toUtf8().constData(), "%dh %d' %lf", &h, &m, &s) != 3)
		return NAN;
	return h + m / 60.0 + s / 3600;
}

static double label_degrees(const QString &text) {
	QByteArray t = text.toUtf8();
	const char *p = t.constData();
	bool negative = *p == '-';
	int d = 0, m = 0;
	double s = 0;
	if (sscanf(p + (negative || *p == '+'), "%d° %d' %lf", &d, &m, &s) != 3)
		return NAN;
	return (negative ? -1 : 1) * (d + m / 60.0 + s / 3600);
}

static std::string received(const char *name) {
	return std::string("\"name\": \"") + name + "\"";
}

class SolverTabTest : public ImagerWindowTest {
protected:
	void SetUp() override {
		ImagerWindowTest::SetUp();
		indigo_use_host_suffix = false;
		conf.use_host_suffix = 0;
	}
	void TearDown() override {
		ImagerWindow::upload_file_dialog = saved_dialog;
		ImagerWindowTest::TearDown();
		servers.clear();
	}
	// An observatory on a loopback port, connected as name.
	fake_server &observatory(const char *name, std::vector<std::string> options = {}) {
		std::vector<std::string> args = { "--agents", "--time-factor", "100", "--drift", "0,0" };
		args.insert(args.end(), options.begin(), options.end());
		servers.emplace_back(new fake_server(args));
		fake_server &s = *servers.back();
		EXPECT_GT(s.port(), 0);
		indigo_server_entry *entry = nullptr;
		EXPECT_EQ(indigo_connect_server(name, "127.0.0.1", s.port(), &entry, nullptr), INDIGO_OK);
		return s;
	}
	// The window with one observatory, the solver tab filled from its Astrometry Agent.
	const ImagerWindow::solver_tab_widgets &solver_window(fake_server **server, std::vector<std::string> options = {}) {
		make_window();
		options.insert(options.begin(), { "--field", "5.5881,-5.3911" });
		*server = &observatory("observatory", options);
		const ImagerWindow::solver_tab_widgets &w = window->solver_widgets();
		EXPECT_TRUE(wait_events([&] { return w.agent->findData("Astrometry Agent") >= 0 && w.source->findText("Upload File") >= 0 &&
			                            w.source->findText("Imager Agent") >= 0 && w.radius->isEnabled(); }, 60));
		return w;
	}
	std::string log_text() { return window->message_log()->toPlainText().toStdString(); }
	std::string star_table() {
		std::string folder = std::string(getenv("ZEL_BINARY_DIR") ? getenv("ZEL_BINARY_DIR") : ".") + "/observatory";
		std::string found;
		DIR *dir = opendir(folder.c_str());
		for (dirent *e; dir && (e = readdir(dir));)
			if (!strncmp(e->d_name, "sky_", 4) && zel_test::exists(folder + "/" + e->d_name + "/stars.txt"))
				found = folder + "/" + e->d_name + "/stars.txt";
		if (dir)
			closedir(dir);
		return found;
	}

	std::vector<std::unique_ptr<fake_server>> servers;
	QString (*saved_dialog)(QWidget *, const QString &, const QString &, const QString &, QString *) = ImagerWindow::upload_file_dialog;
};

static QString chosen_file;
static QString choose_file(QWidget *, const QString &, const QString &, const QString &, QString *) {
	return chosen_file;
}

// A field of the observatory's sky drawn by zel_render_field; its WCS cards
// give the true centre.
struct rendered_field {
	std::string path;
	double centre_ra_h = 0, centre_dec = 0, scale = 0;
};

static double card(const std::string &header, const char *key) {
	for (size_t at = 0; at + 80 <= header.size(); at += 80)
		if (header.compare(at, strlen(key), key) == 0 && header[at + strlen(key)] == ' ')
			return atof(header.substr(at + 10, 70).c_str());
	return NAN;
}

static bool render_field(const std::string &table, const std::string &path, double ra_h, double dec, rendered_field *out) {
	char command[2048];
	snprintf(command, sizeof(command), "'%s/bin/zel_render_field' -c %.6f,%.6f -r 30 -s %.4f -z 800,600 -b 600 -N 12 -Z 20.7 '%s' '%s' 2>&1",
		getenv("ZEL_BINARY_DIR"), ra_h * 15, dec, IMAGER_SCALE, table.c_str(), path.c_str());
	int status = 0;
	std::string output = zel_test::run_command(command, &status);
	if (status != 0) {
		ADD_FAILURE() << output;
		return false;
	}
	std::vector<uint8_t> data = zel_test::read_file(path);
	std::string header(data.begin(), data.begin() + std::min<size_t>(data.size(), 2880 * 4));
	// CRVAL at CRPIX, moved through the CD matrix to the centre, (n + 1) / 2.
	double dx = (800 + 1) * 0.5 - card(header, "CRPIX1"), dy = (600 + 1) * 0.5 - card(header, "CRPIX2");
	double xi = card(header, "CD1_1") * dx + card(header, "CD1_2") * dy, eta = card(header, "CD2_1") * dx + card(header, "CD2_2") * dy;
	out->path = path;
	out->centre_dec = card(header, "CRVAL2") + eta;
	out->centre_ra_h = (card(header, "CRVAL1") + xi / cos(card(header, "CRVAL2") * M_PI / 180)) / 15;
	out->scale = hypot(card(header, "CD2_1"), card(header, "CD2_2")) * 3600;
	return !isnan(out->centre_ra_h) && out->scale > 0;
}

TEST_F(SolverTabTest, SolvesTheImagerFrameAndAnUploadedFileLikeTheRender) {
	fake_server *server = nullptr;
	const ImagerWindow::solver_tab_widgets &w = solver_window(&server);
	w.source->setCurrentText("Imager Agent");
	EXPECT_STREQ(conf.image_source1, "Imager Agent");
	size_t mark = server->event_count();
	w.solve->click();
	ASSERT_TRUE(wait_events([&] { return w.status->text().contains("Solved"); }, 600)) << w.status->text().toStdString() << log_text();
	// Relation, exposure, process: in that order.
	std::string related = server->wait_event({ "\"received\"", received("FILTER_RELATED_AGENT_LIST"), "\"Imager Agent\", \"On\"" }, 60000, mark);
	std::string exposure = server->wait_event({ "\"received\"", received("AGENT_PLATESOLVER_EXPOSURE") }, 60000, mark);
	std::string start = server->wait_event({ "\"received\"", received("AGENT_START_PROCESS"), "SOLVE" }, 60000, mark);
	ASSERT_FALSE(related.empty());
	ASSERT_FALSE(start.empty());
	std::vector<std::string> events = server->events();
	auto at = [&](const std::string &line) { return std::find(events.begin(), events.end(), line) - events.begin(); };
	EXPECT_LT(at(related), at(exposure));
	EXPECT_LT(at(exposure), at(start));
	// The frame is centred on the mount's pointing (its CRVAL), give or take
	// the tracking's periodic error of up to 1".
	double ra = label_hours(w.ra->text()), dec = label_degrees(w.dec->text());
	EXPECT_LT(separation_arcsec(ra, dec, FIELD_RA, FIELD_DEC) / IMAGER_SCALE, 1.0) << w.ra->text().toStdString() << " " << w.dec->text().toStdString();
	EXPECT_TRUE(w.load_coords->isEnabled());
	EXPECT_EQ(w.scale->text().toStdString(), QString::asprintf("%.3f\"/px", IMAGER_SCALE).toStdString());
	// The solved centre goes into the telescope tab's goto inputs.
	QLineEdit mount_ra, mount_dec;
	window->solver_peers().mount_ra = &mount_ra;
	window->solver_peers().mount_dec = &mount_dec;
	w.load_coords->click();
	QCoreApplication::processEvents();
	EXPECT_NEAR(indigo_stod(mount_ra.text().toUtf8().constData()), ra, 0.5 / 3600) << mount_ra.text().toStdString();
	EXPECT_NEAR(indigo_stod(mount_dec.text().toUtf8().constData()), dec, 0.5 / 3600) << mount_dec.text().toStdString();
	EXPECT_NE(log_text().find("Push Goto to slew to α = " + w.ra->text().toStdString()), std::string::npos) << log_text();
	window->solver_peers().mount_ra = nullptr;
	window->solver_peers().mount_dec = nullptr;
	// The camera's frame carries its solution once it is shown (its download
	// may end after the solution came).
	ASSERT_TRUE(wait_events([&] {
		preview_image *shown = window->imager_viewer()->currentImage();
		return shown && fabs(shown->m_wcs.scale * 3600 - IMAGER_SCALE) < IMAGER_SCALE * 0.01;
	}, 120)) << "solution on the camera's frame";

	// An uploaded file: shown with its path before the upload, solved by the
	// agent, its solution put on the shown frame.
	std::string table = star_table();
	ASSERT_FALSE(table.empty());
	rendered_field field;
	ASSERT_TRUE(render_field(table, dir->file("upload m42.fits"), FIELD_RA + 0.01, FIELD_DEC + 0.2, &field));
	chosen_file = QString::fromStdString(field.path);
	ImagerWindow::upload_file_dialog = choose_file;
	w.source->setCurrentText("Upload File");
	EXPECT_STREQ(conf.image_source1, "Upload File");
	// The image the agent published last has a format: the upload names none.
	server->command("{\"cmd\": \"blob_update\", \"device\": \"Astrometry Agent\", \"name\": \"AGENT_PLATESOLVER_IMAGE\", \"item\": \"IMAGE\", "
		"\"path\": \"/blob/last.jpeg\", \"format\": \".jpeg\", \"data\": \"\"}");
	ASSERT_TRUE(wait_events([] {
		indigo_item *item = property_cache::get_item("Astrometry Agent", "AGENT_PLATESOLVER_IMAGE", "IMAGE");
		return item && strcmp(item->blob.format, ".jpeg") == 0;
	}, 30));
	QString before = w.ra->text();
	mark = server->event_count();
	w.solve->click();
	EXPECT_EQ(window->imager_viewer()->currentImage() ? window->imager_viewer()->currentImage()->width() : 0, 800) << "shown before the upload";
	EXPECT_NE(preview_cache::get("AGENT_PLATESOLVER_IMAGE"), nullptr) << "kept in the preview cache";
	ASSERT_TRUE(wait_events([&] { return w.ra->text() != before && w.status->text().contains("Solved"); }, 300)) << log_text();
	std::string upload = server->wait_event({ "\"received\"", "newBLOBVector", received("AGENT_PLATESOLVER_IMAGE") }, 60000, mark);
	EXPECT_NE(upload.find("format=''"), std::string::npos) << upload.substr(0, 400);
	EXPECT_NE(log_text().find("File uploaded for solving"), std::string::npos);
	ra = label_hours(w.ra->text());
	dec = label_degrees(w.dec->text());
	EXPECT_LT(separation_arcsec(ra, dec, field.centre_ra_h, field.centre_dec) / field.scale, 2.0) << w.ra->text().toStdString();
	EXPECT_EQ(w.angle->text().left(2), "30") << w.angle->text().toStdString();
	preview_image *shown = window->imager_viewer()->currentImage();
	ASSERT_NE(shown, nullptr);
	EXPECT_NEAR(shown->m_wcs.scale * 3600, field.scale, field.scale * 0.01) << "the solution is on the solved frame";
	EXPECT_NEAR(separation_arcsec(shown->m_wcs.ra / 15, shown->m_wcs.dec, field.centre_ra_h, field.centre_dec) / field.scale, 0, 2);

	const char *shot = getenv("ZEL_SCREENSHOT_DIR");
	if (shot) {
		window->tools_tabbar()->setCurrentIndex(5);
		window->resize(1400, 900);
		window->show();
		wait_events([] { return false; }, 2);
		window->grab().save(QString::fromUtf8(shot) + "/solver_tab.png");
	}
}

// The camera's frame shows only after its solution came (its download was
// slow): the solution waits for it and goes on it.
TEST_F(SolverTabTest, SolutionThatComesBeforeItsFrameGoesOnIt) {
	fake_server *server = nullptr;
	const ImagerWindow::solver_tab_widgets &w = solver_window(&server, { "--solver-never-busy" });
	std::string table = star_table();
	ASSERT_FALSE(table.empty());
	rendered_field field;
	ASSERT_TRUE(render_field(table, dir->file("camera.fits"), FIELD_RA, FIELD_DEC, &field));
	std::vector<uint8_t> frame = zel_test::read_file(field.path);
	ASSERT_FALSE(server->wait_event({ "\"received\"", "\"enableBLOB\"", "\"name\": \"CCD_IMAGE\"" }, 30000).empty());
	w.source->setCurrentText("Imager Agent");
	size_t mark = server->event_count();
	w.solve->click();
	ASSERT_FALSE(server->wait_event({ "\"received\"", received("AGENT_START_PROCESS"), "SOLVE" }, 30000, mark).empty());
	server->command("{\"cmd\": \"set\", \"xml\": \"<setNumberVector device='Astrometry Agent' name='AGENT_PLATESOLVER_WCS' state='Ok'>"
					"<oneNumber name='STATE'>0</oneNumber><oneNumber name='RA'>5.5881</oneNumber><oneNumber name='DEC'>-5.3911</oneNumber>"
					"<oneNumber name='ANGLE'>30</oneNumber><oneNumber name='SCALE'>0.00071811</oneNumber><oneNumber name='PARITY'>1</oneNumber></setNumberVector>\"}");
	ASSERT_TRUE(wait_events([&] { return w.status->text().contains("Solved"); }, 60)) << w.status->text().toStdString();
	preview_image *before = window->imager_viewer()->currentImage();
	EXPECT_TRUE(!before || before->m_wcs.scale == 0) << "nothing shown yet takes it";
	server->command("{\"cmd\": \"blob_update\", \"device\": \"Imager Agent\", \"name\": \"CCD_IMAGE\", \"item\": \"IMAGE\", \"path\": \"/blob/late.fits\", "
					"\"format\": \".fits\", \"data\": \"" + base64(std::string(frame.begin(), frame.end())) + "\", \"mode\": \"ok\", \"delay\": 0}");
	ASSERT_TRUE(wait_events([&] {
		preview_image *shown = window->imager_viewer()->currentImage();
		return shown && shown->width() == 800 && shown->m_wcs.scale != 0;
	}, 60)) << "the late frame did not get its solution";
	preview_image *shown = window->imager_viewer()->currentImage();
	EXPECT_NEAR(shown->m_wcs.scale, 0.00071811, 1e-9);
	EXPECT_NEAR(shown->m_wcs.ra, 5.5881 * 15, 1e-6);
	EXPECT_NEAR(shown->m_wcs.angle, 30, 1e-9);
}

// What cannot be read or is no image is refused with a box, and nothing is sent.
TEST_F(SolverTabTest, UploadRefusesWhatIsNoImage) {
	fake_server *server = nullptr;
	const ImagerWindow::solver_tab_widgets &w = solver_window(&server);
	std::string fits_text = dir->file("notes.fits"), no_dot = dir->file("frame_without_dot");
	zel_test::write_text(fits_text, "not an image at all\n");
	std::string fits(2880, ' ');
	fits.replace(0, 30, "SIMPLE  =                    T");
	zel_test::write_file(no_dot, fits.data(), fits.size());
	struct {
		std::string file;
		const char *box;
	} cases[] = {
		{ fits_text, "Does not seem to be a supported image format." },
		{ no_dot, "Does not seem to be a supported image format." },
		{ dir->file("missing.fits"), "Can not be open for reading." },
		{ "", nullptr },  // the dialog was cancelled
	};
	ImagerWindow::upload_file_dialog = choose_file;
	w.source->setCurrentText("Upload File");
	for (auto &c : cases) {
		chosen_file = QString::fromStdString(c.file);
		QString box_text;
		QTimer closer;
		QObject::connect(&closer, &QTimer::timeout, [&]() {
			if (QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
				box_text = box->windowTitle() + "|" + box->text();
				box->close();
			}
		});
		closer.start(20);
		size_t mark = server->event_count();
		w.solve->click();
		closer.stop();
		if (c.box) {
			EXPECT_TRUE(box_text.startsWith("Error!|File")) << c.file << ": " << box_text.toStdString();
			EXPECT_TRUE(box_text.contains(c.box)) << c.file << ": " << box_text.toStdString();
			EXPECT_TRUE(box_text.contains(QString::fromStdString(c.file))) << box_text.toStdString();
		} else {
			EXPECT_TRUE(box_text.isEmpty()) << box_text.toStdString();
		}
		ASSERT_NO_FATAL_FAILURE(flush_window_writes(*server, "Astrometry Agent", "upload " + std::to_string(&c - cases)));
		EXPECT_TRUE(server->wait_event({ "\"received\"", "newBLOBVector" }, 0, mark).empty()) << c.file;
	}
}

// Two Solves on uploads while the first task waits for the lock: each task
// sends its own bytes (ASan sees any shared or twice-freed buffer).
TEST_F(SolverTabTest, DoubleSolveOnAnUploadSendsEachFileOnce) {
	fake_server *server = nullptr;
	const ImagerWindow::solver_tab_widgets &w = solver_window(&server);
	std::string table = star_table();
	ASSERT_FALSE(table.empty());
	rendered_field first, second;
	ASSERT_TRUE(render_field(table, dir->file("first.fits"), FIELD_RA, FIELD_DEC, &first));
	ASSERT_TRUE(render_field(table, dir->file("second.fits"), FIELD_RA + 0.02, FIELD_DEC - 0.3, &second));
	ImagerWindow::upload_file_dialog = choose_file;
	w.source->setCurrentText("Upload File");
	size_t mark = server->event_count();
	auto blob_events = [&]() {
		std::vector<std::string> found;
		std::vector<std::string> events = server->events();
		for (size_t i = mark; i < events.size(); i++)
			if (events[i].find("newBLOBVector") != std::string::npos && events[i].find("\"received\"") != std::string::npos)
				found.push_back(json_field(events[i], "xml"));
		return found;
	};
	{
		QMutexLocker held(&window->window_mutex());
		chosen_file = QString::fromStdString(first.path);
		w.solve->click();
		chosen_file = QString::fromStdString(second.path);
		w.solve->click();
	}
	ASSERT_TRUE(wait_events([&] { return window->message_log()->toPlainText().count("File uploaded for solving") == 2; }, 120)) << log_text();
	ASSERT_TRUE(wait_events([&] { return blob_events().size() >= 2; }, 60));
	std::vector<std::string> blobs = blob_events();
	ASSERT_EQ(blobs.size(), 2u);
	std::vector<uint8_t> a = zel_test::read_file(first.path), b = zel_test::read_file(second.path);
	EXPECT_NE(blobs[0], blobs[1]);
	// The data as sent, without line breaks: each starts with its own file's header.
	auto data_of = [](const std::string &xml) {
		std::string out;
		for (size_t i = 0; i < xml.size(); i++) {
			if (xml[i] == '\\' && i + 1 < xml.size() && xml[i + 1] == 'n')
				i++;
			else if (!isspace((unsigned char)xml[i]))
				out += xml[i];
		}
		return out;
	};
	EXPECT_NE(data_of(blobs[0]).find(base64(std::string(a.begin(), a.begin() + 2880))), std::string::npos) << "the first file first";
	EXPECT_NE(data_of(blobs[1]).find(base64(std::string(b.begin(), b.begin() + 2880))), std::string::npos);
	ASSERT_TRUE(wait_events([&] { return w.status->text().contains("Solved") || w.status->text().contains("No solution"); }, 300));
}

// Solve pressed while the agent solves aborts, and the abort reaches the
// agent while another trigger holds the window lock.
TEST_F(SolverTabTest, StopReachesTheAgentWhileATriggerHoldsTheLock) {
	fake_server *server = nullptr;
	const ImagerWindow::solver_tab_widgets &w = solver_window(&server);
	w.source->setCurrentText("Imager Agent");
	size_t mark = server->event_count();
	QMutexLocker held(&window->window_mutex());
	w.solve->click();   // its task waits for the lock
	server->command("{\"cmd\": \"set\", \"xml\": \"<setNumberVector device='Astrometry Agent' name='AGENT_PLATESOLVER_WCS' state='Busy'>"
		"<oneNumber name='STATE'>2</oneNumber></setNumberVector>\"}");
	// (The cached record turns busy on the reader thread before the window
	// has handled the change: wait for what the window shows.)
	ASSERT_TRUE(wait_events([&] { return w.status->text().contains("Solving frame"); }, 30)) << w.status->text().toStdString();
	w.solve->click();
	EXPECT_FALSE(server->wait_event({ "\"received\"", received("AGENT_PLATESOLVER_ABORT") }, 30000, mark).empty());
	// The lock is still held: nothing of the trigger can have gone out.
	EXPECT_TRUE(server->wait_event({ "\"received\"", received("AGENT_START_PROCESS") }, 0, mark).empty()) << "the trigger still waits";
	held.unlock();
	EXPECT_FALSE(server->wait_event({ "\"received\"", received("AGENT_START_PROCESS") }, 30000, mark).empty());
}

// Four servers: one follows, one unloads its driver but ignores the load of
// the other, one lists neither driver, one runs both. The silent one is
// reported after the watchdog, gets its old driver loaded again and keeps
// it; the new type is stored. Chosen again, the type asks the silent
// server once more.
TEST_F(SolverTabTest, SwitchAcrossServersRevertsTheSilentOneAndStoresTheType) {
	indigo_use_host_suffix = true;
	conf.use_host_suffix = 1;
	const std::string basic = "indigo_agent_imager,indigo_agent_mount,indigo_agent_config";
	make_window();
	fake_server &follows = observatory("follows", { "--load", basic + ",indigo_agent_astrometry" });
	fake_server &silent = observatory("silent", { "--load", basic + ",indigo_agent_astrometry", "--silent-drivers", "indigo_agent_platesolver" });
	fake_server &bare = observatory("bare", { "--load", basic, "--unlisted-drivers", "indigo_agent_astrometry,indigo_agent_platesolver" });
	fake_server &both = observatory("both", { "--load", basic + ",indigo_agent_astrometry,indigo_agent_platesolver" });
	// The server listing neither driver is brought to the stored type through LOAD.
	// (The window handles definitions on this thread: wait with the event loop running.)
	EXPECT_TRUE(wait_events([&] { return !bare.wait_event({ "\"received\"", received("LOAD"), "indigo_agent_astrometry" }, 0).empty(); }, 60));
	ASSERT_TRUE(wait_events([] {
		indigo_item *item = property_cache::get_item("Server @ bare", "DRIVERS", "indigo_agent_astrometry");
		return item && item->sw.value;
	}, 60)) << "its switch is done when DRIVERS lists the driver on";
	for (fake_server *s : { &follows, &silent, &bare, &both })
		ASSERT_TRUE(s->sync());
	size_t marks[4] = { follows.event_count(), silent.event_count(), bare.event_count(), both.event_count() };

	QAction *platesolver = nullptr;
	for (QAction *a : window->findChildren<QAction *>())
		if (a->text() == "&Platesolver Agent")
			platesolver = a;
	ASSERT_NE(platesolver, nullptr);
	platesolver->trigger();
	ASSERT_TRUE(wait_events([&] { return log_text().find("Failed to switch to Platesolver Agent on 'Server @ silent'") != std::string::npos; }, 90))
		<< log_text();
	EXPECT_TRUE(wait_events([&] { return log_text().find("Solver agent changed to Platesolver Agent") != std::string::npos; }, 10)) << log_text();
	EXPECT_EQ(conf.solver_agent, 1);
	EXPECT_TRUE(platesolver->isChecked());
	EXPECT_EQ(log_text().find("Failed to switch to Platesolver Agent on 'Server @ follows'"), std::string::npos);
	EXPECT_EQ(log_text().find("Failed to switch to Platesolver Agent on 'Server @ bare'"), std::string::npos);

	EXPECT_NE(property_cache::get("Platesolver Agent @ follows", "AGENT_PLATESOLVER_WCS"), nullptr);
	EXPECT_NE(property_cache::get("Platesolver Agent @ bare", "AGENT_PLATESOLVER_WCS"), nullptr);
	EXPECT_FALSE(bare.wait_event({ "\"received\"", received("LOAD"), "indigo_agent_platesolver" }, 60000, marks[2]).empty());
	// The silent server: asked to unload its driver, to load the other, then
	// to run its own again (a definition of its DRIVERS while it switches may
	// repeat a request), and no more: once its driver is back, the definitions
	// that every request for all properties brings leave it alone.
	ASSERT_FALSE(silent.wait_event({ "\"received\"", received("DRIVERS"), "\"indigo_agent_astrometry\", \"On\"" }, 30000, marks[1]).empty());
	ASSERT_TRUE(wait_events([] { return property_cache::get("Astrometry Agent @ silent", "AGENT_PLATESOLVER_HINTS") != nullptr; }, 60));
	indigo_enumerate_properties(IndigoClient::client_record(), &INDIGO_ALL_PROPERTIES);
	ASSERT_TRUE(settle_connection(window.get(), silent, "Server @ silent"));
	std::vector<std::string> requests, events = silent.events();
	for (size_t i = marks[1]; i < events.size(); i++) {
		if (events[i].find("\"received\"") == std::string::npos)
			continue;
		for (const char *r : { "[\"indigo_agent_astrometry\", \"Off\"]", "[\"indigo_agent_platesolver\", \"On\"]", "[\"indigo_agent_astrometry\", \"On\"]" })
			if (events[i].find(r) != std::string::npos && (requests.empty() || requests.back() != r))
				requests.push_back(r);
	}
	EXPECT_EQ(requests, (std::vector<std::string>{ "[\"indigo_agent_astrometry\", \"Off\"]", "[\"indigo_agent_platesolver\", \"On\"]",
		"[\"indigo_agent_astrometry\", \"On\"]" }));
	indigo_item *kept = property_cache::get_item("Server @ silent", "DRIVERS", "indigo_agent_astrometry");
	EXPECT_TRUE(kept && kept->sw.value);
	// The server that already ran both is not asked anything.
	ASSERT_TRUE(settle_connection(window.get(), both, "Server @ both"));
	for (const char *driver : { "indigo_agent_astrometry", "indigo_agent_platesolver" })
		EXPECT_TRUE(both.wait_event({ "\"received\"", driver }, 0, marks[3]).empty()) << driver;
	// The user chooses the type again: the silent server is asked once more.
	size_t again = silent.event_count();
	platesolver->trigger();
	EXPECT_TRUE(platesolver->isChecked());
	flush_window_writes(silent, "Server @ silent", "chosen again");
	EXPECT_FALSE(silent.wait_event({ "\"received\"", received("DRIVERS"), "\"indigo_agent_astrometry\", \"Off\"" }, 0, again).empty());
}

// Hint changes leave in the order they were made: the agent ends with the last.
TEST_F(SolverTabTest, HintsArriveInTheOrderTyped) {
	fake_server *server = nullptr;
	const ImagerWindow::solver_tab_widgets &w = solver_window(&server);
	ASSERT_TRUE(wait_events([&] { return w.depth->isEnabled() && w.depth->maximum() >= 20; }, 30));
	size_t mark = server->event_count();
	for (int depth = 1; depth <= 20; depth++)
		w.depth->setValue(depth);
	ASSERT_TRUE(wait_events([] {
		indigo_item *depth = property_cache::get_item("Astrometry Agent", "AGENT_PLATESOLVER_HINTS", "DEPTH");
		return depth && depth->number.value == 20;
	}, 30));
	ASSERT_NO_FATAL_FAILURE(flush_window_writes(*server, "Astrometry Agent", "hints"));
	std::vector<std::string> events = server->events();
	std::vector<int> sent;
	for (size_t i = mark; i < events.size(); i++) {
		if (events[i].find(received("AGENT_PLATESOLVER_HINTS")) == std::string::npos || events[i].find("\"received\"") == std::string::npos)
			continue;
		size_t at = events[i].find("[\"DEPTH\", \"");
		if (at != std::string::npos)
			sent.push_back(atoi(events[i].c_str() + at + 11));
	}
	std::vector<int> typed;
	for (int depth = 1; depth <= 20; depth++)
		typed.push_back(depth);
	EXPECT_EQ(sent, typed);
}

// A frame shown after the one sent for solving is newer: it does not get the
// solution.
TEST_F(SolverTabTest, SolutionStaysOffANewerFrame) {
	fake_server *server = nullptr;
	const ImagerWindow::solver_tab_widgets &w = solver_window(&server);
	std::string table = star_table();
	ASSERT_FALSE(table.empty());
	rendered_field field;
	ASSERT_TRUE(render_field(table, dir->file("solved.fits"), FIELD_RA + 0.01, FIELD_DEC + 0.2, &field));
	chosen_file = QString::fromStdString(field.path);
	ImagerWindow::upload_file_dialog = choose_file;
	w.source->setCurrentText("Upload File");
	// The click shows the file and takes it as the frame to solve; a newer
	// frame comes before the solution can (the solve may end too quickly
	// for its busy state to be seen).
	w.solve->click();
	std::vector<uint16_t> pixels(64 * 48, 1000);
	std::unique_ptr<preview_image> newer(create_preview(64, 48, PIX_FMT_Y02, (const char *)pixels.data(), make_stretch_config(0, 0, 0)));
	ASSERT_NE(newer, nullptr);
	emit window->imager_viewer()->setImage(*newer);
	ASSERT_TRUE(wait_events([&] { return w.status->text().contains("Solved") || w.status->text().contains("No solution"); }, 300));
	ASSERT_TRUE(w.status->text().contains("Solved")) << log_text();
	preview_image *shown = window->imager_viewer()->currentImage();
	ASSERT_NE(shown, nullptr);
	EXPECT_EQ(shown->width(), 64);
	EXPECT_EQ(shown->m_wcs.scale, 0) << "the newer frame has no solution";
}

// After Solve: the solver's process ended (its state then) and the window has
// handled all the observatory sent until then.
static int solve_ended(ImagerWindow *window, fake_server &server, recording_client &rec, size_t mark) {
	int ended = -1;
	bool busy = false;
	EXPECT_TRUE(wait_events([&] {
		for (size_t i = mark; ended < 0 && i < rec.size(); i++) {
			recorded r = rec.at(i);
			if (r.kind != "update" || r.device != "Astrometry Agent" || r.name != "AGENT_START_PROCESS")
				continue;
			busy = busy || r.state == INDIGO_BUSY_STATE;
			if (busy && r.state != INDIGO_BUSY_STATE)
				ended = r.state;
		}
		return ended >= 0;
	}, 600)) << "the solve did not end";
	EXPECT_TRUE(window_handled_server(window, server, "solve ended " + std::to_string(mark)));
	return ended;
}

// A batch started and aborted on the capture tab leaves the imager agent's
// next exposure alone: Solve takes the imager's frame and solves it.
TEST_F(SolverTabTest, SolveAfterAnAbortedBatchSolvesTheFrame) {
	fake_server *server = nullptr;
	// Real time: the batch's exposure lasts until the Abort however slow the machine.
	const ImagerWindow::solver_tab_widgets &w = solver_window(&server, { "--time-factor", "1" });
	const capture_tab_widgets &c = window->capture_tab();
	attached_recorder recorder;
	ASSERT_TRUE(wait_events([&] { return c.agent->currentText() == "Imager Agent" && property_cache::get("Imager Agent", "AGENT_START_PROCESS"); }, 60));
	c.exposure->setValue(1000);
	c.frame_count->setValue(5);
	QTest::mouseClick(c.expose, Qt::LeftButton);
	ASSERT_TRUE(wait_events([] { return copied_state("Imager Agent", "AGENT_START_PROCESS", INDIGO_BUSY_STATE) &&
		copied_state("Imager Agent", "CCD_EXPOSURE", INDIGO_BUSY_STATE); }, 60));
	QTest::mouseClick(c.abort, Qt::LeftButton);
	ASSERT_TRUE(wait_events([] { return copied_state("Imager Agent", "AGENT_START_PROCESS", INDIGO_ALERT_STATE); }, 60)) << "the batch went on";

	w.source->setCurrentText("Imager Agent");
	size_t mark = recorder.rec.size();
	QTest::mouseClick(w.solve, Qt::LeftButton);
	EXPECT_EQ(solve_ended(window.get(), *server, recorder.rec, mark), INDIGO_OK_STATE) << log_text();
	EXPECT_EQ(w.status->text().toStdString(), "<img src=\":resource/led-green.png\"> Solved") << log_text();
	double ra = label_hours(w.ra->text()), dec = label_degrees(w.dec->text());
	EXPECT_LT(separation_arcsec(ra, dec, FIELD_RA, FIELD_DEC) / IMAGER_SCALE, 1.0) << w.ra->text().toStdString() << " " << w.dec->text().toStdString();
}

// A solve whose frame the capture tab's Abort stops ends with its failure
// on both status lines and the solver's reason in the log.
TEST_F(SolverTabTest, SolveThatGetsNoFrameShowsItsFailure) {
	fake_server *server = nullptr;
	// Real time: the solver's exposure lasts until the Abort however slow the machine.
	const ImagerWindow::solver_tab_widgets &w = solver_window(&server, { "--time-factor", "1" });
	const capture_tab_widgets &c = window->capture_tab();
	QLabel *telescope_status = window->solver_peers().status;
	ASSERT_NE(telescope_status, nullptr);
	attached_recorder recorder;
	ASSERT_TRUE(wait_events([&] { return c.agent->currentText() == "Imager Agent" && property_cache::get("Imager Agent", "AGENT_START_PROCESS"); }, 60));
	w.source->setCurrentText("Imager Agent");
	w.exposure->setValue(1000);
	size_t mark = recorder.rec.size();
	QTest::mouseClick(w.solve, Qt::LeftButton);
	ASSERT_TRUE(wait_events([] { return copied_state("Imager Agent", "CCD_EXPOSURE", INDIGO_BUSY_STATE); }, 60));
	QTest::mouseClick(c.abort, Qt::LeftButton);
	EXPECT_EQ(solve_ended(window.get(), *server, recorder.rec, mark), INDIGO_ALERT_STATE);
	const std::string failed = "<img src=\":resource/led-red.png\"> No solution";
	EXPECT_EQ(w.status->text().toStdString(), failed) << log_text();
	EXPECT_EQ(telescope_status->text().toStdString(), failed);
	EXPECT_NE(log_text().find("Astrometry Agent: Solving failed: the exposure of Imager Agent was aborted"), std::string::npos) << log_text();
	if (const char *shot = getenv("ZEL_SCREENSHOT_DIR")) {
		ASSERT_TRUE(show_for_screenshot(window.get(), 5));
		window->grab().save(QString::fromUtf8(shot) + "/solver_tab_failed.png");
	}
}

// Precise Goto with a typed target that cannot be read or lies outside the
// sky is refused with a message, and nothing reaches the solver; with no
// image source chosen it does nothing at all.
TEST_F(SolverTabTest, PreciseGotoRefusesATargetItCannotRead) {
	fake_server *server = nullptr;
	solver_window(&server);
	const ImagerWindow::solver_peer_widgets &peers = window->solver_peers();
	ASSERT_TRUE(wait_events([&] { return peers.pointing_source->findText("Imager Agent") >= 0 && peers.pointing_exposure->isEnabled(); }, 60));
	window->show();
	window->tools_tabbar()->setCurrentIndex(4);
	QTabWidget *pages = window->findChild<QTabWidget *>("telescope_pages");
	ASSERT_NE(pages, nullptr);
	for (int i = 0; i < pages->count(); i++)
		if (pages->tabText(i) == "Solver")
			pages->setCurrentIndex(i);
	QLineEdit *ra_input = window->findChild<QLineEdit *>("mount_ra_input"), *dec_input = window->findChild<QLineEdit *>("mount_dec_input");
	ASSERT_TRUE(ra_input && dec_input);
	ASSERT_TRUE(wait_events([&] { return peers.precise_goto->isVisible() && peers.precise_goto->isEnabled(); }, 30));
	const QString refused = "Precise Goto: the target RA / Dec cannot be read";
	struct {
		const char *source, *ra, *dec;
		bool refused;   // else nothing is shown
	} cases[] = {
		{ "Imager Agent", "abc", "-5:23:28", true },
		{ "Imager Agent", "5:35:17", "", true },
		{ "Imager Agent", "5:35:17", "-5:23:28x", true },
		{ "Imager Agent", "24:00:01", "-5", true },
		{ "Imager Agent", "-0:30", "-5", true },
		{ "Imager Agent", "5:35:17", "91", true },
		{ "Imager Agent", "5:35:17", "-90:00:01", true },
		{ "None", "abc", "", false },
	};
	int marks = 0;
	for (auto &c : cases) {
		std::string what = std::string(c.source) + " " + c.ra + " " + c.dec;
		peers.pointing_source->setCurrentText(c.source);
		for (QLineEdit *input : { ra_input, dec_input }) {
			input->clear();
			QTest::keyClicks(input, input == ra_input ? c.ra : c.dec);
		}
		int before = window->message_log()->toPlainText().count(refused);
		size_t mark = server->event_count();
		QTest::mouseClick(peers.precise_goto, Qt::LeftButton);
		ASSERT_NO_FATAL_FAILURE(flush_window_writes(*server, "Astrometry Agent", "goto " + std::to_string(++marks)));
		for (const char *name : { "FILTER_RELATED_AGENT_LIST", "AGENT_PLATESOLVER_EXPOSURE", "AGENT_PLATESOLVER_GOTO_SETTINGS", "AGENT_START_PROCESS" })
			EXPECT_TRUE(server->wait_event({ "\"received\"", received(name) }, 0, mark).empty()) << what << ": " << name;
		EXPECT_EQ(window->message_log()->toPlainText().count(refused), before + (c.refused ? 1 : 0)) << what;
	}
}
