// zel_imager: settings, locale rule, INDIGO layer set-up, command line, the
// application with its fonts and style, the main window and the console
// interrupt, in that order.
#include <stdlib.h>

#include <QApplication>

#include "app_style.h"
#include "console_interrupt.h"
#include "imager_args.h"
#include "imager_config.h"
#include "imager_window.h"
#include "indigo_client.h"

int main(int argc, char **argv) {
	indigo_main_argv = (const char **)argv;
	indigo_main_argc = argc;
	init_config_folder();
	load_conf();
	if (!conf.use_system_locale)
		qunsetenv("LC_NUMERIC");
	indigo_set_log_level((indigo_log_levels)conf.indigo_log_level);
	indigo_use_host_suffix = conf.use_host_suffix != 0;
	apply_imager_args(argc, (const char *const *)argv);

	QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
	QApplication app(argc, argv);
	install_app_fonts(app);
	install_app_style_sheet(app);

	ImagerWindow window;
	window.show();
	if (!install_console_interrupt_handler(&app))
		indigo_debug("Could not set control handler");
	else
		indigo_debug("Console interrupt handler set");
	return app.exec();
}
