// SolverEngine: its index folder and list, downloads one after the other,
// failures and aborts, solving and downloading excluding each other, the kept
// index unmapped before its file goes, and a prompt destructor.
#include "engine_test_util.h"
#include "indigo_solver_download.h"
#include "solver_engine.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <chrono>
#include <math.h>
#include <gtest/gtest.h>
#include <memory>

using namespace engine_test;

namespace {

QCoreApplication *application() {
	static int argc = 1;
	static char name[] = "test_engine";
	static char *argv[] = { name, nullptr };
	static QCoreApplication *app = new QCoreApplication(argc, argv);
	return app;
}

// Waits until the spy has count signals or the (safety) time is up.
bool wait_for(QSignalSpy &spy, int count, int ms = 120000) {
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
	// Signals caught before the call count too, so a signal that came early ends the loop at once.
	while (spy.count() < count && std::chrono::steady_clock::now() < end)
		spy.wait(50);
	// The result rests on the count, not the clock, so a signal that lands in the last slice still
	// counts as a success.
	return spy.count() >= count;
}

// Collects the first argument of each caught signal as text; the tests use it on message_received,
// whose first argument is the message.
QStringList messages(const QSignalSpy &spy) {
	QStringList list;
	for (const QList<QVariant> &arguments : spy)
		list << arguments.at(0).toString();
	return list;
}

// An index cache folder, a served folder with the 1° and 2° indexes, and the
// environment pointing at both.
struct EngineFixture : ::testing::Test {
	// cache receives what the engine writes, and served holds the index files the test server
	// hands out.
	ScratchDir cache, served;
	std::string folder;
	void SetUp() override {
		application();
		// Keeps requests to the local index server from going through any proxy set in the
		// environment.
		setenv("no_proxy", "127.0.0.1", 1);
		// The engine's folder becomes cache/solver, which is what folder holds after the next
		// steps.
		setenv("INDIGO_CACHE_BASE", cache.path.c_str(), 1);
		// Each test starts with no index address; serve sets one when a test needs the server.
		unsetenv(INDIGO_SOLVER_INDEX_URL_VARIABLE);
		folder = cache.file("solver");
		// Small indexes with the served file names, so downloads stay short.
		ASSERT_TRUE(write_small_index(served.file("index-01deg-tyc2.isix"), 1.0f));
		ASSERT_TRUE(write_small_index(served.file("index-02deg-tyc2.isix"), 2.0f));
	}
	// mode picks the server's behaviour, such as "ok", "missing", "stall" or "silent" as the tests
	// use it.
	void serve(const IndexServer &server, const std::string &mode) {
		setenv(INDIGO_SOLVER_INDEX_URL_VARIABLE, server.url(mode).c_str(), 1);
	}
	std::string installed(const char *name) { return folder + "/" + name; }
};

const char *ONE_DEGREE = "INDEX_01DEG_TYC2";
const char *TWO_DEGREES = "INDEX_02DEG_TYC2";

// Hints of a J2000 solve at full resolution.
SolverHints j2000_hints() {
	// Zero-initialised so that every hint not set here is 0.
	SolverHints hints = {};
	hints.epoch = 2000;
	hints.downsample = 1;
	return hints;
}

// Starts solving the field's FITS file.
bool solve_field(SolverEngine &engine, const SolvableField &field, const SolverHints &hints) {
	// Hands over the FITS bytes with their extension; the result says whether a solve started, not
	// whether it solved.
	return engine.solve(field.fits.data(), field.fits.size(), ".fits", hints);
}

// Whether solve n (from 0) reported a solution; its message when it did not.
testing::AssertionResult solved(const QSignalSpy &finished, int n) {
	// solve_finished carries success at 0, the solution at 1 and the message at 2.
	if (finished.at(n).at(0).toBool())
		return testing::AssertionSuccess();
	return testing::AssertionFailure() << finished.at(n).at(2).toString().toStdString();
}

// Returns null when the id is not listed; the tests dereference the result without a check because
// each id they pass is in the list.
const SolverIndex *index_of(const SolverEngine &engine, const char *id) {
	for (const SolverIndex &index : engine.indexes())
		if (index.id == id)
			return &index;
	return nullptr;
}

}

