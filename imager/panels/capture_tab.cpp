// The capture tab: agent, camera and wheel choice, the exposure batch, the
// process buttons and progress, cooling, and the Image, Dithering, Camera
// and Remote images pages. Widgets only wire and show; their slots read the
// values on the GUI thread and send through the agents' ordered queues.
#include "imager_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>

#include "imager_config.h"

// Makes a label whose text is bold through its own style sheet; it is used for the camera and
// wheel rows.
static QLabel *bold_label(const char *text) {
	QLabel *label = new QLabel(text);
	label->setStyleSheet("QLabel { font-weight: bold; }");
	return label;
}

// Adds a fixed-height spacer that keeps one grid row empty, separating groups of controls.
static void gap(QGridLayout *grid, int row, int height) {
	grid->addItem(new QSpacerItem(1, height, QSizePolicy::Expanding, QSizePolicy::Fixed), row, 0);
}

// Makes a seconds field with three decimals, so it steps in milliseconds, ranging from 0 to 10000
// and starting at value.
static QDoubleSpinBox *seconds_box(double value) {
	QDoubleSpinBox *box = new QDoubleSpinBox;
	box->setDecimals(3);
	box->setRange(0, 10000);
	box->setValue(value);
	return box;
}

// The box always starts at 0 whatever its range, and starts disabled when enabled is false, as
// every ROI and dithering box does.
static QSpinBox *int_box(int minimum, int maximum, bool enabled) {
	QSpinBox *box = new QSpinBox;
	box->setRange(minimum, maximum);
	box->setValue(0);
	box->setEnabled(enabled);
	return box;
}

// Maximum 1 and value 0 make the bar start empty, rather than in the busy animation that Qt shows
// when the maximum is 0. format is the text shown on it.
static QProgressBar *progress_bar(const char *format) {
	QProgressBar *bar = new QProgressBar;
	bar->setFormat(format);
	bar->setMaximum(1);
	bar->setValue(0);
	return bar;
}

// A page of the tab's lower tab widget: a styled frame with a top grid.
static QGridLayout *page(QTabWidget *tabs, const char *title) {
	QFrame *frame = new QFrame;
	frame->setFrameShape(QFrame::StyledPanel);
	QGridLayout *grid = new QGridLayout(frame);
	// Top alignment keeps the rows at the top of the page instead of spreading them over its
	// height; zero margins keep the grid flush with the frame.
	grid->setAlignment(Qt::AlignTop);
	grid->setContentsMargins(0, 0, 0, 0);
	tabs->addTab(frame, title);
	return grid;
}

// The icon path names the capture_icons resources, which create_imager_tab registers before it
// builds any of these buttons.
static QPushButton *process_button(const char *text, const char *icon) {
	QPushButton *button = new QPushButton(text);
	button->setStyleSheet("min-width: 30px");
	button->setIcon(QIcon(icon));
	return button;
}

