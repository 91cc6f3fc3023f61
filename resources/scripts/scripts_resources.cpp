// Registration and access of the script resources.
#include "scripts_resources.h"

#include <QFile>

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_scripts_resource() {
	Q_INIT_RESOURCE(scripts);
}

void zel_scripts_resources_init() {
	static const bool done = (init_scripts_resource(), true);  // once, thread-safe
	(void)done;
}

QByteArray zel_sequencer_script() {
	zel_scripts_resources_init();
	QFile file(QStringLiteral(":/scripts/Sequencer.js"));
	if (!file.open(QIODevice::ReadOnly))
		return QByteArray();
	return file.readAll();
}