TEST_F(EngineFixture, FolderListAndLeftovers) {
	// The folder is made before the engine exists so that leftovers can be planted in it.
	mkdir(folder.c_str(), 0755);
	// A .part file is what an interrupted download leaves; building the engine must remove it.
	write_text(installed("index-02deg-tyc2.isix.part"), "partial");
	// Installed before construction, so the engine finds it: it is then installed and wanted, but
	// not used.
	ASSERT_TRUE(write_small_index(installed("index-05deg-tyc2.isix"), 5.0f));
	SolverEngine engine;
	EXPECT_EQ(engine.folder(), QString::fromStdString(folder));
	EXPECT_FALSE(exists(installed("index-02deg-tyc2.isix.part")));
	const char *ids[] = { "INDEX_00_2DEG_GAIA", "INDEX_00_5DEG_GAIA", ONE_DEGREE, TWO_DEGREES, "INDEX_05DEG_TYC2", "INDEX_10DEG_TYC2", "INDEX_20DEG_TYC2" };
	ASSERT_EQ(engine.indexes().size(), 7);
	for (int i = 0; i < 7; i++) {
		const SolverIndex &index = engine.indexes()[i];
		EXPECT_EQ(index.id, ids[i]);
		// Only position 4, the 5° Tycho-2 index, is installed and wanted.
		EXPECT_EQ(index.installed, i == 4) << ids[i];
		EXPECT_EQ(index.wanted, i == 4) << ids[i];
		EXPECT_FALSE(index.used) << ids[i];
	}
	EXPECT_EQ(engine.indexes()[0].label_with_size, QString::fromUtf8("0.2° Gaia DR3 (FOV 0.2° - 0.45°, 1216 MB)"));
	EXPECT_EQ(engine.indexes()[4].label, QString::fromUtf8("5° Tycho-2 (FOV 4.5° - 10°)"));
	// An installed index is not usable until it is also marked used.
	EXPECT_FALSE(engine.has_usable_index());
	engine.set_index_used("INDEX_05DEG_TYC2", true);
	EXPECT_TRUE(engine.has_usable_index());

	ScratchDir home;
	// With HOME on a scratch folder, the fallback path can be checked without touching the real
	// home.
	setenv("HOME", home.path.c_str(), 1);
	// An empty INDIGO_CACHE_BASE and an unset one must both fall back to HOME/.indigo/solver, and
	// the folder must be created.
	for (bool empty : { true, false }) {
		if (empty)
			setenv("INDIGO_CACHE_BASE", "", 1);
		else
			unsetenv("INDIGO_CACHE_BASE");
		SolverEngine at_home;
		EXPECT_EQ(at_home.folder(), QString::fromStdString(home.path + "/.indigo/solver")) << empty;
		EXPECT_TRUE(exists(home.path + "/.indigo/solver")) << empty;
	}
}

TEST_F(EngineFixture, WantedIndexesDownloadOneAfterTheOther) {
	IndexServer server(served.path);
	ASSERT_GT(server.port, 0);
	serve(server, "ok");
	SolverEngine engine;
	QSignalSpy said(&engine, &SolverEngine::message_received);
	engine.set_index_wanted(ONE_DEGREE, true);
	// The download starts inside set_index_wanted, so the name and the total can be read straight
	// away.
	EXPECT_TRUE(engine.is_downloading());
	EXPECT_EQ(engine.download_name(), "index-01deg-tyc2.isix");
	EXPECT_EQ(engine.download_total_mb(), 538);
	// Asked for while the first download runs, the second waits; the messages show it starts only
	// after the first "Done".
	engine.set_index_wanted(TWO_DEGREES, true);
	auto finished = [&]() { return messages(said).count("Done") == 2; };
	// Up to 2400 × 50 ms, that is 120 s.
	for (int i = 0; i < 2400 && !finished(); i++)
		said.wait(50);
	EXPECT_EQ(messages(said), QStringList({ "Downloading index-01deg-tyc2.isix...", "Done", "Downloading index-02deg-tyc2.isix...", "Done" }));
	EXPECT_FALSE(engine.is_downloading());
	EXPECT_FALSE(engine.last_change_failed());
	for (const char *id : { ONE_DEGREE, TWO_DEGREES }) {
		const SolverIndex *index = index_of(engine, id);
		// A finished download leaves the index installed, wanted and used.
		EXPECT_TRUE(index->installed && index->used && index->wanted) << id;
	}
	EXPECT_EQ(read_file(installed("index-02deg-tyc2.isix")), read_file(served.file("index-02deg-tyc2.isix")));
}

