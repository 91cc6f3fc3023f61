// PlateSolverWindow: the main window of zel_platesolver. The viewer window with
// a side panel of three tabs (Solve, Hints, Indexes), a log pane under the
// image and the SolverEngine it owns. GUI thread only.
#ifndef ZEL_PLATE_SOLVER_WINDOW_H
#define ZEL_PLATE_SOLVER_WINDOW_H

#include "solver_engine.h"
#include "solution_overlay.h"
#include "viewer_window.h"

#include <QMap>
#include <QPair>
#include <QVector>
#include <memory>

// Forward declarations keep the Qt widget headers out of every file that includes this header.
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QVBoxLayout;

// "<generic configuration folder>/zel_platesolver_solver.conf".
QString solver_settings_path();

class PlateSolverWindow : public ViewerWindow {
	Q_OBJECT

public:
	explicit PlateSolverWindow(QWidget *parent = nullptr);
	~PlateSolverWindow() override;

	// Replaces the catalogue overlay the window draws on a solved image (a
	// CatalogOverlay on the viewer's picture from the start).
	void set_overlay(std::unique_ptr<SolutionOverlay> overlay);

private slots:
	// Receives the engine's result. Together with the update_indexes and log_message slots, it is
	// connected in the constructor.
	void on_solve_finished(bool solved, SolverSolution solution, QString message);
	void update_indexes();
	void log_message(QString message);
	void on_image_changed();
	void on_solve_clicked();
	void on_abort_clicked();
	void on_copy_coordinates_clicked();
	void on_copy_solution_clicked();
	void on_save_wcs_clicked();
	void on_index_toggled(QString name, bool checked);
	void on_use_index_toggled();
	void on_hints_edited();
	void on_show_deep_sky(bool show);
	void on_show_stars(bool show);
	void on_download_timer();

private:
	QWidget *create_solve_tab();
	QWidget *create_hints_tab();
	QWidget *create_indexes_tab();
	QWidget *scrolled(QWidget *page);
	void update_solve_controls();
	SolverHints current_hints() const;
	void load_solver_settings();
	void save_used_indexes();
	void set_led(const QString &colour);
	void show_file_name(QLabel *label, const QString &path);
	void clear_solution_labels();
	void apply_solution_wcs();
	void clear_solution_wcs();
	void update_overlay();
	void add_grid_row(QGridLayout *grid, int *row, const QString &title, QWidget *widget);

	// This is a QObject child of the window. The destructor disconnects it before the QObject base
	// deletes it.
	SolverEngine *engine = nullptr;
	// This is the image in view. While it is empty, Solve stays disabled.
	QString current_file;
	QString solving_file;
	// update_overlay compares this with the viewer's image_path, so catalogue objects are drawn
	// only over the file that was solved.
	QString solution_file;
	// This flag gates the overlay, together with showing_stack and the file match.
	bool solved = false;
	// This is set from the viewer's stack toggle. While it is true, no overlay is drawn.
	bool showing_stack = false;
	double solution_ra = 0;
	double solution_dec = 0;
	double solution_angle = 0;
	double solution_scale = 0;
	int32_t solution_parity = 0;
	// This is passed to the overlay's build to choose the catalogue epoch.
	bool solution_jnow = false;
	SolverSolution solution = indigo_solver_default_solution();
	// This is owned by the window and drawn into the viewer's pixmap item. It may be null, in
	// which case nothing is drawn.
	std::unique_ptr<SolutionOverlay> overlay;
	QTabWidget *tabs = nullptr;
	QPushButton *solve_button = nullptr;
	QPushButton *abort_button = nullptr;
	// This warning is visible only while no usable index exists.
	QLabel *index_warning = nullptr;
	QCheckBox *show_deep_sky_box = nullptr;
	QCheckBox *show_stars_box = nullptr;
	// Its emptiness selects which text index_warning shows.
	QMap<QString, QCheckBox *> use_boxes;
	QLineEdit *ra_edit = nullptr;
	QLineEdit *dec_edit = nullptr;
	QDoubleSpinBox *radius_spin = nullptr;
	QComboBox *epoch_combo = nullptr;
	QDoubleSpinBox *scale_spin = nullptr;
	QComboBox *parity_combo = nullptr;
	QSpinBox *downsample_spin = nullptr;
	QSpinBox *depth_spin = nullptr;
	QSpinBox *cpu_limit_spin = nullptr;
	QMap<QString, QLabel *> result_labels;
	QVector<QPair<QString, QLabel *>> result_rows;
	QPushButton *copy_coordinates_button = nullptr;
	QPushButton *copy_solution_button = nullptr;
	QPushButton *save_wcs_button = nullptr;
	QLabel *led_label = nullptr;
	QLabel *file_label = nullptr;
	QVBoxLayout *installed_layout = nullptr;
	QVBoxLayout *use_layout = nullptr;
	// These boxes are disabled while a solve runs.
	QMap<QString, QCheckBox *> index_boxes;
	QLabel *no_index_label = nullptr;
	QLabel *download_status = nullptr;
	QProgressBar *download_progress = nullptr;
	QPushButton *abort_download_button = nullptr;
	// This timer fires each second and is connected to on_download_timer.
	QTimer *download_timer = nullptr;
	QPlainTextEdit *log_pane = nullptr;
};

#endif
