// The simulated observatory end to end through the INDIGO client layer: agents
// loaded and unloaded, a slew to a catalogue field, a batch whose frames our
// FITS reader and astropy open and our solver places at the mount's pointing,
// exposures that count down on the observatory's clock, a focus sweep
// measured with our star measurement, guiding with and without corrections,
// the Astrometry Agent's solution against the render, and aborts that stop
// the solver's frame or leave nothing behind for it.
#include "indigo_test_support.h"
#include "../support/zel_test_support.h"
#include "fits_reader.h"
#include "indigo_base.h"
#include "indigocat.h"
#include "indigo_raw_fits.h"
#include "indigo_solver.h"
#include "star_snr.h"
#include "xisf_reader.h"

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <math.h>
#include <string.h>

namespace {

// Must equal the "--best-focus" value passed to the observatory in SetUp. The focus sweep expects
// its HFD minimum within one step of this value.
const double BEST_FOCUS = 23456;
// Uses the usual plate-scale form 206.265 × 3.76 / 300 ≈ 2.585, doubled for the 2×2 binning to
// about 5.17 arcsec per binned pixel. Solver and sync offsets are divided by this to be judged in
// pixels.
const double PIXEL_SCALE = 206.265 * 3.76 / 300.0 * 2;    // the imager binned 2x2, arc-seconds

// Polls every 10 ms, timeout_ms / 10 times (2000 polls for the 20 s default). After the loop it
// checks once more, so a condition that becomes true right at the deadline still counts.
bool wait_until(const std::function<bool()> &done, int timeout_ms = 20000) {
	for (int i = 0; i < timeout_ms / 10; i++) {
		if (done())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return done();
}

// Returns NAN for a missing item. Every comparison against NAN is false, so predicates such as
// item(r, "POSITION") == p, or fabs(...) < limit, fail on records that lack the item.
double item(const recorded &r, const char *name) {
	for (auto &i : r.items)
		if (!strcmp(i.name, name))
			return i.number.value;
	return NAN;
}

// Needs an exact "name=On" string among the record's values; "name=Off" or a missing item gives
// false.
bool on(const recorded &r, const char *name) {
	return std::count(r.values.begin(), r.values.end(), std::string(name) + "=On") > 0;
}

// Sidereal hours per solar hour. It turns the mount's TIME_TO_TRANSIT into hours of hour angle in
// the transit test.
const double SIDEREAL_PER_SOLAR = 1.00273790935;

// Angular separation by the spherical law of cosines. RA hours are multiplied by 15 to get
// degrees. The cosine is clamped to [-1, 1] because rounding can push it just above 1 for
// identical points, and acos would then return NaN instead of 0.
double separation_arcsec(double ra1_h, double dec1, double ra2_h, double dec2) {
	double d = M_PI / 180, a = dec1 * d, b = dec2 * d, c = (ra1_h - ra2_h) * 15 * d;
	double x = sin(a) * sin(b) + cos(a) * cos(b) * cos(c);
	return acos(std::min(1.0, std::max(-1.0, x))) / d * 3600;
}

// Pixels are stored row-major, width × height. Cards holds only the header keywords that have a
// value indicator.
struct Image {
	int width = 0, height = 0;
	std::vector<uint16_t> pixels;
	std::map<std::string, double> cards;   // numeric header values
};

// Reads a FITS frame with our reader, and its numeric cards.
bool read_frame(const std::string &data, Image *image) {
	// Accepts only two-axis 16-bit frames; anything else, or a header or data that fails to parse,
	// gives false.
	fits_header_info header;
	if (fits_parse_header((const uint8_t *)data.data(), data.size(), &header) != 0 || header.naxis != 2 || header.bitpix != 16)
		return false;
	image->width = header.naxisn[0];
	image->height = header.naxisn[1];
	image->pixels.resize((size_t)image->width * image->height);
	if (fits_convert_data((const uint8_t *)data.data(), data.size(), &header, image->pixels.data()) != 0)
		return false;
	// Walks the header as 80-character cards. A card with '=' in column 9 has its keyword cut at
	// the first blank or '=', and its value read from column 11 by atof. Text or logical values
	// therefore come out as 0.
	for (size_t at = 0; at + 80 <= (size_t)header.header_size; at += 80) {
		std::string card = data.substr(at, 80);
		if (card.size() > 10 && card[8] == '=')
			image->cards[card.substr(0, card.find_first_of(" =")).c_str()] = atof(card.c_str() + 10);
	}
	return true;
}

// Median HFD of the brightest unsaturated stars, each measured by star_snr.
double median_hfd(const Image &im) {
	// The median of a copy is the background estimate; the copy is needed because nth_element
	// reorders the pixels.
	std::vector<uint16_t> sorted(im.pixels);
	std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
	double median = sorted[sorted.size() / 2];
	// Pairs of value then index, so sorting ranks by brightness and breaks ties by position.
	std::vector<std::pair<int, int>> peaks;    // value, index
	// A 12-pixel margin keeps the ±4 neighbourhood inside the image and keeps candidate stars away
	// from the edges.
	for (int y = 12; y < im.height - 12; y++)
		for (int x = 12; x < im.width - 12; x++) {
			int v = im.pixels[(size_t)y * im.width + x];
			// A candidate must be at least 150 above the background and not above 60000, which
			// skips pixels at or near saturation.
			if (v < median + 150 || v > 60000)
				continue;
			// A pixel is a peak when nothing in its 9×9 window is brighter and no equal pixel
			// comes before it in raster order. A flat-topped star therefore yields exactly one
			// peak: the first pixel of its plateau.
			bool top = true;
			for (int dy = -4; dy <= 4 && top; dy++)
				for (int dx = -4; dx <= 4 && top; dx++)
					top = im.pixels[(size_t)(y + dy) * im.width + x + dx] <= v && !(im.pixels[(size_t)(y + dy) * im.width + x + dx] == v && (dy < 0 || (dy == 0 && dx < 0)));
			if (top)
				peaks.push_back({ v, y * im.width + x });
		}
	// Reverse iterators sort in descending order, so the brightest peaks are measured first.
	std::sort(peaks.rbegin(), peaks.rend());
	std::vector<double> hfds;
	// At most 15 stars are kept. Invalid, zero-HFD or saturated measurements are skipped and do
	// not count toward the 15.
	for (size_t i = 0; i < peaks.size() && hfds.size() < 15; i++) {
		SNRResult r = measure_star_snr(im.pixels.data(), im.width, im.height, 0x20323059 /* "Y02 " */, peaks[i].second % im.width, peaks[i].second / im.width);
		if (r.valid && r.hfd > 0 && !r.saturated)
			hfds.push_back(r.hfd);
	}
	// Fewer than three good stars give NAN, which the focus sweep treats as a failure at that
	// position.
	if (hfds.size() < 3)
		return NAN;
	std::sort(hfds.begin(), hfds.end());
	// Takes the upper middle value for an even count.
	return hfds[hfds.size() / 2];
}

class ObservatoryTest : public ::testing::Test {
protected:
	// One scratch directory serves every test of a suite and is deleted at the suite's end. The
	// index files found by index_folder are built under it.
	static void SetUpTestSuite() {
		work = new zel_test::ScratchDir();
		const indigo_dso_entry *dso = indigocat_get_dso_data();
		// Walks the catalogue until an entry with a null id, which ends the list, or until the
		// entry for the target.
		for (; dso && dso->id; dso++)
			if (!strcmp(dso->id, "NGC1976"))
				break;
		ASSERT_TRUE(dso && dso->id) << "M 42 in the catalogue";
		target_ra = dso->ra;
		target_dec = dso->dec;
	}
	static void TearDownTestSuite() {
		delete work;
		work = nullptr;
	}
	// Runs after the fixture's constructor, so a derived fixture that changes drift or extra in
	// its constructor changes the observatory started here.
	void SetUp() override {
		indigo_client_set_timing(200, 2000, 1000);
		indigo_use_host_suffix = false;
		indigo_set_http_blob_limits(1LL << 30, 10, 30);
		ASSERT_EQ(indigo_start(), INDIGO_OK);
		ASSERT_EQ(indigo_attach_client(&rec.client), INDIGO_OK);
		char patch[64];
		// The star patch is centred on the catalogue target, with six decimals for each
		// coordinate.
		snprintf(patch, sizeof(patch), "%.6f,%.6f,2", target_ra, target_dec);
		std::vector<std::string> args = { "--agents", "--work", work->path, "--time-factor", "100", "--patch", patch, "--patch-stars", "6000",
			"--best-focus", "23456", "--field", "3,20", "--drift", drift, "--load", "" };
		// Options from derived fixtures go after "--load", after all the shared ones.
		args.insert(args.end(), extra.begin(), extra.end());
		server.reset(new fake_server(args));
		ASSERT_GT(server->port(), 0);
		indigo_server_entry *entry = nullptr;
		// Waits for the connection flag, read atomically because the connection sets it from
		// another thread. It then waits for the server's DRIVERS definition, which load() looks
		// for later.
		ASSERT_EQ(indigo_connect_server("observatory", "127.0.0.1", server->port(), &entry, &status), INDIGO_OK);
		ASSERT_TRUE(wait_until([&] { return __atomic_load_n(&status, __ATOMIC_SEQ_CST); }));
		ASSERT_GE(rec.wait_kind("define", "Server", "DRIVERS", 20000), 0);
	}
	// Stops the client side before the server is destroyed.
	void TearDown() override {
		indigo_stop();
		server.reset();
	}

	// Loads a driver and waits until DRIVERS shows it on and the device has defined `last`.
	void load(const char *driver, const char *device, const char *last) {
		// The mark is taken before the request, so records from earlier loads cannot satisfy the
		// waits below. Every helper and test here follows the same pattern.
		size_t mark = rec.size();
		indigo_change_text_property_1_raw(nullptr, "Server", "LOAD", "DRIVER", driver);
		std::string on = std::string(driver) + "=On";
		EXPECT_GE(rec.wait([&](const recorded &r) { return r.name == "DRIVERS" && std::count(r.values.begin(), r.values.end(), on); }, 20000, mark), 0) << driver;
		EXPECT_GE(rec.wait_kind("define", device, last, 20000, mark), 0) << device;
	}
	void load_all() {
		load("indigo_agent_imager", "Imager Agent", "FILTER_RELATED_AGENT_LIST");
		load("indigo_agent_guider", "Guider Agent", "FILTER_RELATED_AGENT_LIST");
		load("indigo_agent_mount", "Mount Agent", "DOME_DIMENSION");
		load("indigo_agent_astrometry", "Astrometry Agent", "AGENT_PLATESOLVER_PA_SETTINGS");
	}
	// Waits for a change of device.name that the predicate accepts, after mark.
	int wait_update(const char *device, const char *name, const std::function<bool(const recorded &)> &accept, size_t mark, int timeout_ms = 60000) {
		// Only "update" records count, not definitions. Returns the record's index, or a negative
		// value on timeout; callers test with >= 0.
		return rec.wait([&](const recorded &r) { return r.kind == "update" && r.device == device && r.name == name && accept(r); }, timeout_ms, mark);
	}
	void numbers(const char *device, const char *name, std::vector<const char *> items, std::vector<double> values) {
		// The items and values must be the same length; the count comes from items.
		indigo_change_number_property(nullptr, device, name, (int)items.size(), items.data(), values.data());
	}
	// Slews the mount and returns its coordinates once it stopped there.
	void slew(double ra, double dec, double *at_ra, double *at_dec) {
		size_t mark = rec.size();
		numbers("Mount Agent", "AGENT_MOUNT_EQUATORIAL_COORDINATES", { "RA", "DEC" }, { ra, dec });
		indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_START_PROCESS", "SLEW", true);
		// Waits for an OK report at the requested target, within 1e-6 h of RA (about 0.054 arcsec)
		// and 1e-5 deg of Dec (0.036 arcsec).
		int done = wait_update("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", [&](const recorded &r) {
			return r.state == INDIGO_OK_STATE && fabs(item(r, "RA") - ra) < 1e-6 && fabs(item(r, "DEC") - dec) < 1e-5;
		}, mark);
		// A fatal assertion here returns only from slew(). Callers go on with unset coordinates
		// unless they wrap the call in ASSERT_NO_FATAL_FAILURE.
		ASSERT_GE(done, 0);
		*at_ra = item(rec.at(done), "RA");
		*at_dec = item(rec.at(done), "DEC");
		// The slew is done once the coordinates last reported are at rest.
		int ended = wait_update("Mount Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark);
		ASSERT_GE(ended, 0);
		// Looks at the last coordinate report before the process ended. If that report was still
		// busy, the agent declared the slew done while the mount was shown moving.
		int last = last_before("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", ended);
		ASSERT_GE(last, 0);
		EXPECT_EQ(rec.at(last).state, INDIGO_OK_STATE) << "the slew ended while the mount was shown moving";
	}
	// The mount's local sidereal time, hours, from its next report.
	double lst_now() {
		// Waits for a report after the mark, so the time is fresh. On timeout the failure is
		// recorded and 0 is returned.
		size_t mark = rec.size();
		int at = wait_update("Mount Agent", "MOUNT_LST_TIME", [](const recorded &) { return true; }, mark);
		EXPECT_GE(at, 0);
		return at < 0 ? 0 : item(rec.at(at), "TIME");
	}
	// The last record of device.name before index upto (update or definition), or -1.
	int last_before(const char *device, const char *name, int upto) {
		// Scans backward from upto - 1, so the record at upto itself is never returned.
		// Definitions count as well as updates.
		for (int i = upto - 1; i >= 0; i--) {
			recorded r = rec.at((size_t)i);
			if ((r.kind == "update" || r.kind == "define") && r.device == device && r.name == name)
				return i;
		}
		return -1;
	}
	// Counts only update records in the half-open range [from, to).
	int count_between(const char *device, const char *name, const std::function<bool(const recorded &)> &accept, int from, int to) {
		int n = 0;
		for (int i = from; i < to; i++) {
			recorded r = rec.at((size_t)i);
			n += r.kind == "update" && r.device == device && r.name == name && accept(r);
		}
		return n;
	}
	void relate(const char *agent, const char *related) {
		bool value = true;
		indigo_change_switch_property(nullptr, agent, "FILTER_RELATED_AGENT_LIST", 1, &related, &value);
	}
	// The imager's BLOBs of that property come in mode once the server has the request.
	void enable_imager_blobs(indigo_enable_blob_mode mode = INDIGO_ENABLE_BLOB_URL, const char *name = "CCD_IMAGE") {
		size_t mark = server->event_count();
		indigo_enable_blob(nullptr, (indigo_property *)rec.at(rec.wait_kind("define", "Imager Agent", name)).address, mode);
		EXPECT_FALSE(server->wait_event({ "\"enableBLOB\"", std::string("\"name\": \"") + name + "\"" }, 60000, mark).empty()) << name;
	}
	// Works on a copy with its value pointer cleared, so the populate call gets a fresh buffer and
	// the caller's item is left untouched. Failure gives an empty string. The buffer is freed in
	// every case; free(nullptr) does nothing.
	std::string fetch(const indigo_item &item) {
		indigo_item copy = item;
		copy.blob.value = nullptr;
		std::string data;
		if (indigo_populate_http_blob_item(&copy))
			data.assign((const char *)copy.blob.value, (size_t)copy.blob.size);
		free(copy.blob.value);
		return data;
	}
	// Takes a batch with the imager; returns each frame's data, fetched when it arrives.
	std::vector<std::string> batch(int count, double exposure, double delay) {
		std::mutex mutex;
		std::vector<std::string> frames;
		// Runs on the client's thread. The fetch happens outside the lock, and only the push is
		// guarded. Only OK CCD_IMAGE updates that carry a URL are taken.
		rec.on_update = [&](indigo_property *p) {
			if (strcmp(p->name, "CCD_IMAGE") || p->state != INDIGO_OK_STATE || !p->items[0].blob.url[0])
				return;
			std::string data = fetch(p->items[0]);
			std::lock_guard<std::mutex> guard(mutex);
			frames.push_back(data);
		};
		size_t mark = rec.size();
		numbers("Imager Agent", "AGENT_IMAGER_BATCH", { "COUNT", "EXPOSURE", "DELAY" }, { (double)count, exposure, delay });
		indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_START_PROCESS", "EXPOSURE", true);
		// Both waits start from the same mark, so the check below ensures the process went busy
		// before it ended.
		int busy = wait_update("Imager Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, mark);
		int done = wait_update("Imager Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark);
		EXPECT_GE(busy, 0);
		EXPECT_GT(done, busy);
		// Frames are fetched as their updates arrive and may lag behind the process's OK. The wait
		// allows up to 20 s and then returns whatever came, so callers assert the size.
		wait_until([&] { std::lock_guard<std::mutex> guard(mutex); return (int)frames.size() >= count; });
		// Cleared before returning, because the callback refers to this call's local mutex and
		// vector.
		rec.on_update = nullptr;
		std::lock_guard<std::mutex> guard(mutex);
		return frames;
	}
	// Returns the index directory of the last "sky_" entry that readdir lists, or an empty string
	// when there is none.
	std::string index_folder() {
		std::string found;
		DIR *dir = opendir(work->path.c_str());
		for (dirent *e; dir && (e = readdir(dir));)
			if (!strncmp(e->d_name, "sky_", 4))
				found = work->path + "/" + e->d_name + "/index";
		if (dir)
			closedir(dir);
		return found;
	}

	// Passed as "--drift"; the guiding fixtures replace it in their constructors.
	std::string drift = "0,0";    // tracking drift, arc-seconds per second in RA and Dec
	std::vector<std::string> extra;   // more options of the observatory
	static zel_test::ScratchDir *work;
	static double target_ra, target_dec;
	recording_client rec;
	std::unique_ptr<fake_server> server;
	bool status = false;
};

// Storage for the suite-wide statics set in SetUpTestSuite.
zel_test::ScratchDir *ObservatoryTest::work = nullptr;
double ObservatoryTest::target_ra = 0, ObservatoryTest::target_dec = 0;

TEST_F(ObservatoryTest, LoadAndUnloadDefineAndDeleteAgents) {
	load_all();
	load("indigo_agent_platesolver", "Platesolver Agent", "AGENT_PLATESOLVER_WCS");
	size_t mark = rec.size();
	indigo_change_text_property_1_raw(nullptr, "Server", "UNLOAD", "DRIVER", "indigo_agent_platesolver");
	EXPECT_GE(rec.wait([](const recorded &r) { return r.kind == "delete" && r.device == "Platesolver Agent"; }, 20000, mark), 0);
	EXPECT_GE(rec.wait([](const recorded &r) {
		return r.name == "DRIVERS" && std::count(r.values.begin(), r.values.end(), "indigo_agent_platesolver=Off");
	}, 20000, mark), 0);
	// The first text item of the server's INFO must parse as major.minor-build, all three fields.
	int version = rec.wait_kind("define", "Server", "INFO");
	ASSERT_GE(version, 0);
	int major = 0, minor = 0, build = 0;
	EXPECT_EQ(sscanf(std::string(rec.at(version).items[0].text.value).c_str(), "%d.%d-%d", &major, &minor, &build), 3);
	// The related-agent lists name the other loaded agents.
	int related = rec.wait([](const recorded &r) {
		return r.device == "Astrometry Agent" && r.name == "FILTER_RELATED_AGENT_LIST" && std::count(r.values.begin(), r.values.end(), "Imager Agent=Off");
	}, 20000);
	EXPECT_GE(related, 0);
}

TEST_F(ObservatoryTest, BatchFramesOpenAndSolveAtTheMountPointing) {
	load_all();
	double ra, dec;
	slew(target_ra, target_dec, &ra, &dec);
	// The mount must land within 0.1 arcsec of the catalogue target.
	EXPECT_LT(separation_arcsec(ra, dec, target_ra, target_dec), 0.1);
	// 2×2 binning gives the 800×600 frames checked below and matches the doubled PIXEL_SCALE.
	numbers("Imager Agent", "CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 2, 2 });
	enable_imager_blobs();
	std::vector<std::string> frames = batch(3, 5, 30);
	ASSERT_EQ(frames.size(), 3u);

	// The index files are made once, in the background, when the server starts.
	std::string folder;
	// Waits up to 300 s, since the index is built in the background and may still be missing after
	// the batch.
	ASSERT_TRUE(wait_until([&] { return !(folder = index_folder()).empty() && zel_test::exists(folder); }, 300000));
	// The two candidate scales passed to the solver; the count 2 given to indigo_solver_run_solve
	// must match this size.
	std::vector<float> scales = { 0.5f, 1.0f };
	for (size_t i = 0; i < frames.size(); i++) {
		Image im;
		ASSERT_TRUE(read_frame(frames[i], &im)) << i;
		EXPECT_EQ(im.width, 800);
		EXPECT_EQ(im.height, 600);
		std::string path = work->path + "/frame" + std::to_string(i) + ".fits";
		zel_test::write_text(path, frames[i]);
		int code = -1;
		// astropy's strict verification too: every card as FITS writes it.
		std::string out = zel_test::run_command("/usr/bin/python3 -c \"import sys; from astropy.io import fits; h = fits.open(sys.argv[1]); h.verify('exception'); d = h[0].data; print(d.shape[1], d.shape[0], int(d.max()))\" '" + path + "' 2>&1", &code);
		EXPECT_EQ(code, 0) << out;
		EXPECT_EQ(out.substr(0, 7), "800 600") << out;

		SolverHints hints = {};
		hints.epoch = 2000;
		hints.radius = 2;
		hints.ra = ra;
		hints.dec = dec;
		SolverIndexCache cache = {};
		std::atomic<bool> abort_flag(false);
		SolverContext context = { folder.c_str(), &cache, &abort_flag };
		SolverSolveResult result;
		indigo_solver_run_solve((const uint8_t *)frames[i].data(), frames[i].size(), ".fits", &hints, scales.data(), 2, &context, &result);
		// The cache is unloaded after each solve, so every frame is solved from a fresh cache.
		indigo_solver_unload_index(&cache);
		ASSERT_TRUE(result.solved) << result.message;
		// A 2-pixel limit at the binned scale is about 10.3 arcsec.
		double off = separation_arcsec(result.solution.ra, result.solution.dec, ra, dec) / PIXEL_SCALE;
		EXPECT_LT(off, 2.0) << "frame " << i << " is " << off << " px from the mount's pointing";
	}
}

TEST_F(ObservatoryTest, FocusSweepHasItsMinimumAtTheBestFocus) {
	load_all();
	double ra, dec;
	slew(target_ra, target_dec, &ra, &dec);
	enable_imager_blobs();
	const double step = 200;
	double best_position = 0, best_hfd = 1e9;
	std::vector<double> curve;
	for (double position = BEST_FOCUS - 5 * step; position <= BEST_FOCUS + 5 * step; position += step) {
		// Snaps positions to multiples of the step. 23456 / 200 = 117.28 rounds to 117, giving
		// 23400, so the sweep visits 22400 through 24400 in 11 positions. The expected minimum,
		// 23400, lies 56 from BEST_FOCUS.
		double p = round(position / step) * step;
		size_t mark = rec.size();
		indigo_change_switch_property_1(nullptr, "Imager Agent", "FOCUSER_ON_POSITION_SET", "GOTO", true);
		indigo_change_number_property_1(nullptr, "Imager Agent", "FOCUSER_POSITION", "POSITION", p);
		// Exact equality works because p is a whole multiple of 200.
		ASSERT_GE(wait_update("Imager Agent", "FOCUSER_POSITION", [&](const recorded &r) { return r.state == INDIGO_OK_STATE && item(r, "POSITION") == p; }, mark), 0);
		std::vector<std::string> frames = batch(1, 5, 0);
		ASSERT_EQ(frames.size(), 1u);
		Image im;
		ASSERT_TRUE(read_frame(frames[0], &im));
		// The FITS header must record the position the frame was taken at.
		EXPECT_EQ(im.cards["FOCUSPOS"], p);
		double hfd = median_hfd(im);
		ASSERT_FALSE(std::isnan(hfd)) << "no stars measured at " << p;
		curve.push_back(hfd);
		if (hfd < best_hfd) {
			best_hfd = hfd;
			best_position = p;
		}
	}
	EXPECT_LE(fabs(best_position - BEST_FOCUS), step) << "HFD minimum at " << best_position;
	// Both ends of the sweep, 1000 away from the best position, must be at least 1.5 times
	// blurrier than the minimum.
	EXPECT_GT(curve.front(), 1.5 * best_hfd);
	EXPECT_GT(curve.back(), 1.5 * best_hfd);
}

class ObservatoryGuidingTest : public ObservatoryTest {
protected:
	// A drift of 0.05 and 0.02 arcsec per second in RA and Dec, so uncorrected guiding moves away.
	ObservatoryGuidingTest() { drift = "0.05,0.02"; }
};

TEST_F(ObservatoryGuidingTest, DriftsWithoutCorrectionsAndHoldsWithThem) {
	load_all();
	double ra, dec;
	slew(target_ra, target_dec, &ra, &dec);
	// Zero aggressivity applies no corrections, so the drift accumulates.
	numbers("Guider Agent", "AGENT_GUIDER_SETTINGS", { "EXPOSURE", "DELAY", "AGGRESSIVITY_RA", "AGGRESSIVITY_DEC" }, { 2, 0, 0, 0 });
	size_t mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Guider Agent", "AGENT_START_PROCESS", "CALIBRATION", true);
	int calibrated = wait_update("Guider Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark);
	ASSERT_GE(calibrated, 0);

	mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Guider Agent", "AGENT_START_PROCESS", "GUIDING", true);
	// Needs at least five guided frames and a combined drift above 1.5, in the guider's own units.
	int drifted = wait_update("Guider Agent", "AGENT_GUIDER_STATS", [](const recorded &r) {
		return item(r, "FRAME") >= 5 && hypot(item(r, "DRIFT_X"), item(r, "DRIFT_Y")) > 1.5;
	}, mark, 120000);
	ASSERT_GE(drifted, 0) << "no drift without corrections";
	size_t abort_mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Guider Agent", "AGENT_ABORT_PROCESS", "ABORT", true);
	ASSERT_GE(wait_update("Guider Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state != INDIGO_BUSY_STATE; }, abort_mark), 0);

	// Full aggressivity on both axes for the second run, which must hold the combined RMSE below 1
	// over 60 frames.
	numbers("Guider Agent", "AGENT_GUIDER_SETTINGS", { "AGGRESSIVITY_RA", "AGGRESSIVITY_DEC" }, { 100, 100 });
	mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Guider Agent", "AGENT_START_PROCESS", "GUIDING", true);
	int held = wait_update("Guider Agent", "AGENT_GUIDER_STATS", [](const recorded &r) { return item(r, "FRAME") >= 60; }, mark, 120000);
	ASSERT_GE(held, 0);
	recorded stats = rec.at(held);
	EXPECT_LT(hypot(item(stats, "RMSE_RA"), item(stats, "RMSE_DEC")), 1.0);
	indigo_change_switch_property_1(nullptr, "Guider Agent", "AGENT_ABORT_PROCESS", "ABORT", true);
}

TEST_F(ObservatoryTest, AstrometryAgentSolvesAnUploadLikeTheRender) {
	load_all();
	double ra, dec;
	slew(target_ra, target_dec, &ra, &dec);
	size_t turned = rec.size();
	indigo_change_switch_property_1(nullptr, "Mount Agent", "ROTATOR_ON_POSITION_SET", "GOTO", true);
	// The rotator is turned to 30 so the rendered frame's angle can be checked against it below.
	indigo_change_number_property_1(nullptr, "Mount Agent", "ROTATOR_POSITION", "POSITION", 30);
	ASSERT_GE(wait_update("Mount Agent", "ROTATOR_POSITION", [](const recorded &r) { return r.state == INDIGO_OK_STATE && item(r, "POSITION") == 30; }, turned), 0);
	numbers("Imager Agent", "CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 2, 2 });
	enable_imager_blobs();
	std::vector<std::string> frames = batch(1, 5, 0);
	ASSERT_EQ(frames.size(), 1u);
	Image im;
	ASSERT_TRUE(read_frame(frames[0], &im));

	numbers("Astrometry Agent", "AGENT_PLATESOLVER_HINTS", { "RA", "DEC", "RADIUS" }, { ra, dec, 2 });
	size_t mark = rec.size();
	// Uploads the frame itself as the solver's image; the solve must go busy, then end within 180
	// s.
	indigo_change_blob_property_1(nullptr, "Astrometry Agent", "AGENT_PLATESOLVER_IMAGE", "IMAGE", (void *)frames[0].data(), (long)frames[0].size(), ".fits", "");
	int busy = wait_update("Astrometry Agent", "AGENT_PLATESOLVER_WCS", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, mark);
	int ok = wait_update("Astrometry Agent", "AGENT_PLATESOLVER_WCS", [](const recorded &r) { return r.state != INDIGO_BUSY_STATE; }, mark, 180000);
	ASSERT_GE(busy, 0);
	ASSERT_GT(ok, busy);
	recorded wcs = rec.at(ok);
	ASSERT_EQ(wcs.state, INDIGO_OK_STATE);

	// The render's own WCS: CRVAL at CRPIX, moved to the image centre ((n + 1) / 2 in
	// FITS pixels) through the CD matrix; the angle from the CD matrix.
	double scale = hypot(im.cards["CD2_1"], im.cards["CD2_2"]) * 3600;
	double theta = atan2(-im.cards["CD2_1"], -im.cards["CD2_2"]) * 180 / M_PI + 180;
	// Offset from the reference pixel to the centre in FITS pixels. For 800 × 600 the centre is
	// (400.5, 300.5).
	double dx = (im.width + 1) * 0.5 - im.cards["CRPIX1"], dy = (im.height + 1) * 0.5 - im.cards["CRPIX2"];
	// Tangent-plane offsets of the centre in degrees. This is a linear step, close enough over a
	// field this small.
	double xi = im.cards["CD1_1"] * dx + im.cards["CD1_2"] * dy, eta = im.cards["CD2_1"] * dx + im.cards["CD2_2"] * dy;
	// The xi offset is divided by the cosine of the Dec to turn it into degrees of RA.
	double centre_dec = im.cards["CRVAL2"] + eta, centre_ra = im.cards["CRVAL1"] + xi / cos(im.cards["CRVAL2"] * M_PI / 180);
	double centre_px = separation_arcsec(item(wcs, "RA"), item(wcs, "DEC"), centre_ra / 15, centre_dec) / scale;
	EXPECT_LT(centre_px, 1.0);
	// The pointing the frame was rendered at (CRVAL) is its centre: a turn of
	// the camera, as at a pier flip, does not move the solution.
	double pointing_px = separation_arcsec(item(wcs, "RA"), item(wcs, "DEC"), im.cards["CRVAL1"] / 15, im.cards["CRVAL2"]) / scale;
	EXPECT_LT(pointing_px, 0.3);
	// Folds the angle difference into [0, 180], so turns of 359 and 1 degrees both count as 1.
	double turn = fmod(fabs(item(wcs, "ANGLE") - theta) + 360, 360);
	turn = std::min(turn, 360 - turn);
	// Arc length at the half-diagonal: for 800×600 that is 500 px, so the 1-pixel limit allows
	// about 0.115 degrees.
	double corner_px = turn * M_PI / 180 * hypot(im.width, im.height) / 2;
	EXPECT_LT(corner_px, 1.0) << "solved angle " << item(wcs, "ANGLE") << ", rendered " << theta;
	// remainder(..., 180) folds the angle into [-90, 90], so a frame at 30 or 210 degrees both
	// pass.
	EXPECT_NEAR(fabs(remainder(theta - 30, 180)), 0, 0.01) << "the frame turns with the rotator";
	// The scale must agree within 0.2%.
	EXPECT_NEAR(item(wcs, "SCALE") * 3600, scale, scale * 0.002);
	EXPECT_EQ(item(wcs, "PARITY"), 1);
}

TEST_F(ObservatoryTest, ServerSideFilesCarryTheirMd5AndDownload) {
	load_all();
	// 4×4 binning gives the 400×300 frames used by the next tests too.
	numbers("Imager Agent", "CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	indigo_change_switch_property_1(nullptr, "Imager Agent", "CCD_UPLOAD_MODE", "BOTH", true);
	const char *local[] = { "OBJECT", "PREFIX" };
	// The expected names below show how the prefix expands: "M42_idx001_" followed by the digest,
	// then ".fits".
	const char *values[] = { "M42", "%o_idx%3I_%M" };
	indigo_change_text_property(nullptr, "Imager Agent", "CCD_LOCAL_MODE", 2, local, values);
	enable_imager_blobs();
	size_t mark = rec.size();
	std::vector<std::string> frames = batch(2, 1, 0);
	ASSERT_EQ(frames.size(), 2u);
	int listed = rec.wait([](const recorded &r) { return r.kind == "define" && r.name == "AGENT_IMAGER_DOWNLOAD_FILES" && r.count >= 2; }, 20000, mark);
	ASSERT_GE(listed, 0);
	std::vector<std::string> names;
	for (auto &i : rec.at(listed).items)
		names.push_back(i.name);
	for (size_t f = 0; f < frames.size(); f++) {
		// Room for the 32 hex characters of an MD5 digest and the terminating NUL.
		char digest[33] = {};
		// Reads the received frame from memory, so the digest is taken over the same bytes the
		// client got.
		FILE *file = fmemopen((void *)frames[f].data(), frames[f].size(), "rb");
		ASSERT_TRUE(file && indigo_md5_file_partial(digest, file, 4096));
		fclose(file);
		// "idx00" followed by one digit holds only for frames 1 to 9.
		std::string expected = "M42_idx00" + std::to_string(f + 1) + "_" + digest + ".fits";
		EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
	}
	// A stored file comes back whole through AGENT_IMAGER_DOWNLOAD_IMAGE, then goes.
	enable_imager_blobs(INDIGO_ENABLE_BLOB_URL, "AGENT_IMAGER_DOWNLOAD_IMAGE");
	mark = rec.size();
	indigo_change_text_property_1_raw(nullptr, "Imager Agent", "AGENT_IMAGER_DOWNLOAD_FILE", "FILE", names[0].c_str());
	int image = wait_update("Imager Agent", "AGENT_IMAGER_DOWNLOAD_IMAGE", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark);
	ASSERT_GE(image, 0);
	std::string data = fetch(rec.at(image).items[0]);
	// Either frame is accepted, since the order of the listed names is not relied on.
	EXPECT_TRUE(data == frames[0] || data == frames[1]);
	mark = rec.size();
	indigo_change_text_property_1_raw(nullptr, "Imager Agent", "AGENT_IMAGER_DELETE_FILE", "FILE", names[0].c_str());
	// Deleting a file redefines the list with one entry fewer.
	EXPECT_GE(rec.wait([&](const recorded &r) { return r.kind == "define" && r.name == "AGENT_IMAGER_DOWNLOAD_FILES" && r.count == (int)names.size() - 1; }, 20000, mark), 0);
	mark = rec.size();
	// A name that leads outside the store must be refused with an alert.
	indigo_change_text_property_1_raw(nullptr, "Imager Agent", "AGENT_IMAGER_DELETE_FILE", "FILE", "../../etc/passwd");
	EXPECT_GE(wait_update("Imager Agent", "AGENT_IMAGER_DELETE_FILE", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, mark), 0);
}

TEST_F(ObservatoryTest, XisfAndRawFramesOpenInOurReaders) {
	load_all();
	numbers("Imager Agent", "CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	indigo_change_switch_property_1(nullptr, "Imager Agent", "CCD_IMAGE_FORMAT", "XISF", true);
	enable_imager_blobs();
	std::vector<std::string> frames = batch(1, 1, 0);
	ASSERT_EQ(frames.size(), 1u);
	xisf_header_info header;
	ASSERT_EQ(xisf_read_header((const uint8_t *)frames[0].data(), frames[0].size(), &header), 0);
	EXPECT_EQ(header.width, 400);
	EXPECT_EQ(header.height, 300);

	// INDIGO RAW, sent inline as servers of the older protocol do.
	indigo_change_switch_property_1(nullptr, "Imager Agent", "CCD_IMAGE_FORMAT", "RAW", true);
	// ALSO mode sends the data inline with the update, which the wait below relies on through
	// blob_data.
	enable_imager_blobs(INDIGO_ENABLE_BLOB_ALSO);
	size_t mark = rec.size();
	numbers("Imager Agent", "AGENT_IMAGER_BATCH", { "COUNT", "EXPOSURE", "DELAY" }, { 1, 1, 0 });
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_START_PROCESS", "EXPOSURE", true);
	int raw = wait_update("Imager Agent", "CCD_IMAGE", [](const recorded &r) { return r.state == INDIGO_OK_STATE && !r.blob_data[0].empty(); }, mark);
	ASSERT_GE(raw, 0);
	std::string data = rec.at(raw).blob_data[0];
	EXPECT_STREQ(rec.at(raw).items[0].blob.format, ".raw");
	char *fits = nullptr;
	int fits_size = 0;
	// Converts the inline RAW data to FITS; the caller frees the result buffer.
	ASSERT_EQ(indigo_raw_to_fits(&data[0], (int)data.size(), &fits, &fits_size, nullptr), 0);
	Image im;
	EXPECT_TRUE(read_frame(std::string(fits, (size_t)fits_size), &im));
	EXPECT_EQ(im.width, 400);
	free(fits);
}

TEST_F(ObservatoryTest, BatchPausesBetweenFramesAndAborts) {
	load_all();
	numbers("Imager Agent", "CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	enable_imager_blobs();
	// The pause is set before the start, and the batch is expected to stop after its first frame.
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_PAUSE_PROCESS", "PAUSE", true);
	size_t mark = rec.size();
	numbers("Imager Agent", "AGENT_IMAGER_BATCH", { "COUNT", "EXPOSURE", "DELAY" }, { 3, 1, 0 });
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_START_PROCESS", "EXPOSURE", true);
	int paused = wait_update("Imager Agent", "AGENT_PAUSE_PROCESS", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, mark);
	ASSERT_GE(paused, 0);
	// Counts OK CCD_IMAGE updates of any device from the mark up to, but not including, upto.
	auto images = [&](int upto) {
		int n = 0;
		for (int i = (int)mark; i < upto; i++) {
			recorded r = rec.at((size_t)i);
			n += r.kind == "update" && r.name == "CCD_IMAGE" && r.state == INDIGO_OK_STATE;
		}
		return n;
	};
	EXPECT_EQ(images(paused), 1) << "one frame before the pause";
	int stats = wait_update("Imager Agent", "AGENT_IMAGER_STATS", [](const recorded &r) { return item(r, "FRAME") == 1; }, mark);
	EXPECT_GE(stats, 0);
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_PAUSE_PROCESS", "PAUSE", false);
	int done = wait_update("Imager Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark);
	ASSERT_GE(done, 0);
	EXPECT_EQ(images(done), 3);

	// A long exposure stops at the abort, with no frame.
	mark = rec.size();
	// An exposure of 100000 s cannot end during the test, so only the abort can stop it.
	numbers("Imager Agent", "AGENT_IMAGER_BATCH", { "COUNT", "EXPOSURE", "DELAY" }, { 5, 100000, 0 });
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_START_PROCESS", "EXPOSURE", true);
	ASSERT_GE(wait_update("Imager Agent", "CCD_EXPOSURE", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, mark), 0);
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_ABORT_PROCESS", "ABORT", true);
	int stopped = wait_update("Imager Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, mark);
	ASSERT_GE(stopped, 0);
	EXPECT_EQ(images(stopped), 0);
}

// An exposure counts down on the observatory's clock: CCD_EXPOSURE busy with
// the seconds left and the seconds asked as its target, at most once a
// simulated second; ok at 0 when done, alert when aborted. A batch's
// exposures and a plain one alike.
TEST_F(ObservatoryTest, ExposuresCountDownTheSecondsLeft) {
	load("indigo_agent_imager", "Imager Agent", "FILTER_RELATED_AGENT_LIST");
	numbers("Imager Agent", "CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	// Reads the EXPOSURE item's target, the seconds asked, rather than its value, the seconds
	// left.
	auto asked = [](const recorded &r) {
		for (auto &i : r.items)
			if (!strcmp(i.name, "EXPOSURE"))
				return i.number.target;
		return (double)NAN;
	};
	auto any = [](const recorded &) { return true; };
	auto ended = [](const recorded &r) { return r.state != INDIGO_BUSY_STATE; };
	struct { bool batch; const char *abort_property, *abort_item; } cases[] = {
		{ true, "AGENT_ABORT_PROCESS", "ABORT" }, { false, "CCD_ABORT_EXPOSURE", "ABORT_EXPOSURE" },
	};
	for (auto &c : cases) {
		const char *how = c.batch ? "batch" : "plain";
		// A batch's process ends after its exposure: waited for before the next start.
		auto expose = [&](double seconds) {
			size_t mark = rec.size();
			if (c.batch) {
				numbers("Imager Agent", "AGENT_IMAGER_BATCH", { "COUNT", "EXPOSURE", "DELAY" }, { 1, seconds, 0 });
				indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_START_PROCESS", "EXPOSURE", true);
			} else {
				indigo_change_number_property_1(nullptr, "Imager Agent", "CCD_EXPOSURE", "EXPOSURE", seconds);
			}
			return mark;
		};
		size_t mark = expose(3600);
		// Starting one before the mark makes the first wait begin at the mark. Each later wait
		// starts after the previous report, so consecutive reports are compared.
		int at = (int)mark - 1;
		double left = 0;
		for (int k = 0; k < 3; k++) {
			at = wait_update("Imager Agent", "CCD_EXPOSURE", any, (size_t)(at + 1));
			ASSERT_GE(at, 0) << how;
			recorded r = rec.at((size_t)at);
			ASSERT_EQ(r.state, INDIGO_BUSY_STATE) << how;
			EXPECT_EQ(asked(r), 3600) << how;
			if (k == 0) {
				EXPECT_EQ(item(r, "EXPOSURE"), 3600) << how;
			} else {
				// Each report after the first must show at least one second less than the previous
				// one.
				EXPECT_LE(item(r, "EXPOSURE"), left - 1) << how << ": more than one count a simulated second";
			}
			left = item(r, "EXPOSURE");
		}
		EXPECT_GT(left, 0) << how;
		size_t abort = rec.size();
		indigo_change_switch_property_1(nullptr, "Imager Agent", c.abort_property, c.abort_item, true);
		int stopped = wait_update("Imager Agent", "CCD_EXPOSURE", ended, abort);
		ASSERT_GE(stopped, 0) << how;
		EXPECT_EQ(rec.at((size_t)stopped).state, INDIGO_ALERT_STATE) << how;
		if (c.batch) {
			ASSERT_GE(wait_update("Imager Agent", "AGENT_START_PROCESS", ended, abort), 0);
		}

		mark = expose(30);
		int done = wait_update("Imager Agent", "CCD_EXPOSURE", ended, mark);
		ASSERT_GE(done, 0) << how;
		recorded r = rec.at((size_t)done);
		EXPECT_EQ(r.state, INDIGO_OK_STATE) << how;
		EXPECT_EQ(item(r, "EXPOSURE"), 0) << how;
		EXPECT_EQ(asked(r), 30) << how;
		// A 30 s exposure may report busy at most 31 times: once a simulated second, plus the
		// first report.
		EXPECT_LE(count_between("Imager Agent", "CCD_EXPOSURE", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, (int)mark, done), 31) << how;
		if (c.batch) {
			ASSERT_GE(wait_update("Imager Agent", "AGENT_START_PROCESS", ended, mark), 0);
		}
	}
}

// 25 degrees at the guide rate (several wall seconds): the mount reports
// positions on the way. An abort, of the agent's process or of the mount's
// motion, leaves it where it got to and ends the slew in alert with a
// message, once the mount was reported at rest. A parked mount refuses a slew.
TEST_F(ObservatoryTest, MountSlewsAtAFiniteRateAndStaysWhenParked) {
	load_all();
	double ra, dec;
	slew(target_ra, target_dec, &ra, &dec);
	size_t mark = rec.size();
	// The guide rate makes the 25-degree slews slow enough to abort midway.
	indigo_change_switch_property_1(nullptr, "Mount Agent", "MOUNT_SLEW_RATE", "GUIDE", true);
	ASSERT_GE(wait_update("Mount Agent", "MOUNT_SLEW_RATE", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark), 0);
	struct { const char *property, *item; double to_dec; } aborts[] = {
		{ "AGENT_ABORT_PROCESS", "ABORT", target_dec + 25 }, { "MOUNT_ABORT_MOTION", "ABORT_MOTION", target_dec - 25 },
	};
	for (auto &a : aborts) {
		int at = last_before("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", (int)rec.size());
		ASSERT_GE(at, 0);
		double from_dec = item(rec.at((size_t)at), "DEC");
		// "On the way" means more than 0.5 deg from the start and more than 1 deg short of the
		// goal.
		auto on_the_way = [&](const recorded &r) { return fabs(item(r, "DEC") - from_dec) > 0.5 && fabs(item(r, "DEC") - a.to_dec) > 1; };
		mark = rec.size();
		numbers("Mount Agent", "AGENT_MOUNT_EQUATORIAL_COORDINATES", { "RA", "DEC" }, { target_ra, a.to_dec });
		indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_START_PROCESS", "SLEW", true);
		int between = wait_update("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", [&](const recorded &r) { return r.state == INDIGO_BUSY_STATE && on_the_way(r); }, mark);
		ASSERT_GE(between, 0) << a.property;
		mark = rec.size();
		indigo_change_switch_property_1(nullptr, "Mount Agent", a.property, a.item, true);
		int ended = wait_update("Mount Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state != INDIGO_BUSY_STATE; }, mark);
		ASSERT_GE(ended, 0) << a.property;
		recorded process = rec.at((size_t)ended);
		EXPECT_EQ(process.state, INDIGO_ALERT_STATE) << a.property << ": an aborted slew ended as done";
		EXPECT_EQ(process.message, "Slew aborted") << a.property;
		EXPECT_FALSE(on(process, "SLEW")) << a.property;
		int stopped = last_before("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", ended);
		// The mount's last coordinate report before the process ended must come after the abort
		// request.
		ASSERT_GE(stopped, (int)mark) << a.property << ": the slew ended before the mount was reported at rest";
		EXPECT_EQ(rec.at((size_t)stopped).state, INDIGO_OK_STATE) << a.property;
		EXPECT_TRUE(on_the_way(rec.at((size_t)stopped))) << a.property << ": stopped at " << item(rec.at((size_t)stopped), "DEC");
	}
	mark = rec.size();
	// Back to the maximum rate so the return slew and the park are quick.
	indigo_change_switch_property_1(nullptr, "Mount Agent", "MOUNT_SLEW_RATE", "MAX", true);
	ASSERT_GE(wait_update("Mount Agent", "MOUNT_SLEW_RATE", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark), 0);
	slew(target_ra, target_dec, &ra, &dec);
	mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Mount Agent", "MOUNT_PARK", "PARKED", true);
	ASSERT_GE(wait_update("Mount Agent", "MOUNT_PARK", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark), 0);
	mark = rec.size();
	numbers("Mount Agent", "AGENT_MOUNT_EQUATORIAL_COORDINATES", { "RA", "DEC" }, { target_ra, target_dec });
	indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_START_PROCESS", "SLEW", true);
	EXPECT_GE(wait_update("Mount Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, mark), 0);
}

// A goto sent to the mount's own coordinates becomes the Mount Agent's
// target too: a SLEW after it (as a meridian flip starts one) goes there
// again, not to the target's default of 0 h, 0 deg.
TEST_F(ObservatoryTest, MountAgentKeepsTheTargetOfAGoto) {
	load_all();
	auto at_target = [&](const recorded &r) { return fabs(item(r, "RA") - target_ra) < 1e-6 && fabs(item(r, "DEC") - target_dec) < 1e-5; };
	size_t mark = rec.size();
	// The goto is sent straight to the mount's own coordinates, not to the agent's target
	// property.
	numbers("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", { "RA", "DEC" }, { target_ra, target_dec });
	EXPECT_GE(wait_update("Mount Agent", "AGENT_MOUNT_EQUATORIAL_COORDINATES", at_target, mark), 0) << "the target stays where it was";
	ASSERT_GE(wait_update("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", [&](const recorded &r) { return r.state == INDIGO_OK_STATE && at_target(r); }, mark), 0);
	mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_START_PROCESS", "SLEW", true);
	int done = wait_update("Mount Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state != INDIGO_BUSY_STATE; }, mark);
	ASSERT_GE(done, 0);
	EXPECT_EQ(rec.at(done).state, INDIGO_OK_STATE);
	int where = last_before("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", done);
	ASSERT_GE(where, (int)mark);
	EXPECT_TRUE(at_target(rec.at(where))) << "the slew went to " << item(rec.at(where), "RA") << " h, " << item(rec.at(where), "DEC") << " deg";
}

TEST_F(ObservatoryTest, SolveAndSyncCorrectsAWrongMountPosition) {
	load_all();
	double ra, dec;
	slew(target_ra, target_dec, &ra, &dec);
	numbers("Imager Agent", "CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 2, 2 });
	// The mount is told it points 0.2 degrees north of where it does.
	size_t mark = rec.size();
	// Sync tells the mount its Dec is 0.2 degrees higher than where it points.
	numbers("Mount Agent", "AGENT_MOUNT_EQUATORIAL_COORDINATES", { "RA", "DEC" }, { ra, dec + 0.2 });
	indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_START_PROCESS", "SYNC", true);
	ASSERT_GE(wait_update("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", [&](const recorded &r) { return fabs(item(r, "DEC") - dec - 0.2) < 1e-6; }, mark), 0);

	// The hints are left at 0 h, 0 deg; the solve must still find the field, and the sync must
	// bring the mount back.
	numbers("Astrometry Agent", "AGENT_PLATESOLVER_HINTS", { "RA", "DEC", "RADIUS" }, { 0, 0, 2 });
	numbers("Astrometry Agent", "AGENT_PLATESOLVER_EXPOSURE", { "EXPOSURE" }, { 5 });
	mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Astrometry Agent", "AGENT_START_PROCESS", "SYNC", true);
	int done = wait_update("Astrometry Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state != INDIGO_BUSY_STATE; }, mark, 180000);
	ASSERT_GE(done, 0);
	EXPECT_EQ(rec.at(done).state, INDIGO_OK_STATE);
	int solving = wait_update("Astrometry Agent", "AGENT_PLATESOLVER_WCS", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, mark);
	ASSERT_GE(solving, 0);
	// Searched from the first busy solution report onward, so the wrong synced position cannot
	// match. The limit of 2 binned pixels is about 10.3 arcsec.
	int synced = wait_update("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", [&](const recorded &r) {
		return separation_arcsec(item(r, "RA"), item(r, "DEC"), ra, dec) < 2 * PIXEL_SCALE;
	}, (size_t)solving);
	EXPECT_GE(synced, 0) << "the mount's coordinates did not come within 2 px of where it points";
}

// An abort stops what runs when it comes and nothing after it: the solver's
// frame, taken by a camera agent aborted before (a batch, an exposure or a
// focuser motion while idle, guiding), is exposed and solved. A solve whose
// frame an abort stops fails its solution and says why.
TEST_F(ObservatoryTest, AbortsLeaveNoFlagForTheSolversFrame) {
	load_all();
	double ra, dec;
	slew(target_ra, target_dec, &ra, &dec);
	numbers("Imager Agent", "CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 2, 2 });
	numbers("Astrometry Agent", "AGENT_PLATESOLVER_HINTS", { "RA", "DEC", "RADIUS" }, { 0, 0, 2 });
	// Sets the solver's exposure and starts a SOLVE, without a mark; callers take their own.
	auto solve = [&](double exposure) {
		numbers("Astrometry Agent", "AGENT_PLATESOLVER_EXPOSURE", { "EXPOSURE" }, { exposure });
		indigo_change_switch_property_1(nullptr, "Astrometry Agent", "AGENT_START_PROCESS", "SOLVE", true);
	};
	auto solve_ended = [&](size_t mark) {
		return wait_update("Astrometry Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state != INDIGO_BUSY_STATE; }, mark, 180000);
	};
	// The camera's exposure ended with a frame and the solver solved it.
	auto solve_takes_frame = [&](const char *camera, const std::string &after) {
		size_t mark = rec.size();
		solve(5);
		int done = solve_ended(mark);
		ASSERT_GE(done, 0) << after;
		// The camera's exposure for this solve must end OK and never in alert. A busy WCS report
		// whose STATE item is 2 is counted as the frame being solved.
		EXPECT_EQ(count_between(camera, "CCD_EXPOSURE", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, (int)mark, done), 0) << after;
		EXPECT_GE(count_between(camera, "CCD_EXPOSURE", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, (int)mark, done), 1) << after;
		EXPECT_GE(count_between("Astrometry Agent", "AGENT_PLATESOLVER_WCS", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE && item(r, "STATE") == 2; },
			(int)mark, done), 1) << after << ": the frame was not solved";
	};

	// The imager's exposure for the solver is aborted.
	size_t mark = rec.size();
	solve(3600);
	ASSERT_GE(wait_update("Imager Agent", "CCD_EXPOSURE", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, mark), 0);
	indigo_change_switch_property_1(nullptr, "Imager Agent", "CCD_ABORT_EXPOSURE", "ABORT_EXPOSURE", true);
	int failed = wait_update("Astrometry Agent", "AGENT_PLATESOLVER_WCS", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, mark);
	ASSERT_GE(failed, 0) << "the failed solve left its solution as it was";
	// A failed solve must clear its scale.
	EXPECT_EQ(item(rec.at(failed), "SCALE"), 0);
	int told = rec.wait([](const recorded &r) { return r.kind == "message" && r.device == "Astrometry Agent"; }, 0, mark);
	ASSERT_GE(told, 0);
	EXPECT_EQ(rec.at(told).message, "Solving failed: the exposure of Imager Agent was aborted");
	int done = solve_ended(mark);
	ASSERT_GE(done, 0);
	EXPECT_EQ(rec.at(done).state, INDIGO_ALERT_STATE);
	solve_takes_frame("Imager Agent", "an abort of the solver's exposure");

	struct {
		const char *camera, *property, *item, *running;   // running: the process the abort stops, none when idle
	} aborts[] = {
		{ "Imager Agent", "AGENT_ABORT_PROCESS", "ABORT", "EXPOSURE" },
		{ "Imager Agent", "CCD_ABORT_EXPOSURE", "ABORT_EXPOSURE", nullptr },
		{ "Imager Agent", "FOCUSER_ABORT_MOTION", "ABORT_MOTION", nullptr },
		{ "Guider Agent", "AGENT_ABORT_PROCESS", "ABORT", "GUIDING" },
	};
	// Five frames of 10000 s keep the imager's EXPOSURE process running until it is aborted.
	numbers("Imager Agent", "AGENT_IMAGER_BATCH", { "COUNT", "EXPOSURE", "DELAY" }, { 5, 10000, 0 });
	for (auto &a : aborts) {
		// Builds the case label for failure messages: the camera, the abort property, and either
		// the stopped process or "while idle".
		std::string what = std::string(a.camera) + " " + a.property + (a.running ? std::string(" of ") + a.running : " while idle");
		mark = rec.size();
		if (a.running) {
			indigo_change_switch_property_1(nullptr, a.camera, "AGENT_START_PROCESS", a.running, true);
			ASSERT_GE(wait_update(a.camera, "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, mark), 0) << what;
			indigo_change_switch_property_1(nullptr, a.camera, a.property, a.item, true);
			ASSERT_GE(wait_update(a.camera, "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, mark), 0) << what;
		} else {
			indigo_change_switch_property_1(nullptr, a.camera, a.property, a.item, true);
			ASSERT_GE(wait_update(a.camera, a.property, [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark), 0) << what;
		}
		// For the guider case, only the guider is related to the astrometry agent, so the solver's
		// frame comes from the guider's camera, whose CCD_EXPOSURE the check reads.
		if (!strcmp(a.camera, "Guider Agent")) {
			const char *items[] = { "Imager Agent", "Guider Agent" };
			bool values[] = { false, true };
			indigo_change_switch_property(nullptr, "Astrometry Agent", "FILTER_RELATED_AGENT_LIST", 2, items, values);
		}
		solve_takes_frame(a.camera, what);
	}
}

// The solver's own abort stops the frame it takes and solves nothing: the
// camera's exposure ends in alert, the solution in alert saying it was
// aborted; the next solve takes its frame. A focuser abort meanwhile stops
// only the focuser: the solver's exposure counts on.
TEST_F(ObservatoryTest, SolverAbortStopsItsFrameWhereAFocuserAbortDoesNot) {
	load_all();
	numbers("Imager Agent", "CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	// A one-hour exposure keeps the solver's frame running through both aborts.
	numbers("Astrometry Agent", "AGENT_PLATESOLVER_EXPOSURE", { "EXPOSURE" }, { 3600 });
	size_t mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Astrometry Agent", "AGENT_START_PROCESS", "SOLVE", true);
	ASSERT_GE(wait_update("Imager Agent", "CCD_EXPOSURE", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, mark), 0);
	size_t focuser = rec.size();
	indigo_change_switch_property_1(nullptr, "Imager Agent", "FOCUSER_ABORT_MOTION", "ABORT_MOTION", true);
	int next = wait_update("Imager Agent", "FOCUSER_ABORT_MOTION", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, focuser);
	ASSERT_GE(next, 0);
	// A stopped exposure counts at most once more before its alert: two counts
	// after the focuser's abort show it runs on.
	for (int k = 0; k < 2; k++) {
		next = wait_update("Imager Agent", "CCD_EXPOSURE", [](const recorded &) { return true; }, (size_t)next + 1);
		ASSERT_GE(next, 0);
		ASSERT_EQ(rec.at((size_t)next).state, INDIGO_BUSY_STATE) << "the focuser's abort stopped the solver's exposure";
	}

	size_t abort = rec.size();
	indigo_change_switch_property_1(nullptr, "Astrometry Agent", "AGENT_PLATESOLVER_ABORT", "ABORT", true);
	int exposed = wait_update("Imager Agent", "CCD_EXPOSURE", [](const recorded &r) { return r.state != INDIGO_BUSY_STATE; }, abort);
	ASSERT_GE(exposed, 0);
	EXPECT_EQ(rec.at((size_t)exposed).state, INDIGO_ALERT_STATE) << "the solver's abort left its exposure running";
	int failed = wait_update("Astrometry Agent", "AGENT_PLATESOLVER_WCS", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, abort);
	ASSERT_GE(failed, 0);
	EXPECT_EQ(rec.at((size_t)failed).message, "Solving aborted");
	EXPECT_EQ(item(rec.at((size_t)failed), "SCALE"), 0);
	int done = wait_update("Astrometry Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state != INDIGO_BUSY_STATE; }, abort);
	ASSERT_GE(done, 0);
	EXPECT_EQ(rec.at((size_t)done).state, INDIGO_ALERT_STATE);
	// No busy WCS report with STATE 2 may appear for the aborted frame.
	EXPECT_EQ(count_between("Astrometry Agent", "AGENT_PLATESOLVER_WCS", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE && item(r, "STATE") == 2; },
		(int)mark, done), 0) << "the aborted frame was solved";

	mark = rec.size();
	// A 5 s exposure so the next solve's frame finishes quickly.
	numbers("Astrometry Agent", "AGENT_PLATESOLVER_EXPOSURE", { "EXPOSURE" }, { 5 });
	indigo_change_switch_property_1(nullptr, "Astrometry Agent", "AGENT_START_PROCESS", "SOLVE", true);
	int taken = wait_update("Imager Agent", "CCD_EXPOSURE", [](const recorded &r) { return r.state != INDIGO_BUSY_STATE; }, mark);
	ASSERT_GE(taken, 0);
	EXPECT_EQ(rec.at((size_t)taken).state, INDIGO_OK_STATE) << "the abort stopped the next solve's frame";
}

// Without a camera agent there is no frame to solve: the solver says so and
// fails its solution.
TEST_F(ObservatoryTest, SolveWithoutACameraAgentSaysWhy) {
	// Only the astrometry agent is loaded, so no camera agent exists.
	load("indigo_agent_astrometry", "Astrometry Agent", "AGENT_PLATESOLVER_PA_SETTINGS");
	size_t mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Astrometry Agent", "AGENT_START_PROCESS", "SOLVE", true);
	int failed = wait_update("Astrometry Agent", "AGENT_PLATESOLVER_WCS", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, mark);
	ASSERT_GE(failed, 0);
	int told = rec.wait([](const recorded &r) { return r.kind == "message" && r.device == "Astrometry Agent"; }, 0, mark);
	ASSERT_GE(told, 0);
	EXPECT_EQ(rec.at(told).message, "Solving failed: there is no camera agent to take the frame");
	EXPECT_GE(wait_update("Astrometry Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, mark), 0);
}

// A Precise Goto whose first slew fails, stopped by an abort of the mount or
// refused by a parked mount, fails as a solve does: the reason, then the
// solution in alert.
TEST_F(ObservatoryTest, PreciseGotoWhoseSlewFailsSaysWhy) {
	load_all();
	size_t mark = rec.size();
	// The guide rate keeps the first slew slow enough to abort while the mount reports busy.
	indigo_change_switch_property_1(nullptr, "Mount Agent", "MOUNT_SLEW_RATE", "GUIDE", true);
	ASSERT_GE(wait_update("Mount Agent", "MOUNT_SLEW_RATE", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark), 0);
	struct { bool parked; const char *message; } cases[] = {
		{ false, "Solving failed: the slew to the target was aborted" },
		{ true, "Solving failed: the mount refused the goto" },
	};
	for (auto &c : cases) {
		// The parked case comes last, and the mount stays parked at the end of the test.
		if (c.parked) {
			mark = rec.size();
			indigo_change_switch_property_1(nullptr, "Mount Agent", "MOUNT_PARK", "PARKED", true);
			ASSERT_GE(wait_update("Mount Agent", "MOUNT_PARK", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark), 0);
		}
		mark = rec.size();
		numbers("Astrometry Agent", "AGENT_PLATESOLVER_GOTO_SETTINGS", { "RA", "DEC" }, { 3, 45 });    // 25 degrees from the start
		indigo_change_switch_property_1(nullptr, "Astrometry Agent", "AGENT_START_PROCESS", "PRECISE_GOTO", true);
		if (!c.parked) {
			ASSERT_GE(wait_update("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, mark), 0);
			indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_ABORT_PROCESS", "ABORT", true);
		}
		EXPECT_GE(wait_update("Astrometry Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, mark, 180000), 0) << c.message;
		int failed = wait_update("Astrometry Agent", "AGENT_PLATESOLVER_WCS", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, mark);
		ASSERT_GE(failed, 0) << c.message;
		int told = rec.wait([](const recorded &r) { return r.kind == "message" && r.device == "Astrometry Agent"; }, 0, mark);
		ASSERT_GE(told, 0) << c.message;
		EXPECT_EQ(rec.at((size_t)told).message, c.message);
	}
}

// The mount tells where its target stands: the site it uses, the hour angle
// and the time to transit counting down, a flip required once it tracks past
// the meridian on the west side of the pier; a goto there turns it to the
// east side (taking the time of half a turn of its axes); the hour-angle
// limit stops the tracking.
TEST_F(ObservatoryTest, MountShowsItsTransitAndFlipsPastTheMeridian) {
	load_all();
	int site = rec.wait_kind("define", "Mount Agent", "GEOGRAPHIC_COORDINATES", 20000);
	ASSERT_GE(site, 0);
	EXPECT_EQ(item(rec.at(site), "LATITUDE"), 45);
	EXPECT_EQ(item(rec.at(site), "LONGITUDE"), 0);
	// A target 0.5 h of RA past the local sidereal time stands east of the meridian, so its
	// transit is less than half an hour away.
	double ra = fmod(lst_now() + 0.5, 24), dec = 20, at_ra, at_dec;
	slew(ra, dec, &at_ra, &at_dec);
	size_t mark = rec.size();
	const char *display = "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY";
	int first = wait_update("Mount Agent", display, [](const recorded &) { return true; }, mark);
	ASSERT_GE(first, 0);
	recorded d = rec.at(first);
	double to_transit = item(d, "TIME_TO_TRANSIT");
	EXPECT_GT(to_transit, 0);
	EXPECT_LT(to_transit, 0.5);
	// The hour angle is reported in 0 to 24. A transit t solar hours ahead is 24 - t × 1.0027 h of
	// hour angle; t = 0.4 gives about 23.599.
	EXPECT_NEAR(item(d, "HA"), 24 - to_transit * SIDEREAL_PER_SOLAR, 1e-6);
	EXPECT_NEAR(item(d, "RA"), ra, 1e-6);
	EXPECT_EQ(item(d, "FLIP_REQUIRED"), 0);
	EXPECT_GT(item(d, "SET"), 0);
	EXPECT_GE(wait_update("Mount Agent", display, [&](const recorded &r) { return item(r, "TIME_TO_TRANSIT") < to_transit - 0.01; }, first), 0) << "counts down";

	// Waits up to 120 s for the flip flag.
	int required = wait_update("Mount Agent", display, [](const recorded &r) { return item(r, "FLIP_REQUIRED") == 1; }, mark, 120000);
	ASSERT_GE(required, 0);
	EXPECT_LE(item(rec.at(required), "TIME_TO_TRANSIT"), 0);
	// Reported as the mount passes the meridian, however late the reports come
	// on the observatory's clock: no report before says the mount is past it,
	// but one whose flip was judged a moment before its times.
	EXPECT_LE(count_between("Mount Agent", display, [](const recorded &r) { return item(r, "TIME_TO_TRANSIT") <= 0; }, first, required), 1)
		<< "reports past the meridian without the flip";
	// The mount must still have been on the west side when the flip was required.
	int pier = last_before("Mount Agent", "MOUNT_SIDE_OF_PIER", required);
	ASSERT_GE(pier, 0);
	EXPECT_TRUE(on(rec.at(pier), "WEST"));

	mark = rec.size();
	// The same coordinates again; past the meridian, the slew turns the mount to the east side.
	numbers("Mount Agent", "AGENT_MOUNT_EQUATORIAL_COORDINATES", { "RA", "DEC" }, { ra, dec });
	indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_START_PROCESS", "SLEW", true);
	int busy = wait_update("Mount Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, mark);
	int east = wait_update("Mount Agent", "MOUNT_SIDE_OF_PIER", [](const recorded &r) { return on(r, "EAST"); }, mark);
	int done = wait_update("Mount Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark);
	ASSERT_GE(busy, 0);
	ASSERT_GT(done, busy);
	EXPECT_GE(east, 0);
	// At least two busy coordinate reports during the flip show it took time.
	EXPECT_GE(count_between("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, busy, done), 2)
		<< "the flip takes its time";
	int flipped = wait_update("Mount Agent", display, [](const recorded &r) { return item(r, "FLIP_REQUIRED") == 0; }, (size_t)done);
	ASSERT_GE(flipped, 0);
	EXPECT_LT(item(rec.at(flipped), "TIME_TO_TRANSIT"), 0);

	mark = rec.size();
	// A limit of 0.05 h, with tracking required to stop only after the hour angle passed 0.03.
	numbers("Mount Agent", "AGENT_LIMITS", { "HA_TRACKING" }, { 0.05 });
	indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_PROCESS_FEATURES", "ENABLE_HA_LIMIT", true);
	int stopped = wait_update("Mount Agent", "MOUNT_TRACKING", [](const recorded &r) { return on(r, "OFF"); }, mark, 120000);
	ASSERT_GE(stopped, 0);
	int shown = last_before("Mount Agent", display, stopped);
	ASSERT_GE(shown, 0);
	EXPECT_GT(item(rec.at(shown), "HA"), 0.03) << "stopped near its limit, not before";
	EXPECT_GE(rec.wait([](const recorded &r) { return r.kind == "message" && r.message == "HA limit reached, tracking stopped"; }, 60000, mark), 0);
}

// A mount that stops tracking, switched off or at its hour-angle limit,
// keeps its hour angle, and so its altitude and azimuth, while its RA (the
// sidereal time minus that hour angle) grows with the sidereal time; a
// slaved dome stays where the telescope points.
// (The values of one report are read at slightly different moments of the
// fast clock: "unchanged" is judged against how far the sky turned.)
TEST_F(ObservatoryTest, StoppedMountKeepsItsAltitudeAndAzimuth) {
	load_all();
	const char *display = "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY";
	size_t mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_PROCESS_FEATURES", "ENABLE_DOME_SLAVING", true);
	ASSERT_GE(wait_update("Mount Agent", "AGENT_PROCESS_FEATURES", [](const recorded &r) { return on(r, "ENABLE_DOME_SLAVING"); }, mark), 0);
	auto latest = [&](const char *name, int upto) {
		int at = last_before("Mount Agent", name, upto);
		EXPECT_GE(at, 0) << name;
		return at < 0 ? recorded() : rec.at((size_t)at);
	};
	// The first case stops tracking by switch, the second by an hour-angle limit.
	struct { const char *how; bool ha_limit; } cases[] = { { "tracking switched off", false }, { "hour-angle limit", true } };
	for (auto &c : cases) {
		mark = rec.size();
		indigo_change_switch_property_1(nullptr, "Mount Agent", "MOUNT_TRACKING", "ON", true);
		ASSERT_GE(wait_update("Mount Agent", "MOUNT_TRACKING", [](const recorded &r) { return on(r, "ON"); }, mark), 0) << c.how;
		// Each case re-enables tracking and slews to a fresh target 0.5 h before transit.
		double ra = fmod(lst_now() + 0.5, 24), dec = 20, at_ra, at_dec;
		ASSERT_NO_FATAL_FAILURE(slew(ra, dec, &at_ra, &at_dec)) << c.how;
		mark = rec.size();
		if (c.ha_limit) {
			int shown = wait_update("Mount Agent", display, [](const recorded &) { return true; }, mark);
			ASSERT_GE(shown, 0) << c.how;
			// remainder brings the hour angle into [-12, 12]. A reported 23.5 becomes -0.5, so the
			// limit of -0.48 stops tracking about 0.02 h later.
			numbers("Mount Agent", "AGENT_LIMITS", { "HA_TRACKING" }, { remainder(item(rec.at(shown), "HA"), 24) + 0.02 });
			indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_PROCESS_FEATURES", "ENABLE_HA_LIMIT", true);
		} else {
			indigo_change_switch_property_1(nullptr, "Mount Agent", "MOUNT_TRACKING", "OFF", true);
		}
		int stopped = wait_update("Mount Agent", "MOUNT_TRACKING", [](const recorded &r) { return on(r, "OFF"); }, mark);
		ASSERT_GE(stopped, 0) << c.how;
		// The dome ends its last turn at the telescope's azimuth.
		double az = NAN;    // the telescope's, as last reported
		// Tracks the latest telescope azimuth seen. Since az starts as NAN, a dome report that
		// comes before any telescope report fails the comparison.
		int settled = rec.wait([&](const recorded &r) {
			if (r.kind != "update" || r.device != "Mount Agent")
				return false;
			if (r.name == "MOUNT_HORIZONTAL_COORDINATES")
				az = item(r, "AZ");
			return r.name == "DOME_HORIZONTAL_COORDINATES" && r.state == INDIGO_OK_STATE && fabs(remainder(item(r, "AZ") - az, 360)) <= 1.0;
		}, 60000, (size_t)stopped);
		ASSERT_GE(settled, 0) << c.how;
		int first = wait_update("Mount Agent", display, [](const recorded &) { return true; }, (size_t)settled);
		ASSERT_GE(first, 0) << c.how;
		recorded start = rec.at((size_t)first), start_sky = latest("MOUNT_HORIZONTAL_COORDINATES", first);
		// A few minutes of the clock later.
		const double turn = 0.2;   // hours of sidereal time
		int later = wait_update("Mount Agent", display, [&](const recorded &r) {
			// Waits until either the RA or the hour angle has moved by the turn, so a hour angle
			// that does move still ends the wait and fails below.
			return fabs(remainder(item(r, "RA") - item(start, "RA"), 24)) >= turn || fabs(remainder(item(r, "HA") - item(start, "HA"), 24)) >= turn;
		}, (size_t)first);
		ASSERT_GE(later, 0) << c.how;
		recorded end = rec.at((size_t)later), end_sky = latest("MOUNT_HORIZONTAL_COORDINATES", later);
		EXPECT_GE(remainder(item(end, "RA") - item(start, "RA"), 24), turn) << c.how << ": the RA follows the sidereal time";
		EXPECT_NEAR(remainder(item(end, "HA") - item(start, "HA"), 24), 0, 0.05 * turn) << c.how << ": the hour angle stays";
		EXPECT_NEAR(item(end_sky, "ALT"), item(start_sky, "ALT"), 0.05 * turn * 15) << c.how;
		EXPECT_NEAR(remainder(item(end_sky, "AZ") - item(start_sky, "AZ"), 360), 0, 0.05 * turn * 15) << c.how;
		EXPECT_NEAR(item(latest("MOUNT_EQUATORIAL_COORDINATES", later), "RA"), item(end, "RA"), 0.05 * turn) << c.how << ": the mount's own RA";
		// The dome did not turn.
		EXPECT_EQ(count_between("Mount Agent", "DOME_HORIZONTAL_COORDINATES", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, settled, later), 0)
			<< c.how;
		// The dome's azimuth must be exactly the one it settled at.
		EXPECT_EQ(item(latest("DOME_HORIZONTAL_COORDINATES", later), "AZ"), item(rec.at((size_t)settled), "AZ")) << c.how;
		// Turns the limit off again, so it cannot stop the next case's tracking early.
		indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_PROCESS_FEATURES", "ENABLE_HA_LIMIT", false);
	}
}

// A batch pauses after the transit when the mount (related) is still on the
// west side of the pier: the frame in progress stops, nothing is exposed
// while the mount flips, and switching PAUSE_AFTER_TRANSIT off goes on with
// the frame taken again, every frame of the batch delivered.
TEST_F(ObservatoryTest, BatchPausesAfterTransitAndGoesOnWhenReleased) {
	load_all();
	relate("Imager Agent", "Mount Agent");
	numbers("Imager Agent", "CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	enable_imager_blobs();
	// A target 0.1 h before transit lets some frames finish before the pause.
	double ra = fmod(lst_now() + 0.1, 24), dec = 20, at_ra, at_dec;
	slew(ra, dec, &at_ra, &at_dec);
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_PROCESS_FEATURES", "PAUSE_AFTER_TRANSIT", true);
	const int count = 30;
	size_t mark = rec.size();
	// Thirty 30-second frames, with the pause 0.02 h after transit.
	numbers("Imager Agent", "AGENT_IMAGER_BATCH", { "COUNT", "EXPOSURE", "DELAY", "PAUSE_AFTER_TRANSIT" }, { (double)count, 30, 0, 0.02 });
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_START_PROCESS", "EXPOSURE", true);
	int paused = wait_update("Imager Agent", "AGENT_PAUSE_PROCESS", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE && on(r, "PAUSE_AFTER_TRANSIT"); }, mark, 120000);
	ASSERT_GE(paused, 0);
	// Not before 0.02 h past the transit, and only once the mount has said a
	// flip is required (how long after that is the observatory's clock).
	int shown = wait_update("Mount Agent", "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", [](const recorded &) { return true; }, (size_t)paused);
	ASSERT_GE(shown, 0);
	EXPECT_LE(item(rec.at(shown), "TIME_TO_TRANSIT"), -0.02);
	// Searches from the batch's mark for the first report requiring a flip; it must come before
	// the pause.
	int required = rec.wait([](const recorded &r) { return r.kind == "update" && r.name == "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY" && item(r, "FLIP_REQUIRED") == 1; }, 0, mark);
	EXPECT_GE(required, 0);
	EXPECT_LT(required, paused) << "paused before the mount said a flip is required";
	auto image = [](const recorded &r) { return r.state == INDIGO_OK_STATE; };
	int before = count_between("Imager Agent", "CCD_IMAGE", image, (int)mark, paused);
	EXPECT_GT(before, 0);
	EXPECT_LT(before, count);

	// The test flips the mount, as the sequencer's flipper does, then releases the pause.
	ASSERT_GE(wait_update("Mount Agent", "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", [](const recorded &r) { return item(r, "FLIP_REQUIRED") == 1; }, (size_t)paused), 0);
	size_t flip = rec.size();
	// The SLEW reuses the agent's target from the slew() above, which flips the mount to the east
	// side.
	indigo_change_switch_property_1(nullptr, "Mount Agent", "AGENT_START_PROCESS", "SLEW", true);
	int flipped = wait_update("Mount Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, flip);
	ASSERT_GE(flipped, 0);
	EXPECT_EQ(count_between("Imager Agent", "CCD_IMAGE", image, paused, flipped), 0) << "nothing exposed while paused";
	size_t release = rec.size();
	indigo_change_switch_property_1(nullptr, "Imager Agent", "AGENT_PAUSE_PROCESS", "PAUSE_AFTER_TRANSIT", false);
	int done = wait_update("Imager Agent", "AGENT_START_PROCESS", [](const recorded &r) { return r.state != INDIGO_BUSY_STATE; }, release, 120000);
	ASSERT_GE(done, 0);
	EXPECT_EQ(rec.at(done).state, INDIGO_OK_STATE);
	// Every frame must be delivered, including the one stopped by the pause and taken again.
	EXPECT_EQ(count_between("Imager Agent", "CCD_IMAGE", image, (int)mark, done), count);
	EXPECT_EQ(count_between("Imager Agent", "AGENT_PAUSE_PROCESS", [](const recorded &r) { return r.state == INDIGO_BUSY_STATE; }, (int)release, done), 0)
		<< "no second pause after the flip";
}

// Each direction moves the mount the way the sky goes: east and north raise
// RA and Dec, west and south lower them; releasing stops it.
TEST_F(ObservatoryTest, ManualMotionGoesTheWayOfItsDirection) {
	load_all();
	size_t mark = rec.size();
	// The centering rate moves the mount quickly enough for a 0.02 change to be seen.
	indigo_change_switch_property_1(nullptr, "Mount Agent", "MOUNT_SLEW_RATE", "CENTERING", true);
	ASSERT_GE(wait_update("Mount Agent", "MOUNT_SLEW_RATE", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark), 0);
	struct { const char *property, *direction, *coordinate; double sign; } cases[] = {
		{ "MOUNT_MOTION_RA", "WEST", "RA", -1 }, { "MOUNT_MOTION_RA", "EAST", "RA", 1 },
		{ "MOUNT_MOTION_DEC", "NORTH", "DEC", 1 }, { "MOUNT_MOTION_DEC", "SOUTH", "DEC", -1 },
	};
	for (auto &c : cases) {
		mark = rec.size();
		int at = wait_update("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark);
		ASSERT_GE(at, 0) << c.direction;
		double start = item(rec.at(at), c.coordinate);
		auto moved = [&](const recorded &r) {
			double d = item(r, c.coordinate) - start;
			// RA differences are wrapped with remainder, so crossing 0 h counts as a small move:
			// 23.99 to 0.01 gives +0.02.
			return fabs(!strcmp(c.coordinate, "RA") ? remainder(d, 24) : d);
		};
		mark = rec.size();
		indigo_change_switch_property_1(nullptr, "Mount Agent", c.property, c.direction, true);
		int away = wait_update("Mount Agent", "MOUNT_EQUATORIAL_COORDINATES", [&](const recorded &r) { return moved(r) > 0.02; }, mark);
		// Released before the assertion, so a failed wait still stops the motion.
		indigo_change_switch_property_1(nullptr, "Mount Agent", c.property, c.direction, false);
		ASSERT_GE(away, 0) << c.direction;
		double d = item(rec.at(away), c.coordinate) - start;
		if (!strcmp(c.coordinate, "RA"))
			d = remainder(d, 24);
		EXPECT_GT(d * c.sign, 0) << c.direction << " moved " << c.coordinate << " by " << d;
		EXPECT_GE(wait_update("Mount Agent", c.property, [](const recorded &r) { return r.state == INDIGO_OK_STATE; }, mark), 0) << c.direction;
	}
}

// The sequencer library on the observatory's Scripting Agent reads the
// mount's hour angle and site: a break at an hour angle the target has passed
// names the mount's HA, and the altitude of the target is the mount's.
TEST_F(ObservatoryTest, SequencerReadsTheMountsHourAngleAndSite) {
	load_all();
	load("indigo_agent_scripting", "Scripting Agent", "SEQUENCE_STATE");
	double ra = fmod(lst_now() + 0.5, 24), dec = 20, at_ra, at_dec;
	slew(ra, dec, &at_ra, &at_dec);
	size_t mark = rec.size();
	int shown = wait_update("Mount Agent", "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", [](const recorded &) { return true; }, mark);
	ASSERT_GE(shown, 0);
	// A limit 0.2 h below the current hour angle, so the break fires at once.
	double limit = item(rec.at(shown), "HA") - 0.2;
	std::string library = zel_test::read_text_file(zel_test::source_dir() + "/resources/scripts/Sequencer.js");
	ASSERT_FALSE(library.empty());
	// The library script runs first, so the sequence script below can use Sequence.
	indigo_change_text_property_1_raw(nullptr, "Scripting Agent", "AGENT_SCRIPTING_RUN_SCRIPT", "SCRIPT", library.c_str());
	char text[512];
	snprintf(text, sizeof(text), "var s = new Sequence('site'); s.break_at_ha(%.6f); s.resume_point(); s.wait_until_target_altitude_above(-80, %.6f, %.6f); s.start();",
		limit, ra, dec);
	indigo_change_text_property_1_raw(nullptr, "Scripting Agent", "AGENT_SCRIPTING_RUN_SCRIPT", "SCRIPT", text);
	auto message = [&](const char *begins) {
		// rfind at position 0 tests that the message begins with the given text.
		return rec.wait([&](const recorded &r) { return r.kind == "message" && r.message.rfind(begins, 0) == 0; }, 60000, mark);
	};
	int broke = message("Break executed: HA ");
	ASSERT_GE(broke, 0);
	double ha = atof(rec.at(broke).message.c_str() + strlen("Break executed: HA "));
	bool seen = false;
	// Scans back from the last display report before the break, as far as the mark, for an hour
	// angle within 0.0006 h, about 2 seconds of time.
	for (int i = last_before("Mount Agent", "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY", broke); i >= (int)mark && !seen; i--) {
		recorded r = rec.at((size_t)i);
		seen = r.name == "AGENT_MOUNT_DISPLAY_COORDINATES_PROPERTY" && fabs(item(r, "HA") - ha) < 0.0006;
	}
	EXPECT_TRUE(seen) << "HA " << ha << " is no HA the mount reported";
	int above = message("Target altitude ");
	ASSERT_GE(above, 0);
	double altitude = atof(rec.at(above).message.c_str() + strlen("Target altitude "));
	int horizontal = last_before("Mount Agent", "MOUNT_HORIZONTAL_COORDINATES", above);
	ASSERT_GE(horizontal, 0);
	// The reported altitude must be within 0.5 deg of the mount's last horizontal report.
	EXPECT_NEAR(altitude, item(rec.at(horizontal), "ALT"), 0.5) << rec.at(above).message;
	EXPECT_NE(rec.at(above).message.find("is already above -80"), std::string::npos) << rec.at(above).message;
}

class ObservatoryGuidingDitherTest : public ObservatoryTest {
protected:
	ObservatoryGuidingDitherTest() { drift = "0.05,0.02"; }
};

TEST_F(ObservatoryGuidingDitherTest, BatchDithersTheRelatedGuiderBetweenFrames) {
	load_all();
	double ra, dec;
	slew(target_ra, target_dec, &ra, &dec);
	numbers("Imager Agent", "CCD_BIN", { "HORIZONTAL", "VERTICAL" }, { 4, 4 });
	const char *guider[] = { "Guider Agent" };
	// This local array hides the on() helper inside this test.
	bool on[] = { true };
	indigo_change_switch_property(nullptr, "Imager Agent", "FILTER_RELATED_AGENT_LIST", 1, guider, on);
	// Guider exposures of 1 s and a dither amount of up to 5.
	numbers("Guider Agent", "AGENT_GUIDER_SETTINGS", { "EXPOSURE", "DITHERING_MAX_AMOUNT" }, { 1, 5 });
	size_t mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Guider Agent", "AGENT_START_PROCESS", "GUIDING", true);
	ASSERT_GE(wait_update("Guider Agent", "AGENT_GUIDER_STATS", [](const recorded &r) { return item(r, "FRAME") >= 3; }, mark), 0);
	enable_imager_blobs();
	mark = rec.size();
	std::vector<std::string> frames = batch(2, 5, 0);
	EXPECT_EQ(frames.size(), 2u);
	// Only 1 s is allowed, since the dither must already have started by the time the batch's
	// frames are in.
	int dithering = wait_update("Guider Agent", "AGENT_GUIDER_STATS", [](const recorded &r) { return item(r, "DITHERING") == 1; }, mark, 1000);
	EXPECT_GE(dithering, 0);
	// std::max keeps the mark non-negative when the previous wait failed.
	EXPECT_GE(wait_update("Guider Agent", "AGENT_GUIDER_STATS", [](const recorded &r) { return item(r, "DITHERING") == 0; }, (size_t)std::max(dithering, 0)), 0);
	indigo_change_switch_property_1(nullptr, "Guider Agent", "AGENT_ABORT_PROCESS", "ABORT", true);
}

class ObservatoryConfigTest : public ObservatoryTest {
protected:
	// The agent's name becomes the device name that every call in these tests uses.
	ObservatoryConfigTest() { extra = { "--config-agent-name", "Configuration agent" }; }
};

TEST_F(ObservatoryConfigTest, ConfigurationAgentSavesLoadsAndRemoves) {
	load("indigo_agent_config", "Configuration agent", "AGENT_CONFIG_LAST_CONFIG");
	size_t mark = rec.size();
	indigo_change_text_property_1_raw(nullptr, "Configuration agent", "AGENT_CONFIG_SAVE", "NAME", "Night");
	int listed = rec.wait([](const recorded &r) {
		// Saving redefines the load list with the new profile's item.
		return r.kind == "define" && r.name == "AGENT_CONFIG_LOAD" && std::count(r.values.begin(), r.values.end(), "Night=On");
	}, 20000, mark);
	EXPECT_GE(listed, 0);
	EXPECT_GE(wait_update("Configuration agent", "AGENT_CONFIG_LAST_CONFIG", [](const recorded &r) { return r.values[0] == "NAME=Night"; }, mark), 0);
	mark = rec.size();
	indigo_change_text_property_1_raw(nullptr, "Configuration agent", "AGENT_CONFIG_REMOVE", "NAME", "Night");
	EXPECT_GE(rec.wait([](const recorded &r) {
		// After removal the profile must be gone from the list, neither on nor off.
		return r.kind == "define" && r.name == "AGENT_CONFIG_LOAD" && !std::count(r.values.begin(), r.values.end(), "Night=On") && !std::count(r.values.begin(), r.values.end(), "Night=Off");
	}, 20000, mark), 0);
	mark = rec.size();
	// A name that leads outside the profile store must be refused with an alert.
	indigo_change_text_property_1_raw(nullptr, "Configuration agent", "AGENT_CONFIG_SAVE", "NAME", "../escape");
	EXPECT_GE(wait_update("Configuration agent", "AGENT_CONFIG_SAVE", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, mark), 0);
}

// A profile brings back its drivers and, saved with device profiles, its
// values; with the unload option the drivers it does not name go. An unknown
// name loads nothing.
TEST_F(ObservatoryConfigTest, ProfilesRestoreDriversAndValues) {
	load("indigo_agent_config", "Configuration agent", "AGENT_CONFIG_LAST_CONFIG");
	load("indigo_agent_imager", "Imager Agent", "FILTER_RELATED_AGENT_LIST");
	size_t mark = rec.size();
	// An exposure value that differs from the start, so its return after reload shows the profile
	// restored it.
	indigo_change_number_property_1(nullptr, "Imager Agent", "AGENT_IMAGER_BATCH", "EXPOSURE", 5);
	ASSERT_GE(wait_update("Imager Agent", "AGENT_IMAGER_BATCH", [](const recorded &r) { return item(r, "EXPOSURE") == 5; }, mark), 0);
	mark = rec.size();
	indigo_change_text_property_1_raw(nullptr, "Configuration agent", "AGENT_CONFIG_SAVE", "NAME", "Imaging");
	ASSERT_GE(wait_update("Configuration agent", "AGENT_CONFIG_LAST_CONFIG", [](const recorded &r) { return r.values[0] == "NAME=Imaging"; }, mark), 0);

	// "Default" is the start (no drivers here): with unload on, the imager goes.
	mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Configuration agent", "AGENT_CONFIG_SETUP", "UNLOAD_UNUSED_DRIVERS", true);
	indigo_change_switch_property_1(nullptr, "Configuration agent", "AGENT_CONFIG_LOAD", "Default", true);
	EXPECT_GE(rec.wait([](const recorded &r) { return r.kind == "delete" && r.device == "Imager Agent"; }, 20000, mark), 0);
	EXPECT_GE(wait_update("Configuration agent", "AGENT_CONFIG_LAST_CONFIG", [](const recorded &r) { return r.values[0] == "NAME=Default"; }, mark), 0);

	// The saved profile loads the imager again with the saved exposure.
	mark = rec.size();
	indigo_change_switch_property_1(nullptr, "Configuration agent", "AGENT_CONFIG_LOAD", "Imaging", true);
	// The profile brings the imager back, with its saved batch exposure.
	EXPECT_GE(rec.wait_kind("define", "Imager Agent", "AGENT_IMAGER_BATCH", 20000, mark), 0);
	EXPECT_GE(wait_update("Imager Agent", "AGENT_IMAGER_BATCH", [](const recorded &r) { return item(r, "EXPOSURE") == 5; }, mark), 0);

	mark = rec.size();
	// A profile name that does not exist puts the load property in alert.
	indigo_change_switch_property_1(nullptr, "Configuration agent", "AGENT_CONFIG_LOAD", "Nope", true);
	EXPECT_GE(wait_update("Configuration agent", "AGENT_CONFIG_LOAD", [](const recorded &r) { return r.state == INDIGO_ALERT_STATE; }, mark), 0);
}

} // namespace
