// The right-hand area: which viewer (or the sequence editor) each main tab
// shows there, and the marks the imager viewer draws for it. GUI thread.
#include "imager_window.h"

#include <QComboBox>
#include <QLayout>
#include <QTabWidget>

#include "imager_config.h"
#include "imageviewer.h"

// Puts widget in the place of the one shown on the right, keeping its stretch.
void ImagerWindow::show_right_widget(QWidget *widget) {
	QWidget *current = m_right_widget ? m_right_widget : m_imager_viewer;
	if (!widget || !current || widget == current || !m_viewer_column)
		return;
	delete m_viewer_column->layout()->replaceWidget(current, widget);
	current->hide();
	widget->show();
	m_right_widget = widget;
	if (widget == m_imager_viewer || widget == m_guider_viewer)
		m_current_viewer = static_cast<ImageViewer *>(widget);
}

void ImagerWindow::show_solver_source_viewer(const QString &agent) {
	show_right_widget(agent.startsWith("Guider Agent") ? m_guider_viewer : m_imager_viewer);
	if (m_right_widget != m_sequence_editor && m_current_viewer)
		m_current_viewer->showWCS(true);
}

void ImagerWindow::on_tab_changed(int index) {
	if (!m_imager_viewer)
		return;
	bool selection = false, extra = false, reference = conf.imager_show_reference;
	switch (index) {
	case 0:
		show_right_widget(m_imager_viewer);
		m_imager_viewer->showWCS(false);
		break;
	case 1:
		show_right_widget(m_sequence_editor);
		break;
	case 2:
		show_right_widget(m_imager_viewer);
		m_imager_viewer->showWCS(false);
		selection = m_focus_star_count > 0;
		extra = m_focus_star_count > 1;
		reference = false;
		break;
	case 3:
		show_right_widget(m_guider_viewer);
		break;
	case 4:
		show_right_widget(m_imager_viewer);
		m_imager_viewer->showWCS(true);
		break;
	case 5:
		show_solver_source_viewer(m_solver.source ? m_solver.source->currentText() : QString());
		break;
	default:
		break;
	}
	m_imager_viewer->showSelection(selection);
	m_imager_viewer->showExtraSelection(extra);
	m_imager_viewer->showReference(reference);
	show_polar_alignment_overlay(polar_overlay_wanted());
}