TEST_F(EngineFixture, FailuresAndAbortsClearWanted) {
	IndexServer server(served.path);
	ASSERT_GT(server.port, 0);
	// The cases are a server that reports the file as missing, a stalled transfer aborted by hand,
	// and no index address at all; %1 stands for the served address.
	struct { const char *mode; bool abort; const char *message; } cases[] = {
		{ "missing", false, "Index download failed, %1/index-01deg-tyc2.isix: 'the download failed'" },
		{ "stall", true, "Index download aborted" },
		{ nullptr, false, "Index download failed, index-01deg-tyc2.isix: 'the address of the index files is unknown, set ZEL_SOLVER_INDEX_URL'" },
	};
	for (auto &c : cases) {
		if (c.mode)
			serve(server, c.mode);
		else
			unsetenv(INDIGO_SOLVER_INDEX_URL_VARIABLE);
		SolverEngine engine;
		QSignalSpy changed(&engine, &SolverEngine::indexes_changed);
		QSignalSpy said(&engine, &SolverEngine::message_received);
		engine.set_index_wanted(ONE_DEGREE, true);
		if (c.abort) {
			// Waits up to 6000 × 20 ms for the .part file to hold bytes, so the abort hits a
			// transfer that is under way.
			for (int i = 0; i < 6000 && file_size(installed("index-01deg-tyc2.isix.part")) <= 0; i++)
				said.wait(20);
			engine.abort();
		}
		// The start message comes first, so the outcome is the second message.
		ASSERT_TRUE(wait_for(said, 2)) << c.message;
		QString expected = QString(c.message).replace("%1", c.mode ? server.url(c.mode).c_str() : "");
		EXPECT_EQ(messages(said).last(), expected);
		const SolverIndex *index = index_of(engine, ONE_DEGREE);
		// Failure and abort both clear wanted, and nothing is installed.
		EXPECT_FALSE(index->wanted || index->installed) << c.message;
		EXPECT_TRUE(engine.last_change_failed()) << c.message;
		EXPECT_FALSE(engine.is_downloading()) << c.message;
		EXPECT_FALSE(exists(installed("index-01deg-tyc2.isix.part"))) << c.message;
		EXPECT_GE(changed.count(), 2) << c.message;
	}
}

// A download that hangs (headers, then silence) does not hold up the engine's
// destruction, and leaves no partial file. The server and the stall limit
// would hold the transfer for ten minutes: only the abort ends it sooner.
TEST_F(EngineFixture, DestructorReturnsPromptlyDuringAStalledDownload) {
	IndexServer server(served.path);
	ASSERT_GT(server.port, 0);
	serve(server, "silent");
	// 600 s is the ten-minute stall limit.
	indigo_solver_set_download_timeouts(30, 600);
	auto engine = std::make_unique<SolverEngine>();
	engine->set_index_wanted(ONE_DEGREE, true);
	ASSERT_TRUE(engine->is_downloading());
	// The .part file appears once the transfer has begun, so the destructor below runs during a
	// live download.
	for (int i = 0; i < 6000 && !exists(installed("index-01deg-tyc2.isix.part")); i++)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
	auto start = std::chrono::steady_clock::now();
	// reset runs the destructor, which is what the timer measures.
	engine.reset();
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	// The timeouts are set back before the checks, so a failed check cannot leave them for later
	// tests.
	indigo_solver_set_download_timeouts(0, 0);
	// 300 s is half the 600 s stall limit, so only an abort can finish within it.
	EXPECT_LT(seconds, 300.0);
	EXPECT_FALSE(exists(installed("index-01deg-tyc2.isix.part")));
	EXPECT_FALSE(exists(installed("index-01deg-tyc2.isix")));
}

