// INDIGO client layer against a real peer that nobody here wrote: Debian's
// indiserver with the CCD simulator, inside a private network namespace in
// which only loopback is up.
#include "indigo_test_support.h"
#include "image_dispatch.h"

#include <gtest/gtest.h>

#include <memory>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool loopback_up() {
	int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (s < 0)
		return false;
	struct ifreq request = {};
	strcpy(request.ifr_name, "lo");
	bool ok = ioctl(s, SIOCGIFFLAGS, &request) == 0;
	request.ifr_flags |= IFF_UP;
	ok = ok && ioctl(s, SIOCSIFFLAGS, &request) == 0;
	close(s);
	return ok;
}

TEST(IndiPeer, SimulatorCcdExposesAndSendsAFitsBlob) {
	if (access("/usr/bin/indiserver", X_OK) != 0 || access("/usr/bin/indi_simulator_ccd", X_OK) != 0)
		GTEST_SKIP() << "indiserver or indi_simulator_ccd not installed (package indi-bin)";
	// This test process moves into its own network namespace: indiserver
	// listens on every interface, and here there is only loopback.
	if (unshare(CLONE_NEWNET) != 0)
		GTEST_SKIP() << "unshare(CLONE_NEWNET) not permitted here (" << strerror(errno) << "), real-peer test skipped";
	ASSERT_TRUE(loopback_up());
	pid_t pid = fork();
	if (pid == 0) {
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 1);
		dup2(null, 2);
		execl("/usr/bin/indiserver", "indiserver", "-p", "7624", "indi_simulator_ccd", (char *)nullptr);
		_exit(127);
	}
	ASSERT_GT(pid, 0);

	indigo_client_set_timing(200, 2000, 1000);
	indigo_use_host_suffix = false;
	recording_client rec;
	indigo_start();
	indigo_attach_client(&rec.client);
	bool status = false;
	indigo_server_entry *entry = nullptr;
	// indiserver takes a moment to listen; the layer retries.
	ASSERT_EQ(indigo_connect_server("indi", "127.0.0.1", 7624, &entry, &status), INDIGO_OK);
	const char *ccd = "CCD Simulator";
	int c = rec.wait_kind("define", ccd, "CONNECTION", 20000);
	ASSERT_GE(c, 0) << "no properties from indiserver";
	EXPECT_EQ(__atomic_load_n(&entry->protocol_adapter, __ATOMIC_SEQ_CST)->version, INDIGO_VERSION_LEGACY);
	indigo_change_switch_property_1(nullptr, ccd, "CONNECTION", "CONNECT", true);
	int b = rec.wait_kind("define", ccd, "CCD1", 20000);
	ASSERT_GE(b, 0) << "the CCD did not connect";
	ASSERT_GE(rec.wait_kind("define", ccd, "CCD_EXPOSURE", 20000), 0);
	indigo_property *blob = (indigo_property *)rec.at(b).address;
	// URL mode is a 2.0 feature: an INDI server gets "Also" and sends the data inline.
	EXPECT_EQ(indigo_enable_blob(&rec.client, blob, INDIGO_ENABLE_BLOB_URL), INDIGO_OK);
	size_t mark = rec.size();
	indigo_change_number_property_1(nullptr, ccd, "CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 1.0);
	int u = rec.wait([&](const recorded &r) { return r.kind == "update" && r.device == ccd && r.name == "CCD1" && r.state == INDIGO_OK_STATE; }, 30000, mark);
	ASSERT_GE(u, 0) << "no image arrived";
	{
		recorded image = rec.at(u);
		const std::string &data = image.blob_data[0];
		ASSERT_GE(data.size(), 2880u);
		EXPECT_EQ(data.compare(0, 9, "SIMPLE  ="), 0);
		EXPECT_EQ(data.size() % 2880, 0u);
		EXPECT_EQ(image.items[0].blob.size, (long)data.size());
		EXPECT_STREQ(image.items[0].blob.format, ".fits");
		// Our own FITS reader opens what the simulator sent.
		std::unique_ptr<preview_image> preview(create_file_preview((const uint8_t *)data.data(), data.size(), ".fits", make_stretch_config(2, 0, PIX_FMT_AUTO)));
		ASSERT_TRUE(preview);
		EXPECT_GT(preview->m_width, 0);
		EXPECT_GT(preview->m_height, 0);
		EXPECT_NE(preview->m_pix_format, 0u);
	}
	indigo_stop();
	kill(pid, SIGTERM);
	int wstatus;
	for (int i = 0; i < 50 && waitpid(pid, &wstatus, WNOHANG) == 0; i++)
		usleep(20000);
	if (waitpid(pid, &wstatus, WNOHANG) == 0) {
		kill(pid, SIGKILL);
		waitpid(pid, &wstatus, 0);
	}
}

} // namespace
