// zel_viewer: settings, command line, application look, then the viewer window.
#include <stdlib.h>

#include <QApplication>

#include "app_style.h"
#include "indigo_base.h"
#include "viewer_args.h"
#include "viewer_config.h"
#include "viewer_window.h"

int main(int argc, char **argv) {
	load_viewer_config("zel_viewer.conf");
	unsetenv("LC_NUMERIC");
	viewer_options options;
	parse_viewer_args(argc, argv, true, &viewer_config, &options);
	indigo_set_log_level((indigo_log_levels)viewer_config.log_level);
	QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
	QApplication app(argc, argv);
	install_app_fonts(app);
	install_app_style_sheet(app);
	// Unattended ("-s"): no dialog waits for a person; a file that does not
	// open ends the run at once with a non-zero status.
	const bool unattended = options.save_seconds > 0;
	if (unattended)
		use_unattended_dialogs();
	ViewerWindow window(nullptr, "Zel Viewer", "Zel Image Viewer");
	if (unattended && viewer_config.last_file[0] && !window.has_image())
		return 1;
	window.show();
	if (options.inspection)
		window.set_inspection(true);
	if (unattended)
		window.schedule_auto_save((unsigned)options.save_seconds);
	return app.exec();
}
