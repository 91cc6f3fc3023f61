// The INDIGO client into the window: the client is started, then its signals
// are connected before any server can be connected (saved or discovered), so
// no definition arrives unheard.
#include "imager_window.h"

#include <QCoreApplication>

#include "blob_download.h"
#include "client_logger.h"
#include "imager_client.h"
#include "imager_config.h"

void ImagerWindow::connect_client_signals() {
	IndigoClient *client = IndigoClient::instance();
	client->m_blobs_enabled = conf.blobs_enabled != 0;
	// Image road: the BLOB decision reads the preview mode of the settings.
	client->set_blob_decision([](const property_copy &property, bool defined) { dispatch_blob_property(property, defined, conf.preview_mode); });
	client->start("Zel Imager");

	typedef ImagerWindow W;
	// The message log first: on the GUI thread a property's message is logged,
	// and its copy freed, before the property is handled.
	connect(client, &IndigoClient::property_defined, this, &W::on_message_sent);
	connect(client, &IndigoClient::property_changed, this, &W::on_message_sent);
	connect(client, &IndigoClient::property_deleted, this, &W::on_message_sent);
	connect(client, &IndigoClient::message_received_v2, this, &W::on_message_sent);
	connect(client, &IndigoClient::message_received_v3, this, &W::on_message_received);
	connect(client, &IndigoClient::imager_download_started, this, &W::on_imager_download_started);
	connect(client, &IndigoClient::imager_download_completed, this, &W::on_imager_download_completed);
	// The layer's thread waits until the window has handled the property.
	connect(client, &IndigoClient::property_defined, this, &W::on_property_define, Qt::BlockingQueuedConnection);
	connect(client, &IndigoClient::property_changed, this, &W::on_property_change, Qt::BlockingQueuedConnection);
	connect(client, &IndigoClient::property_deleted, this, &W::on_property_delete, Qt::QueuedConnection);
	connect(client, &IndigoClient::create_preview, this, &W::on_create_preview, Qt::QueuedConnection);
	connect(client, &IndigoClient::remove_preview, this, &W::on_remove_preview, Qt::QueuedConnection);
	connect(Logger::instance(), &Logger::do_log, this, &W::on_window_log);
}

// Shutdown: nothing more reaches the window; what the client already posted
// is handled (a definition's thread waits for it), then the client stops.
void ImagerWindow::stop_client() {
	IndigoClient *client = IndigoClient::instance();
	disconnect(client, nullptr, this, nullptr);
	disconnect(Logger::instance(), nullptr, this, nullptr);
	QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
	client->stop();
}