TEST_F(EngineFixture, FailedRemovalKeepsTheIndexWanted) {
	mkdir(folder.c_str(), 0755);
	// The removal then fails, and the OS reports "Is a directory".
	mkdir(installed("index-10deg-tyc2.isix").c_str(), 0755);       // a folder cannot be unlinked
	write_text(installed("index-10deg-tyc2.isix/x"), "x");
	SolverEngine engine;
	QSignalSpy said(&engine, &SolverEngine::message_received);
	// Unwanting an installed index removes its file; when that fails, the index stays wanted and
	// the error text is sent as a message.
	engine.set_index_wanted("INDEX_10DEG_TYC2", false);
	EXPECT_TRUE(index_of(engine, "INDEX_10DEG_TYC2")->wanted);
	EXPECT_TRUE(engine.last_change_failed());
	EXPECT_EQ(messages(said), QStringList({ "Is a directory" }));
	// A later change that succeeds clears the failure flag.
	engine.set_index_wanted(TWO_DEGREES, false);
	EXPECT_FALSE(engine.last_change_failed());
}

TEST_F(EngineFixture, SolvingAndDownloadingExcludeEachOther) {
	SolvableField field;
	// Puts the 1° index into folder and writes the field's FITS image.
	ASSERT_TRUE(field.make(folder, cache.file("field.fits")));
	IndexServer server(served.path);
	ASSERT_GT(server.port, 0);
	// "stall" keeps the 2° download running for the checks that follow.
	serve(server, "stall");
	SolverEngine engine;
	engine.set_index_used(ONE_DEGREE, true);
	const SolverHints hints = j2000_hints();
	engine.set_index_wanted(TWO_DEGREES, true);
	ASSERT_TRUE(engine.is_downloading());
	// A solve is refused while a download runs.
	EXPECT_FALSE(solve_field(engine, field, hints));
	EXPECT_FALSE(engine.is_solving());
	// The spy is made after the download starts, so the first message it catches is the abort's.
	QSignalSpy said(&engine, &SolverEngine::message_received);
	engine.abort();
	ASSERT_TRUE(wait_for(said, 1));
	EXPECT_EQ(messages(said).last(), "Index download aborted");

	QSignalSpy finished(&engine, &SolverEngine::solve_finished);
	ASSERT_TRUE(solve_field(engine, field, hints));
	// A second solve is refused while the first runs.
	EXPECT_FALSE(solve_field(engine, field, hints));
	// Asking for an index during a solve starts no download and leaves the index unwanted.
	engine.set_index_wanted(TWO_DEGREES, true);
	EXPECT_FALSE(engine.is_downloading());
	EXPECT_FALSE(index_of(engine, TWO_DEGREES)->wanted);
	ASSERT_TRUE(wait_for(finished, 1, 60000));
	EXPECT_TRUE(solved(finished, 0));
	EXPECT_FALSE(engine.is_solving());
}

