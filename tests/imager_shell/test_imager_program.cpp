// zel_imager as a program: Ctrl-C (SIGINT) writes the record and quits
// through the event loop, so the window's destructor stores its size; the
// master token given on the command line never reaches the log.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "imager_config.h"
#include "zel_test_support.h"

// Waits (at most ten minutes, the safety bound) until path holds text.
static bool wait_for_text(const std::string &path, const std::string &text, pid_t pid) {
	// 6000 polls of 100 ms each make the ten-minute bound. The loop stops early with false once
	// waitpid reports the child has exited.
	for (int i = 0; i < 6000; i++) {
		std::vector<uint8_t> bytes = zel_test::read_file(path);
		if (std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos)
			return true;
		int status;
		if (waitpid(pid, &status, WNOHANG) == pid)
			return false;
		usleep(100000);
	}
	return false;
}

TEST(ImagerProgram, InterruptSavesAndQuitsThroughTheEventLoop) {
	zel_test::ScratchDir dir;
	std::string config = dir.path + "/config";
	// The child's XDG_CONFIG_HOME points here, so the program reads and writes the record in this
	// directory.
	ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
	imager_config_t record;
	imager_config_defaults(&record);
	record.indigo_log_level = 3;
	// Width 0 is stored here, so reading back 1200 below shows the window stored its size on
	// quitting.
	record.window_width = 0;
	ASSERT_TRUE(write_imager_config_file((config + "/zel_imager.conf").c_str(), &record));
	std::string log = dir.file("stderr.txt");

	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		setenv("HOME", dir.path.c_str(), 1);
		setenv("XDG_CONFIG_HOME", config.c_str(), 1);
		setenv("QT_QPA_PLATFORM", "offscreen", 1);
		// The token may come only from -T, so the log check below covers the command-line path.
		unsetenv("ZEL_MASTER_TOKEN");
		// The parent polls this file for the ready line and reads it fully after the child exits.
		FILE *err = freopen(log.c_str(), "w", stderr);
		(void)err;
		execl(ZEL_IMAGER_PROGRAM, "zel_imager", "-T", "c0ffee4711", (char *)nullptr);
		// _exit is reached only if execl fails. It skips the exit handlers inherited through the
		// fork.
		_exit(127);
	}
	// SIGINT is sent only once the handler is set, because before that it would kill the program
	// outright. Otherwise SIGKILL keeps the waitpid below from hanging.
	bool ready = wait_for_text(log, "Console interrupt handler set", pid);
	if (ready)
		kill(pid, SIGINT);
	else
		kill(pid, SIGKILL);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	std::vector<uint8_t> text_bytes = zel_test::read_file(log);
	std::string text(text_bytes.begin(), text_bytes.end());
	// The ready check comes after the child has been reaped, so a failure never leaves it running.
	ASSERT_TRUE(ready) << text;
	ASSERT_TRUE(WIFEXITED(status)) << text;
	EXPECT_EQ(WEXITSTATUS(status), 0) << text;
	size_t saved = text.find("Configuration saved. Exiting...");
	size_t destroyed = text.find("CALLED: ~ImagerWindow");
	EXPECT_NE(saved, std::string::npos) << text;
	EXPECT_NE(destroyed, std::string::npos) << text;
	// The save message comes before the destructor's, in line with quitting through the event loop
	// after the record is written.
	EXPECT_LT(saved, destroyed);
	EXPECT_EQ(text.find("c0ffee4711"), std::string::npos) << "the token was logged";

	std::vector<uint8_t> bytes = zel_test::read_file(config + "/zel_imager.conf");
	// The file must be exactly one record long, read back byte for byte.
	ASSERT_EQ(bytes.size(), sizeof(imager_config_t));
	imager_config_t written;
	memcpy(&written, bytes.data(), sizeof(written));
	EXPECT_EQ(written.window_width, 1200);
	EXPECT_EQ(written.indigo_log_level, 3);
}