void ImagerWindow::create_imager_tab(QFrame *tab) {
	// Registers the capture_icons resources. The ":resource/..." paths of the buttons and of the
	// spinner movie below resolve only after this call.
	Q_INIT_RESOURCE(capture_icons);
	capture_tab_widgets &w = m_capture_tab;
	// The grid has six columns. Rows 0 to 14, top to bottom, hold the choices, batch, object,
	// buttons, progress bars, cooling and the lower pages.
	QGridLayout *grid = scrolling_grid(tab);
	grid->setAlignment(Qt::AlignTop);

	w.agent = new QComboBox;
	grid->addWidget(w.agent, 0, 0, 1, 6);
	w.camera = new QComboBox;
	grid->addWidget(bold_label("Camera:"), 1, 0);
	grid->addWidget(w.camera, 1, 1, 1, 5);
	w.wheel = new QComboBox;
	grid->addWidget(bold_label("Wheel:"), 2, 0);
	grid->addWidget(w.wheel, 2, 1, 1, 5);
	gap(grid, 3, 10);

	w.ccd_mode = new QComboBox;
	w.frame_type = new QComboBox;
	grid->addWidget(new QLabel("Frame:"), 4, 0);
	grid->addWidget(w.ccd_mode, 4, 1, 1, 3);
	grid->addWidget(w.frame_type, 4, 4, 1, 2);

	w.exposure = seconds_box(1);
	w.delay = seconds_box(0);
	grid->addWidget(new QLabel("Exposure (s):"), 5, 0);
	grid->addWidget(w.exposure, 5, 1, 1, 2);
	grid->addWidget(new QLabel("Delay (s):"), 5, 3);
	grid->addWidget(w.delay, 5, 4, 1, 2);

	w.frame_count = new QSpinBox;
	// -1 is the minimum and is shown as the special value text ∞. send_batch_settings passes that
	// -1 on as the frame count.
	w.frame_count->setRange(-1, 100000);
	w.frame_count->setValue(1);
	w.frame_count->setSpecialValueText(QString::fromUtf8("∞"));
	w.filter = new QComboBox;
	grid->addWidget(new QLabel("No frames:"), 6, 0);
	grid->addWidget(w.frame_count, 6, 1, 1, 2);
	grid->addWidget(new QLabel("Filter:"), 6, 3);
	grid->addWidget(w.filter, 6, 4, 1, 2);

	w.object = new QLineEdit;
	w.object->setPlaceholderText("Image file prefix e.g. M16, M33 ...");
	w.object->setToolTip("Object name or any text that will be used as a file name prefix.\nIf empty images will not be saved.\nSpecial characters like / \\\\ $ will be replaced with _");
	grid->addWidget(new QLabel("Object:"), 7, 0);
	grid->addWidget(w.object, 7, 1, 1, 5);
	gap(grid, 8, 10);

	QWidget *buttons = new QWidget;
	QHBoxLayout *row = new QHBoxLayout(buttons);
	row->setContentsMargins(1, 1, 1, 1);
	w.preview = process_button("Preview", ":resource/play.png");
	w.expose = process_button("Expose", ":resource/record.png");
	w.pause = process_button("Pause", ":resource/pause.png");
	w.abort = process_button("Abort", ":resource/stop.png");
	for (QPushButton *b : { w.preview, w.expose, w.pause, w.abort })
		row->addWidget(b);
	grid->addWidget(buttons, 9, 0, 1, 6);

	w.exposure_bar = progress_bar("Exposure: Idle");
	grid->addWidget(w.exposure_bar, 10, 0, 1, 5);
	// The label is created with the window as its parent; addWidget below moves it into the tab's
	// grid.
	w.spinner = new QLabel(this);
	w.spinner->setFixedSize(32, 32);
	w.spinner->setAlignment(Qt::AlignCenter);
	w.spinner->setToolTip("Image download progress");
	// A 32 px square with a 16 px radius is drawn as a dark circle behind the movie.
	w.spinner->setStyleSheet(QString("QLabel { background-color: #272727; border-radius: %1px; }").arg(16));
	w.spinner_movie = new QMovie(":resource/spinner.gif", QByteArray(), w.spinner);
	// The movie is scaled to 70% of the label: qRound(22.4) gives 22 px.
	w.spinner_movie->setScaledSize(QSize(qRound(32 * 0.7), qRound(32 * 0.7)));
	w.spinner->setMovie(w.spinner_movie);
	// clear() detaches the movie that was just set, so the label shows only its circle until
	// set_download_indicator(true) sets the movie again.
	w.spinner->clear();
	// Column 5 across rows 10 and 11 puts the spinner beside both progress bars, which take
	// columns 0 to 4.
	grid->addWidget(w.spinner, 10, 5, 2, 1);
	w.process_bar = progress_bar("Process: Idle");
	grid->addWidget(w.process_bar, 11, 0, 1, 5);
	gap(grid, 12, 10);

	QWidget *cooling = new QWidget;
	QHBoxLayout *cooler_row = new QHBoxLayout(cooling);
	cooler_row->setContentsMargins(0, 0, 0, 6);
	w.temperature = new QLineEdit;
	w.temperature->setReadOnly(true);
	w.temperature->setStyleSheet("width: 30px");
	w.temperature->setToolTip("Current CCD Temperture");
	w.cooler_power = new QLineEdit;
	w.cooler_power->setReadOnly(true);
	w.cooler_power->setStyleSheet("width: 30px");
	w.cooler_power->setToolTip("Current CCD Cooler Power");
	w.cooler = new QCheckBox;
	w.cooler->setToolTip("Turn CCD Cooler ON/OFF");
	// The cooler switch and the target temperature start disabled, as the gain, offset and binning
	// boxes on the Camera page do.
	w.cooler->setEnabled(false);
	w.target_temperature = new QDoubleSpinBox;
	w.target_temperature->setToolTip(QString::fromUtf8("Cooler Target Temperature (°C)"));
	w.target_temperature->setRange(-120, 60);
	w.target_temperature->setValue(0);
	w.target_temperature->setEnabled(false);
	// Without keyboard tracking, valueChanged fires only when editing finishes or the arrows step.
	// on_temperature_set therefore sends one target, not one per typed digit.
	w.target_temperature->setKeyboardTracking(false);
	cooler_row->addWidget(new QLabel(QString::fromUtf8("Cooler (°C):")));
	cooler_row->addWidget(w.temperature);
	cooler_row->addWidget(new QLabel("P:"));
	cooler_row->addWidget(w.cooler_power);
	cooler_row->addWidget(w.cooler);
	cooler_row->addWidget(w.target_temperature);
	grid->addWidget(cooling, 13, 0, 1, 6);

	// The pages get their tab order from the order of the four calls below.
	QTabWidget *pages = new QTabWidget;
	grid->addWidget(pages, 14, 0, 1, 6);
	create_capture_image_tab(pages);
	create_capture_dithering_tab(pages);
	create_capture_camera_tab(pages);
	create_capture_remote_tab(pages);

	// image_format and dither_strategy are created inside the page builders above, so these calls
	// must come after them or they would get unset pointers.
	track_agent_combo(SELECTED_IMAGER_AGENT, w.agent);
	track_selector(SELECTOR_IMAGER_CAMERA, w.camera);
	track_selector(SELECTOR_WHEEL, w.wheel);
	track_selector(SELECTOR_CAMERA_MODE, w.ccd_mode);
	track_selector(SELECTOR_FRAME_TYPE, w.frame_type);
	track_selector(SELECTOR_IMAGE_FORMAT, w.image_format);
	track_selector(SELECTOR_FILTER, w.filter);
	track_selector(SELECTOR_DITHERING_STRATEGY, w.dither_strategy);
	// The connections need every widget, so they are made only after all pages are built.
	connect_capture_tab();
	// The connection must exist before the emit on the next line; otherwise that first emission
	// would reach no slot.
	connect(this, &ImagerWindow::update_server_disk_usage, this, &ImagerWindow::on_update_server_disk_usage);
	emit update_server_disk_usage(-1, -1, 0);
}

