// QServiceModel and QIndigoServers: the services file at start and at the
// end, manual entries, and connect and disconnect against the fake server.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "zel_test_support.h"
#include "indigo_test_support.h"
#include "servers_dialog.h"
#include "service_model.h"

namespace {

int argc = 1;
char arg0[] = "test";
char *argv[] = {arg0, nullptr};

class ServiceModelTest : public ::testing::Test {
protected:
	void SetUp() override {
		if (QApplication::instance() == nullptr)
			new QApplication(argc, argv);
		ASSERT_EQ(indigo_start(), INDIGO_OK);
		ASSERT_TRUE(dir.isValid());
		path = (dir.path() + "/zel_imager.services").toUtf8();
	}
	void TearDown() override { indigo_stop(); }
	std::string read_file() { return zel_test::read_text_file(path.constData()); }
	void write_file(const std::string &text) {
		FILE *file = fopen(path.constData(), "w");
		fputs(text.c_str(), file);
		fclose(file);
	}
	QTemporaryDir dir;
	QByteArray path;
};

// Waits for the flag the layer keeps, without a time ceiling of its own.
bool wait_for(const std::function<bool()> &done) {
	for (int i = 0; i < 3000 && !done(); i++) {
		QCoreApplication::processEvents();
		usleep(10000);
	}
	return done();
}

} // namespace

TEST_F(ServiceModelTest, FileLoadKeepsOrderStripsDotAndSavesBack) {
	write_file("  one@host.example.:7000, M, 0\ntwo@other:7001, A, 1\nthree@x:1, M\nfour@y:2, M, 0\n");
	{
		QServiceModel model(path);
		QSignalSpy added(&model, &QServiceModel::serviceAdded);
		model.loadServices();
		ASSERT_EQ(model.rowCount(), 2);
		EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QString("host.example:7000"));
		EXPECT_FALSE(model.data(model.index(5), Qt::DisplayRole).isValid());
		// The manual entry is announced (not connected); the discovered one waits.
		ASSERT_EQ(added.count(), 1);
		EXPECT_EQ(added[0][0].toString(), QString("one"));
		EXPECT_FALSE(added[0][4].toBool());
		EXPECT_FALSE(model.removeManualService("two"));
		EXPECT_FALSE(model.removeManualService("nothing"));
	}
	EXPECT_EQ(read_file(), "one@host.example:7000, M, 0\ntwo@other:7001, A, 1\n");
}

TEST_F(ServiceModelTest, HostileAnnouncementNeverReachesTheFile) {
	{
		QServiceModel model(path);
		model.m_auto_connect = false;
		model.onServiceResolved("good", 2, "10.1.2.3", 7624, false);
		model.onServiceResolved("evil\nx", 2, "10.1.2.4", 7624, false);
		model.onServiceResolved("bad", 2, "fe80::2", 7624, false);
		// The same name from a second host on the same port is a duplicate.
		model.onServiceResolved("good", 3, "10.9.9.9", 7624, false);
		EXPECT_EQ(model.rowCount(), 3);
	}
	EXPECT_EQ(read_file(), "good@10.1.2.3:7624, A, 0\n");
}

