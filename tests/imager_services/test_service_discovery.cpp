// QServiceModel with a real avahi-daemon (private namespaces, see
// avahi_sandbox.h): a published INDIGO service appears in the model, is
// connected (it is on this machine, so through "localhost"), and goes when
// its publisher withdraws it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "avahi_sandbox.h"
#include "indigo_test_support.h"
#include "service_model.h"
#include "zel_test_support.h"

namespace {

bool run_until(const std::function<bool()> &done) {
	auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (!done() && std::chrono::steady_clock::now() < until) {
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
		usleep(10000);
	}
	return done();
}

} // namespace

TEST(ServiceDiscovery, AvahiServiceAppearsIsConnectedAndGoes) {
	zel_test::AvahiSandbox sandbox;
	std::string why = sandbox.start();
	if (!why.empty())
		GTEST_SKIP() << why << ", discovery test skipped";
	static int argc = 1;
	static char arg0[] = "test";
	static char *argv[] = { arg0, nullptr };
	QCoreApplication app(argc, argv);
	// The server starts inside the namespace: it listens on its loopback.
	fake_server server;
	ASSERT_GT(server.port(), 0);
	ASSERT_EQ(indigo_start(), INDIGO_OK);
	indigo_discovery_set_backend(nullptr);
	{
		QServiceModel model(QByteArray(""));
		model.m_auto_connect = true;
		QSignalSpy removed(&model, &QServiceModel::serviceRemoved);
		pid_t publisher = sandbox.publish("zel discovery", INDIGO_SERVICE_TYPE, server.port());
		ASSERT_GT(publisher, 0) << "avahi-publish-service could not reach the daemon";

		ASSERT_TRUE(run_until([&] { return model.findService("zel discovery") >= 0; })) << "not discovered";
		const QIndigoService *service = model.services()[model.findService("zel discovery")];
		EXPECT_EQ(service->port, server.port());
		EXPECT_TRUE(service->is_auto_service);
		// Only loopback exists here: the local-host rule names it localhost.
		EXPECT_EQ(service->host.toStdString(), "localhost");
		EXPECT_TRUE(run_until([&] { return service->connected(); })) << "not connected";
		EXPECT_FALSE(server.wait_event({ "\"client\"" }, 60000).empty());
		// Not chosen by the user: no master token for it.
		EXPECT_FALSE(service->user_chosen);

		zel_test::AvahiSandbox::end(publisher);
		EXPECT_TRUE(run_until([&] { return removed.count() > 0; })) << "withdrawal not seen";
		EXPECT_EQ(removed.value(0).value(0).toString().toStdString(), "zel discovery");
		EXPECT_TRUE(run_until([&] { return !service->connected(); })) << "still connected";
	}
	indigo_stop();
}
