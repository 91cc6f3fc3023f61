// UI-update slots: the GUI-thread side of the window's widget signals. Slots
// that set a value from a device block the widget's own signals so the value
// is not sent back.
#include "imager_window.h"

#include <math.h>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QIcon>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include "imageviewer.h"
#include "log_text.h"
#include "spin_config.h"

void ImagerWindow::on_set_enabled(QWidget *widget, bool enabled) {
	widget->setEnabled(enabled);
}

// A null style sheet leaves the widget's current one in place.
void ImagerWindow::on_set_widget_state(QWidget *widget, int state) {
	const char *sheet = widget_state_style_sheet(state);
	if (sheet)
		widget->setStyleSheet(sheet);
}

// A null text keeps the current caption; the style is still applied when one exists for the state.
void ImagerWindow::on_set_guider_label(int state, const char *text) {
	if (text)
		m_guider_viewer->setText(QString::fromUtf8(text));
	const char *sheet = guider_label_style_sheet(state);
	if (sheet)
		m_guider_viewer->setCaptionStyleSheet(sheet);
}

// A server's number: truncated and held to the int range (NaN as 0) first.
void ImagerWindow::on_set_spinbox_value(QSpinBox *widget, double value) {
	// Signals stay blocked until the blocker goes out of scope, so valueChanged does not reach the
	// slots that would send the value back to the device.
	QSignalBlocker blocker(widget);
	widget->setValue(spin_int(value));
}

// Nothing is clamped here; QDoubleSpinBox bounds the value to its own range.
void ImagerWindow::on_set_spinbox_value(QDoubleSpinBox *widget, double value) {
	QSignalBlocker blocker(widget);
	widget->setValue(value);
}

void ImagerWindow::on_set_checkbox_checked(QCheckBox *widget, bool checked) {
	QSignalBlocker blocker(widget);
	widget->setChecked(checked);
}

void ImagerWindow::on_set_checkbox_state(QCheckBox *widget, int state) {
	// The int is cast directly: 0 is unchecked, 1 partially checked and 2 checked.
	QSignalBlocker blocker(widget);
	widget->setCheckState((Qt::CheckState)state);
}

void ImagerWindow::on_set_text(QLabel *widget, QString text) {
	widget->setText(text);
}

// Unlike on_set_lineedit_text, this is not blocked, so textChanged still reaches connected slots.
void ImagerWindow::on_set_text(QLineEdit *widget, QString text) {
	widget->setText(text);
}

void ImagerWindow::on_set_text(QPushButton *widget, QString text) {
	widget->setText(text);
}

void ImagerWindow::on_set_text(QCheckBox *widget, QString text) {
	widget->setText(text);
}

void ImagerWindow::on_show(QWidget *widget, bool show) {
	widget->setVisible(show);
}

void ImagerWindow::on_set_tooltip(QWidget *widget, QString tooltip) {
	widget->setToolTip(tooltip);
}

void ImagerWindow::on_set_special_value_text(QAbstractSpinBox *widget, QString text) {
	widget->setSpecialValueText(text);
}

void ImagerWindow::on_set_button_icon(QToolButton *widget, QString resource) {
	widget->setIcon(QIcon(resource));
}

// With a reported value, the bar shows and the label is fixed at 50 pixels. Without one, the bar
// hides and the label may grow from 50 pixels to any width.
void ImagerWindow::on_configure_corr_response(QLabel *label, QWidget *bar, bool reported, QString text, QString tooltip) {
	bar->setVisible(reported);
	if (reported) {
		label->setFixedWidth(50);
	} else {
		label->setMinimumWidth(50);
		label->setMaximumWidth(QWIDGETSIZE_MAX);
	}
	label->setText(text);
	label->setToolTip(tooltip);
}

void ImagerWindow::on_set_lcd(QLCDNumber *widget, QString text, int state) {
	// Only states 0 to 3 change the style; any other state keeps the current style but still shows
	// the text.
	if (state >= 0 && state <= 3)
		widget->setStyleSheet(widget_state_style_sheet(state));
	widget->display(text);
}

// Combo box changes are not blocked, so their index-change signals are emitted.
void ImagerWindow::on_set_combobox_current_text(QComboBox *combobox, QString item) {
	combobox->setCurrentText(item);
}

void ImagerWindow::on_set_combobox_current_index(QComboBox *combobox, int index) {
	combobox->setCurrentIndex(index);
}

void ImagerWindow::on_set_lineedit_text(QLineEdit *line_edit, QString text) {
	QSignalBlocker blocker(line_edit);
	line_edit->setText(text);
}

void ImagerWindow::on_clear_combobox(QComboBox *combobox) {
	combobox->clear();
}

void ImagerWindow::on_add_combobox_item(QComboBox *combobox, QString item, QString data) {
	// The UTF-8 bytes are kept in a local so constData stays valid for both debug lines.
	QByteArray text = item.toUtf8();
	// Duplicates are found by exact, case-sensitive text and are only logged; the item data is not
	// compared.
	if (combobox->findText(item, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
		indigo_debug("[DUPLICATE] %s\n", text.constData());
		return;
	}
	combobox->addItem(item, data);
	indigo_debug("[ADD] %s\n", text.constData());
}

void ImagerWindow::on_remove_combobox_item(QComboBox *combobox, int index) {
	combobox->removeItem(index);
}

// Turning the inspector on runs the inspection before showing its overlay; turning it off only
// hides the overlay.
void ImagerWindow::on_image_inspector(bool status) {
	if (status) {
		m_imager_viewer->runImageInspection();
		m_imager_viewer->showInspectionOverlay(true);
	} else {
		m_imager_viewer->showInspectionOverlay(false);
	}
}