TEST_F(ServiceModelTest, LostOnOneInterfaceStaysWhileAnotherAnnounces) {
	QServiceModel model(QByteArray{});
	model.m_auto_connect = false;
	QSignalSpy removed(&model, &QServiceModel::serviceRemoved);
	model.onServiceResolved("scope", 2, "10.1.2.3", 7624, true);
	model.onServiceResolved("scope", 3, "10.1.2.3", 7624, true);
	ASSERT_EQ(model.rowCount(), 1);
	EXPECT_EQ(model.services()[0]->host, QByteArray("localhost"));
	model.onServiceGone("scope", 2);
	EXPECT_EQ(removed.count(), 0);
	model.onServiceGone("scope", 3);
	EXPECT_EQ(removed.count(), 1);
	EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(ServiceModelTest, ConnectAndDisconnectFollowTheServer) {
	fake_server server;
	QServiceModel model(path);
	QIndigoServers dialog;
	QObject::connect(&model, &QServiceModel::serviceAdded, &dialog, &QIndigoServers::onAddService);
	QObject::connect(&model, &QServiceModel::serviceRemoved, &dialog, &QIndigoServers::onRemoveService);
	QObject::connect(&model, &QServiceModel::serviceConnectionChange, &dialog, &QIndigoServers::onConnectionChange);
	QObject::connect(&dialog, &QIndigoServers::requestConnect, &model, &QServiceModel::onRequestConnect);
	QObject::connect(&dialog, &QIndigoServers::requestDisconnect, &model, &QServiceModel::onRequestDisconnect);
	QObject::connect(&dialog, &QIndigoServers::requestAddManualService, &model, &QServiceModel::onRequestAddManualService);
	QObject::connect(&dialog, &QIndigoServers::requestRemoveManualService, &model, &QServiceModel::onRequestRemoveManualService);

	dialog.entry()->setText(QString("obs@127.0.0.1:%1").arg(server.port()));
	dialog.onAddManualService();
	ASSERT_EQ(model.rowCount(), 1);
	ASSERT_EQ(dialog.list()->count(), 1);
	QIndigoService *service = model.services()[0];
	ASSERT_TRUE(wait_for([&] { return service->connected(); }));
	EXPECT_EQ(read_file(), QString("obs@127.0.0.1:%1, M, 1\n").arg(server.port()).toStdString());

	// The timer's report checks the box without a request going back.
	QSignalSpy changes(&model, &QServiceModel::serviceConnectionChange);
	ASSERT_TRUE(changes.wait(10000));
	EXPECT_TRUE(changes[0][1].toBool());
	EXPECT_EQ(dialog.list()->item(0)->checkState(), Qt::Checked);

	// Unchecking disconnects and clears auto-connect.
	dialog.list()->item(0)->setCheckState(Qt::Unchecked);
	EXPECT_EQ(service->server_entry(), nullptr);
	EXPECT_FALSE(service->auto_connect);
	dialog.list()->item(0)->setCheckState(Qt::Checked);
	EXPECT_TRUE(wait_for([&] { return service->connected(); }));

	// Removing the manual service disconnects, removes the item and rewrites the file.
	dialog.list()->setCurrentRow(0);
	QMetaObject::invokeMethod(&dialog, "onRemoveManualService");
	EXPECT_EQ(model.rowCount(), 0);
	EXPECT_EQ(dialog.list()->count(), 0);
	EXPECT_EQ(read_file(), "");
}

TEST_F(ServiceModelTest, DialogRefusesBadEntriesAndDuplicateItems) {
	QIndigoServers dialog;
	int requests = 0;
	QObject::connect(&dialog, &QIndigoServers::requestAddManualService, [&](QIndigoService &) { requests++; });
	dialog.entry()->setText("a:b:c");
	dialog.onAddManualService();
	EXPECT_EQ(requests, 0);
	EXPECT_EQ(dialog.entry()->text(), QString("a:b:c"));
	dialog.onAddService("x", "h", 1, true, false);
	dialog.onAddService("x", "h", 1, true, false);
	EXPECT_EQ(dialog.list()->count(), 1);
	EXPECT_EQ(QIndigoServers::serviceNameOf("  x  @ h:1"), QString("x"));
	EXPECT_EQ(QIndigoServers::serviceNameOf("@h"), QString("@h"));
}

// A discovered host name the name service does not know: the numeric address
// that came with it is connected to, the name stays for display and the file.
TEST_F(ServiceModelTest, DiscoveredServiceConnectsToTheResolvedAddress) {
	fake_server server;
	{
		QServiceModel model(path);
		model.onServiceResolved("scope", 2, "scope-host.invalid", server.port(), false, "127.0.0.1");
		ASSERT_EQ(model.rowCount(), 1);
		QIndigoService *service = model.services()[0];
		EXPECT_EQ(service->host, QByteArray("scope-host.invalid"));
		ASSERT_TRUE(wait_for([&] { return service->connected(); }));
		// Without the address the same name cannot be reached.
		QIndigoService bare("bare", "scope-host.invalid", server.port());
		EXPECT_FALSE(bare.connect());
		bare.disconnect();
	}
	EXPECT_EQ(read_file(), QString("scope@scope-host.invalid:%1, A, 1\n").arg(server.port()).toStdString());
}

namespace {

// An injected browser: announces "zelobs" at start; the test withdraws it.
int announced_port = 0;
bool announce_start() {
	indigo_discovery_post_browse(INDIGO_SERVICE_ADDED, "zelobs", 7);
	return true;
}
void announce_stop() {}
bool announce_resolve(const char *name, uint32_t interface_index, indigo_service_resolver_callback callback) {
	indigo_discovery_post_resolve(callback, name, interface_index, "zelobs-host.invalid", announced_port, "127.0.0.1");
	return true;
}
const indigo_discovery_backend announce_backend = { announce_start, announce_stop, announce_resolve };

} // namespace

// Announced, it appears and is connected (auto-connect is on); withdrawn, it goes.
TEST_F(ServiceModelTest, AnnouncedServiceIsConnectedAndGoesWhenWithdrawn) {
	fake_server server;
	announced_port = server.port();
	indigo_discovery_set_backend(&announce_backend);
	{
		QServiceModel model(QByteArray{});
		QSignalSpy added(&model, &QServiceModel::serviceAdded);
		QSignalSpy removed(&model, &QServiceModel::serviceRemoved);
		ASSERT_TRUE(wait_for([&] { return model.rowCount() == 1; }));
		QIndigoService *service = model.services()[0];
		EXPECT_EQ(service->name, QByteArray("zelobs"));
		// Its address is this machine's loopback: the local-host rule applies.
		EXPECT_EQ(service->host, QByteArray("localhost"));
		ASSERT_TRUE(wait_for([&] { return service->connected(); }));
		ASSERT_EQ(added.count(), 1);
		EXPECT_TRUE(added[0][3].toBool());
		indigo_discovery_post_browse(INDIGO_SERVICE_REMOVED, "zelobs", 7);
		ASSERT_TRUE(wait_for([&] { return removed.count() == 1; }));
		EXPECT_EQ(removed[0][0].toString(), QString("zelobs"));
		EXPECT_EQ(service->server_entry(), nullptr);
	}
	indigo_discovery_set_backend(nullptr);
}