void ImagerWindow::create_capture_image_tab(QTabWidget *tabs) {
	capture_tab_widgets &w = m_capture_tab;
	QGridLayout *grid = page(tabs, "Image");
	w.preview_exposure = seconds_box(1);
	grid->addWidget(new QLabel("Preview exposure (s):"), 0, 0, 1, 3);
	grid->addWidget(w.preview_exposure, 0, 3);
	gap(grid, 1, 10);
	// This combo is created here rather than in create_imager_tab, and create_imager_tab tracks it
	// only after this page exists.
	w.image_format = new QComboBox;
	grid->addWidget(new QLabel("Image format:"), 2, 0, 1, 2);
	grid->addWidget(w.image_format, 2, 2, 1, 2);
	gap(grid, 3, 10);
	// X and width sit on row 4, Y and height on row 5. send_capture_frame reads the boxes in the
	// order x, y, width, height.
	w.roi_x = int_box(0, 100000, false);
	w.roi_y = int_box(0, 100000, false);
	w.roi_width = int_box(0, 100000, false);
	w.roi_height = int_box(0, 100000, false);
	grid->addWidget(new QLabel("ROI X:"), 4, 0);
	grid->addWidget(w.roi_x, 4, 1);
	grid->addWidget(new QLabel("Width:"), 4, 2);
	grid->addWidget(w.roi_width, 4, 3);
	grid->addWidget(new QLabel("ROI Y:"), 5, 0);
	grid->addWidget(w.roi_y, 5, 1);
	grid->addWidget(new QLabel("Height:"), 5, 2);
	grid->addWidget(w.roi_height, 5, 3);
}

