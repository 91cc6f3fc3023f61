// The zel_platesolver program: "-I -s 1 FILE" under offscreen Qt ignores -I,
// saves the view next to FILE, exits 0 and keeps its own settings record.
#include "engine_test_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace engine_test;

TEST(PlateSolverProgram, SavesTheViewAndKeepsItsOwnRecord) {
	ScratchDir dir;
	SolvableField field;
	ASSERT_TRUE(field.make(dir.file("indexes"), dir.file("m42.fits")));
	std::string command = "XDG_CONFIG_HOME='" + dir.file("config") + "' INDIGO_CACHE_BASE='" + dir.path + "' QT_QPA_PLATFORM=offscreen '" ZEL_PLATESOLVER_PROGRAM "' -I -s 1 '" +
		dir.file("m42.fits") + "' > '" + dir.file("program.log") + "' 2>&1";
	int status = system(command.c_str());
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	std::vector<uint8_t> png = read_file(dir.file("m42_view.png"));
	ASSERT_GT(png.size(), 8u);
	EXPECT_EQ(memcmp(png.data(), "\x89PNG", 4), 0);
	EXPECT_EQ(file_size(dir.file("config/zel_platesolver.conf")), 4232);
	EXPECT_FALSE(exists(dir.file("config/zel_viewer.conf")));
	EXPECT_TRUE(exists(dir.file("config/zel_platesolver_solver.conf")));
	EXPECT_TRUE(exists(dir.file("solver")));
}

// Unattended, a file that does not open ends the run at once with status 1
// (a hung run is killed by the safety timeout, whose status fails the test).
TEST(PlateSolverProgram, SaveOptionExitsWithAnErrorWhenTheFileDoesNotOpen) {
	ScratchDir dir;
	FILE *text = fopen(dir.file("notes.png").c_str(), "wb");
	ASSERT_NE(text, nullptr);
	fputs("hello", text);
	fclose(text);
	for (const char *file : { "missing.fits", "notes.png" }) {
		std::string command = "XDG_CONFIG_HOME='" + dir.file("config") + "' INDIGO_CACHE_BASE='" + dir.path + "' QT_QPA_PLATFORM=offscreen timeout -s KILL 100 '" ZEL_PLATESOLVER_PROGRAM "' -s 1 '" +
			dir.file(file) + "' > '" + dir.file("program.log") + "' 2>&1";
		int status = system(command.c_str());
		ASSERT_TRUE(WIFEXITED(status)) << file;
		EXPECT_EQ(WEXITSTATUS(status), 1) << file;
		EXPECT_FALSE(exists(dir.file("notes_view.png")));
	}
}
