// The servers dialog and the service model, the guiding log file and the
// control-panel launcher.
#include "imager_window.h"

#include <stdio.h>
#include <time.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent>

#include "config_path.h"
#include "imager_config.h"
#include "servers_dialog.h"
#include "service_model.h"
#include "service_text.h"
#include "utils.h"

#define SERVICES_FILE "zel_imager.services"

// The servers, configuration and custom-object dialogs.
void ImagerWindow::create_dialogs() {
	m_servers = new QIndigoServers(this);
	// configuration profiles
	m_config_dialog = new QConfigDialog(this);
	connect(m_config_dialog, &QConfigDialog::requestSaveConfig, this, &ImagerWindow::on_save_config);
	connect(m_config_dialog, &QConfigDialog::requestLoadConfig, this, &ImagerWindow::on_load_config);
	connect(m_config_dialog, &QConfigDialog::requestRemoveConfig, this, &ImagerWindow::on_delete_config);
	connect(m_config_dialog, &QConfigDialog::agentChanged, this, &ImagerWindow::on_config_agent_changed);
	create_custom_object_dialog();   // sky objects
}

// The service model (browser started) with the stored auto-connect choice.
void ImagerWindow::start_services() {
	char path[CONFIG_PATH_SIZE] = "";
	if (config_folder[0])
		format_config_path(path, config_folder, SERVICES_FILE);
	m_service_model = new QServiceModel(QByteArray(path));
	m_service_model->m_auto_connect = conf.service_discovery;
}

// Connected both ways, then the saved services listed (and the manual ones
// marked for it connected).
void ImagerWindow::connect_dialogs_and_models() {
	connect(m_service_model, &QServiceModel::serviceAdded, m_servers, &QIndigoServers::onAddService);
	connect(m_service_model, &QServiceModel::serviceRemoved, m_servers, &QIndigoServers::onRemoveService);
	connect(m_service_model, &QServiceModel::serviceConnectionChange, m_servers, &QIndigoServers::onConnectionChange);
	connect(m_servers, &QIndigoServers::requestConnect, m_service_model, &QServiceModel::onRequestConnect);
	connect(m_servers, &QIndigoServers::requestDisconnect, m_service_model, &QServiceModel::onRequestDisconnect);
	connect(m_servers, &QIndigoServers::requestAddManualService, m_service_model, &QServiceModel::onRequestAddManualService);
	connect(m_servers, &QIndigoServers::requestRemoveManualService, m_service_model, &QServiceModel::onRequestRemoveManualService);
	connect(m_servers, &QIndigoServers::requestSaveServices, m_service_model, &QServiceModel::onRequestSaveServices);
	m_service_model->loadServices();
}

// Destructor step: the dialog, then the model (which saves the file and stops
// the browser).
void ImagerWindow::stop_services() {
	delete m_servers;
	m_servers = nullptr;
	delete m_service_model;
	m_service_model = nullptr;
}

void ImagerWindow::on_servers_act() {
	m_servers->show();
	m_servers->raise();
	m_servers->activateWindow();
}

void ImagerWindow::on_bonjour_changed(bool status) {
	conf.service_discovery = status;
	if (m_service_model)
		m_service_model->m_auto_connect = status;
	write_conf();
	indigo_debug("%s\n", __FUNCTION__);
}

void ImagerWindow::on_guider_save_log(bool status) {
	conf.guider_save_log = status;
	write_conf();
	char timestamp[UTILS_TIME_BUFFER_SIZE];
	if (status && m_guider_log == nullptr) {
		char dir[SERVICE_PATH_SIZE];
		char path[SERVICE_PATH_SIZE];
		get_output_dir(dir, conf.data_dir);
		if (night_log_path(path, dir, "guiding", time(nullptr)))
			m_guider_log = fopen(path, "a+");
		if (m_guider_log) {
			get_timestamp(timestamp);
			fprintf(m_guider_log, "\nLog started at %s\n", timestamp);
			fflush(m_guider_log);
		} else {
			window_log("Can not open guider log file.", INDIGO_ALERT_STATE);
		}
	} else if (!status && m_guider_log) {
		get_timestamp(timestamp);
		fprintf(m_guider_log, "Log finished at %s\n", timestamp);
		fclose(m_guider_log);
		m_guider_log = nullptr;
	}
	indigo_debug("%s\n", __FUNCTION__);
}

// First "Zel Control Panel" (desktop entry or program) in the applications
// folders, then in the system-wide one; empty when there is none.
static QString find_control_panel() {
	QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
	folders << "/usr/share/applications" << "/usr/local/bin" << "/usr/bin";
	for (const QString &folder : folders) {
		for (const char *name : { "/Zel Control Panel.desktop", "/Zel Control Panel", "/zel_control_panel" }) {
			QFileInfo info(folder + name);
			if (info.isFile() && (info.isExecutable() || info.suffix() == "desktop"))
				return info.absoluteFilePath();
		}
	}
	return QString();
}

// The program of a desktop entry: its Exec line's first word, field codes
// and arguments dropped (the program starts without arguments).
static QString control_panel_program(const QString &found) {
	if (!found.endsWith(".desktop"))
		return found;
	QFile file(found);
	if (!file.open(QFile::ReadOnly | QFile::Text))
		return QString();
	while (!file.atEnd()) {
		QString line = QString::fromUtf8(file.readLine()).trimmed();
		if (line.startsWith("Exec="))
			return QProcess::splitCommand(line.mid(5)).value(0);
	}
	return QString();
}

void ImagerWindow::on_start_control_panel_act() {
	QPointer<ImagerWindow> window(this);
	QtConcurrent::run([window]() {
		QString program = control_panel_program(find_control_panel());
		if (!program.isEmpty() && QProcess::startDetached(program, QStringList()))
			return;
		// The guarded pointer is read on the GUI thread only, where the window
		// is destroyed: the application outlives both.
		QMetaObject::invokeMethod(qApp, [window]() {
			if (window)
				window->window_log("Error: Zel Control Panel could not be started. Is it installed?", INDIGO_OK_STATE);
		}, Qt::QueuedConnection);
	});
}