void ImagerWindow::create_capture_dithering_tab(QTabWidget *tabs) {
	capture_tab_widgets &w = m_capture_tab;
	QGridLayout *grid = page(tabs, "Dithering");
	w.dithering = new QCheckBox("Enable Dithering");
	// Like the three boxes below, the check box starts disabled.
	w.dithering->setEnabled(false);
	w.dithering->setStyleSheet("*:enabled {background-color: #272727;} QSpinBox:!enabled {background-color: #222222;}");
	w.dither_strategy = new QComboBox;
	grid->addWidget(w.dithering, 0, 0);
	grid->addWidget(w.dither_strategy, 0, 1, 1, 3);
	// The amount and settle timeout go to the guider agent and skip frames to the imager agent, as
	// wired in connect_capture_tab.
	w.dither_amount = int_box(0, 100, false);
	w.dither_settle = int_box(0, 100, false);
	w.dither_skip = int_box(0, 100, false);
	grid->addWidget(new QLabel("Ammount (px):"), 1, 0, 1, 3);
	grid->addWidget(w.dither_amount, 1, 3);
	grid->addWidget(new QLabel("Settle timeout (s):"), 2, 0, 1, 3);
	grid->addWidget(w.dither_settle, 2, 3);
	grid->addWidget(new QLabel("Skip frames:"), 3, 0, 1, 3);
	grid->addWidget(w.dither_skip, 3, 3);
}

void ImagerWindow::create_capture_camera_tab(QTabWidget *tabs) {
	capture_tab_widgets &w = m_capture_tab;
	QGridLayout *grid = page(tabs, "Camera");
	w.gain = new QSpinBox;
	w.gain->setEnabled(false);
	w.offset = new QSpinBox;
	w.offset->setEnabled(false);
	grid->addWidget(new QLabel("Gain:"), 0, 0, 1, 3);
	grid->addWidget(w.gain, 0, 3);
	grid->addWidget(new QLabel("Offset:"), 1, 0, 1, 3);
	grid->addWidget(w.offset, 1, 3);
	gap(grid, 2, 10);
	// The binning boxes keep Qt's default range of 0 to 99. Both feed one slot that sends X and Y
	// together.
	w.bin_x = new QSpinBox;
	w.bin_x->setEnabled(false);
	w.bin_y = new QSpinBox;
	w.bin_y->setEnabled(false);
	grid->addWidget(new QLabel("X Binning:"), 3, 0);
	grid->addWidget(w.bin_x, 3, 1);
	grid->addWidget(new QLabel("Y Binning:"), 3, 2);
	grid->addWidget(w.bin_y, 3, 3);
}

void ImagerWindow::create_capture_remote_tab(QTabWidget *tabs) {
	capture_tab_widgets &w = m_capture_tab;
	QGridLayout *grid = page(tabs, "Remote images");
	w.save_on_server = new QCheckBox("Save image copies on the server");
	w.save_on_server->setToolTip("Save images copies on server");
	// Both check boxes start from the saved configuration, and their clicks reach the window's
	// slots through connect_capture_tab.
	w.save_on_server->setChecked(conf.save_image_on_server);
	grid->addWidget(w.save_on_server, 0, 0, 1, 4);
	w.keep_on_server = new QCheckBox("Keep downloaded images on server");
	w.keep_on_server->setToolTip("Do not remove downloaded image copies from server");
	w.keep_on_server->setChecked(conf.keep_image_on_server);
	grid->addWidget(w.keep_on_server, 1, 0, 1, 4);
	w.download = new QPushButton("Download images");
	w.download->setToolTip("Download available remote images");
	w.download->setStyleSheet("min-width: 30px");
	w.cleanup = new QPushButton("Server cleanup");
	w.cleanup->setToolTip("Remove downloaded image copies from server");
	w.cleanup->setStyleSheet("min-width: 30px");
	grid->addWidget(w.download, 2, 0, 1, 2);
	grid->addWidget(w.cleanup, 2, 2, 1, 2);
	gap(grid, 3, 5);
	w.download_bar = progress_bar("Download progress");
	grid->addWidget(w.download_bar, 4, 0, 1, 4);
	// The expanding spacer in row 5 pushes the disk-usage label to the bottom of the page.
	grid->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 0);
	w.disk_usage = new QLabel;
	w.disk_usage->setToolTip("Server disk space usage");
	grid->addWidget(w.disk_usage, 6, 0, 1, 4);
}

