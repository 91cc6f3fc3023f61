// The servers dialog.
#include "servers_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "indigo_base.h"
#include "service_model.h"
#include "service_text.h"

// Builds the list of services above an entry row, with Remove and Close in the button box. The Add
// button is the default, so Enter in the entry adds the typed service. Checking or unchecking a
// row goes through highlightChecked.
QIndigoServers::QIndigoServers(QWidget *parent) : QDialog(parent) {
	m_servers_list = new QListWidget;
	m_view = new QWidget;
	m_button_box = new QDialogButtonBox;
	m_service_line = new QLineEdit;
	m_service_line->setMinimumWidth(300);
	m_service_line->setToolTip("service formats:\n        service@hostname:port\n        hostname:port\n        hostname\n\nservice can be any user defined name,\nif omitted hostname will be used.");
	m_add_button = new QPushButton(" &Add ");
	m_add_button->setDefault(true);
	m_remove_button = m_button_box->addButton(tr("Remove selected"), QDialogButtonBox::ActionRole);
	m_remove_button->setToolTip("Remove highlighted service.\nOnly manually added services can be removed.");
	m_close_button = m_button_box->addButton(tr("Close"), QDialogButtonBox::ActionRole);
	QWidget *row = new QWidget;

	QVBoxLayout *view_layout = new QVBoxLayout(m_view);
	view_layout->setContentsMargins(0, 0, 0, 0);
	view_layout->addWidget(m_servers_list);
	view_layout->addWidget(row);
	QHBoxLayout *row_layout = new QHBoxLayout(row);
	row_layout->setContentsMargins(0, 0, 0, 0);
	row_layout->addWidget(m_service_line);
	row_layout->addWidget(m_add_button);
	QHBoxLayout *button_layout = new QHBoxLayout;
	button_layout->addWidget(m_button_box);
	QVBoxLayout *layout = new QVBoxLayout(this);
	layout->addWidget(m_view);
	layout->addLayout(button_layout);
	setWindowTitle("Available Services");

	connect(m_servers_list, SIGNAL(itemChanged(QListWidgetItem *)), this, SLOT(highlightChecked(QListWidgetItem *)));
	connect(m_add_button, SIGNAL(clicked()), this, SLOT(onAddManualService()));
	connect(m_remove_button, SIGNAL(clicked()), this, SLOT(onRemoveManualService()));
	connect(m_close_button, SIGNAL(clicked()), this, SLOT(onClose()));
}

// Takes the text before the first '@', trimmed: "scope @ host:7624" gives "scope". With no '@', or
// one at the very start, the whole trimmed text is the name, so it must agree with the row text
// built by onAddService.
QString QIndigoServers::serviceNameOf(const QString &text) {
	int at = text.indexOf('@');
	return (at > 0 ? text.left(at) : text).trimmed();
}

// Asks for the list to be saved before the dialog closes.
void QIndigoServers::onClose() {
	emit requestSaveServices();
	close();
}

// A row's text is "name @ host:port". A row with exactly the same text is not added twice, which
// matters because the model reports a discovered service again on each announcement.
void QIndigoServers::onAddService(QString name, QString host, int port, bool is_auto_service, bool is_connected) {
	QString text = name + tr(" @ ") + host + tr(":") + QString::number(port);
	if (!m_servers_list->findItems(text, Qt::MatchExactly).isEmpty()) {
		indigo_debug("SERVER IN IS IN THE MENU [%s]", text.toUtf8().constData());
		return;
	}
	QListWidgetItem *item = new QListWidgetItem(text);
	item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
	// The check state is set before the item joins the list, so no itemChanged fires and no
	// connect request goes out for it.
	item->setCheckState(is_connected ? Qt::Checked : Qt::Unchecked);
	item->setIcon(QIcon(is_auto_service ? ":resource/bonjour_service.png" : ":resource/manual_service.png"));
	m_servers_list->addItem(item);
}

// Only the first row whose name matches is removed.
void QIndigoServers::onRemoveService(QString name) {
	for (int row = 0; row < m_servers_list->count(); row++)
		if (serviceNameOf(m_servers_list->item(row)->text()) == name) {
			delete m_servers_list->takeItem(row);
			return;
		}
}

// Runs on every itemChanged of the list: a checked row asks for a connection, an unchecked one for
// a disconnection, both by service name.
void QIndigoServers::highlightChecked(QListWidgetItem *item) {
	QString name = serviceNameOf(item->text());
	if (item->checkState() == Qt::Checked)
		emit requestConnect(name);
	else
		emit requestDisconnect(name);
}

void QIndigoServers::onConnectionChange(QString service_name, bool is_connected) {
	indigo_debug("Connection State Change [%s] connected = %d\n", service_name.toUtf8().constData(), is_connected);
	for (int row = 0; row < m_servers_list->count(); row++) {
		QListWidgetItem *item = m_servers_list->item(row);
		if (serviceNameOf(item->text()) != service_name)
			continue;
		// Signals are blocked so that mirroring the model's state does not come back as
		// itemChanged and a new connect or disconnect request; the earlier blocking state is
		// restored afterwards.
		bool blocked = m_servers_list->blockSignals(true);
		item->setCheckState(is_connected ? Qt::Checked : Qt::Unchecked);
		m_servers_list->blockSignals(blocked);
		return;
	}
}

void QIndigoServers::onAddManualService() {
	QString text = m_service_line->text().trimmed();
	if (text.isEmpty()) {
		indigo_debug("Trying to add empty service!");
		return;
	}
	QString name, host;
	int port;
	// Accepts the forms shown in the entry's tooltip; on failure the typed text stays in the
	// entry.
	if (!parse_manual_service(text, &name, &host, &port)) {
		indigo_error("%s(): Service format error.\n", "onAddManualService");
		return;
	}
	// The service lives only until this slot returns and is emitted by reference, so receivers
	// copy what they need while handling the signal.
	QIndigoService service(name.toUtf8(), host.toUtf8(), port);
	emit requestAddManualService(service);
	m_service_line->clear();
	indigo_debug("ADD: Service '%s' host '%s' port = %d\n", service.name.constData(), service.host.constData(), service.port);
}

void QIndigoServers::onRemoveManualService() {
	QListWidgetItem *item = m_servers_list->currentItem();
	// With no current row an empty name is sent.
	QString name = serviceNameOf(item ? item->text() : QString());
	indigo_debug("TO BE REMOVED: [%s]\n", name.toUtf8().constData());
	emit requestRemoveManualService(name);
}