// The solve keeps its index mapped; clearing the index unmaps it before the
// file is removed, and the next solve maps anew.
TEST_F(EngineFixture, KeptIndexIsReleasedBeforeItsFileGoes) {
	SolvableField field;
	ASSERT_TRUE(field.make(folder, cache.file("field.fits")));
	SolverEngine engine;
	engine.set_index_used(ONE_DEGREE, true);
	const SolverHints hints = j2000_hints();
	QSignalSpy finished(&engine, &SolverEngine::solve_finished);
	ASSERT_TRUE(solve_field(engine, field, hints));
	ASSERT_TRUE(wait_for(finished, 1, 60000));
	ASSERT_TRUE(solved(finished, 0));
	SolverSolution solution = finished.at(0).at(1).value<SolverSolution>();
	// j2000_ra is in hours, so ×15 gives degrees; scale is in degrees per pixel, so ×3600 gives
	// arcseconds per pixel.
	EXPECT_NEAR(solution.j2000_ra * 15, 150.3, 0.01);
	EXPECT_NEAR(solution.j2000_dec, 40.2, 0.01);
	EXPECT_NEAR(solution.scale * 3600, 5.4, 0.01);
	EXPECT_TRUE(finished.at(0).at(2).toString().startsWith("Solved: "));
	const std::string path = installed("index-01deg-tyc2.isix");
	// After a solve the engine keeps the index mapped.
	EXPECT_STREQ(engine.loaded_index().path, path.c_str());
	EXPECT_NE(engine.loaded_index().catalog.map_base, nullptr);

	// Unwanting the index unmaps it before its file is deleted.
	engine.set_index_wanted(ONE_DEGREE, false);
	EXPECT_STREQ(engine.loaded_index().path, "");
	EXPECT_EQ(engine.loaded_index().catalog.map_base, nullptr);
	EXPECT_FALSE(exists(path));
	EXPECT_FALSE(engine.has_usable_index());

	// Writes the index back, and refresh_indexes rescans the folder so the engine sees it as
	// installed again.
	ASSERT_TRUE(field.make(folder, cache.file("field.fits")));
	engine.refresh_indexes();
	ASSERT_TRUE(solve_field(engine, field, hints));
	ASSERT_TRUE(wait_for(finished, 2, 60000));
	EXPECT_TRUE(solved(finished, 1));
	// The next solve maps the same file anew.
	EXPECT_STREQ(engine.loaded_index().path, path.c_str());
}

// An index folder whose paths run past 259 bytes: the index is found, solves,
// and is unmapped before its file is removed.
TEST_F(EngineFixture, LongIndexPathsAreNotCut) {
	std::string base = cache.path;
	for (int i = 0; i < 3; i++) {
		// Three levels of 100 characters each push the index path past 300 bytes.
		base += "/" + std::string(100, (char)('a' + i));
		mkdir(base.c_str(), 0755);
	}
	setenv("INDIGO_CACHE_BASE", base.c_str(), 1);
	const std::string long_folder = base + "/solver";
	SolvableField field;
	ASSERT_TRUE(field.make(long_folder, cache.file("field.fits")));
	const std::string path = long_folder + "/index-01deg-tyc2.isix";
	ASSERT_GT(path.size(), 300u);
	SolverEngine engine;
	// The whole path comes back, with no cut at 259 bytes.
	EXPECT_EQ(engine.index_path(1.0f), QString::fromStdString(path));
	ASSERT_TRUE(index_of(engine, ONE_DEGREE)->installed);
	engine.set_index_used(ONE_DEGREE, true);
	const SolverHints hints = j2000_hints();
	QSignalSpy finished(&engine, &SolverEngine::solve_finished);
	ASSERT_TRUE(solve_field(engine, field, hints));
	ASSERT_TRUE(wait_for(finished, 1, 60000));
	ASSERT_TRUE(solved(finished, 0));
	ASSERT_NE(engine.loaded_index().catalog.map_base, nullptr);
	engine.set_index_wanted(ONE_DEGREE, false);
	EXPECT_EQ(engine.loaded_index().catalog.map_base, nullptr);
	EXPECT_FALSE(exists(path));
	EXPECT_FALSE(engine.last_change_failed());
}

// Unreadable RA and Dec texts reach the engine as NaN: the solve ends with a
// message, whatever the radius.
TEST_F(EngineFixture, UnreadablePositionHintsEndCleanly) {
	SolvableField field;
	ASSERT_TRUE(field.make(folder, cache.file("field.fits")));
	SolverEngine engine;
	engine.set_index_used(ONE_DEGREE, true);
	QSignalSpy finished(&engine, &SolverEngine::solve_finished);
	for (double radius : { 0.0, 2.0 }) {
		SolverHints hints = {};
		hints.epoch = 0;
		hints.downsample = 1;
		hints.radius = radius;
		hints.ra = NAN;
		hints.dec = NAN;
		ASSERT_TRUE(solve_field(engine, field, hints));
		// The spy keeps counting across the loop: one finish after radius 0, two after radius 2.
		ASSERT_TRUE(wait_for(finished, radius > 0 ? 2 : 1, 60000));
		EXPECT_FALSE(finished.last().at(2).toString().isEmpty()) << radius;
	}
}