void ImagerWindow::connect_capture_tab() {
	typedef ImagerWindow W;
	capture_tab_widgets &w = m_capture_tab;
	// The agent combo uses currentIndexChanged, which also fires when the program changes the
	// index. The other combos use activated, which Qt emits only on a user choice, so refilling
	// them programmatically sends no writes.
	connect(w.agent, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &W::on_agent_selected);
	connect(w.camera, QOverload<int>::of(&QComboBox::activated), this, &W::on_camera_selected);
	connect(w.wheel, QOverload<int>::of(&QComboBox::activated), this, &W::on_wheel_selected);
	connect(w.ccd_mode, QOverload<int>::of(&QComboBox::activated), this, &W::on_ccd_mode_selected);
	connect(w.frame_type, QOverload<int>::of(&QComboBox::activated), this, &W::on_frame_type_selected);
	connect(w.filter, QOverload<int>::of(&QComboBox::activated), this, &W::on_filter_selected);
	connect(w.image_format, QOverload<int>::of(&QComboBox::activated), this, &W::on_ccd_image_format_selected);
	connect(w.object, &QLineEdit::textChanged, this, &W::on_object_name_changed);
	connect(w.preview, &QPushButton::clicked, this, &W::on_preview_start_stop);
	connect(w.expose, &QPushButton::clicked, this, &W::on_exposure_start_stop);
	connect(w.pause, &QPushButton::clicked, this, &W::on_pause);
	connect(w.abort, &QPushButton::clicked, this, &W::on_abort);
	connect(w.cooler, &QCheckBox::toggled, this, &W::on_cooler_onoff);
	connect(w.target_temperature, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &W::on_temperature_set);
	// These lambdas ignore the clicked flag and pass the box's check state, which is the int the
	// slots take.
	connect(w.dithering, &QCheckBox::clicked, this, [this](bool) { on_imager_dithering_enable(m_capture_tab.dithering->checkState()); });
	connect(w.dither_strategy, QOverload<int>::of(&QComboBox::activated), this, &W::on_dither_strategy_selected);
	// The amount and settle boxes both call the guider slot, which sends the two values together,
	// so changing either one sends both.
	connect(w.dither_amount, QOverload<int>::of(&QSpinBox::valueChanged), this, &W::on_agent_guider_dithering_changed);
	connect(w.dither_settle, QOverload<int>::of(&QSpinBox::valueChanged), this, &W::on_agent_guider_dithering_changed);
	connect(w.dither_skip, QOverload<int>::of(&QSpinBox::valueChanged), this, &W::on_agent_imager_dithering_changed);
	connect(w.gain, QOverload<int>::of(&QSpinBox::valueChanged), this, &W::on_agent_imager_gain_changed);
	connect(w.offset, QOverload<int>::of(&QSpinBox::valueChanged), this, &W::on_agent_imager_offset_changed);
	// The X and Y binning boxes share one slot that sends them as a pair.
	connect(w.bin_x, QOverload<int>::of(&QSpinBox::valueChanged), this, &W::on_agent_imager_binning_changed);
	connect(w.bin_y, QOverload<int>::of(&QSpinBox::valueChanged), this, &W::on_agent_imager_binning_changed);
	connect(w.save_on_server, &QCheckBox::clicked, this, [this](bool) { on_save_image_on_server(m_capture_tab.save_on_server->checkState()); });
	connect(w.keep_on_server, &QCheckBox::clicked, this, [this](bool) { on_keep_image_on_server(m_capture_tab.keep_on_server->checkState()); });
	connect(w.download, &QPushButton::clicked, this, &W::on_sync_remote_files);
	connect(w.cleanup, &QPushButton::clicked, this, &W::on_remove_synced_remote_files);
}

// Starts or stops the download spinner, and returns at once when either the label or the movie
// pointer is null.
void ImagerWindow::set_download_indicator(bool running) {
	QLabel *label = m_capture_tab.spinner;
	QMovie *movie = m_capture_tab.spinner_movie;
	if (!label || !movie)
		return;
	if (running) {
		// The movie is set again because clear(), both at set-up and in the stop branch, detaches
		// it from the label.
		label->setMovie(movie);
		movie->start();
	} else {
		movie->stop();
		// Clearing the label leaves only its dark circle showing.
		label->clear();
	}
}
