// ImageViewer zoom: fit, 1:1 and stepped zoom with the fit floor, and the
// left-click slots.
#include "imageviewer.h"

#include <QLabel>

#include "antialiaseditems.h"
#include "graphicsview.h"
#include "imageinspectoroverlay.h"
#include "indigo_base.h"
#include "pixmapitem.h"
#include "snroverlay.h"
#include "viewer_functions.h"

void ImageViewer::applyZoom() {
	// For example, m_zoom 150 becomes a uniform scale of 1.5. This replaces any earlier transform.
	m_view->setTransform(QTransform::fromScale(m_zoom / 100, m_zoom / 100));
	emit zoomChanged(m_view->transform().m11());
}

void ImageViewer::updateZoomLabel() {
	if (m_pixmap->image().isNull())
		m_status_label->setText("");
	else
		m_status_label->setText(QString("%1%").arg(m_zoom, 0, 'f', 0));
}

// What every zoom operation does after the new percentage is known, except the
// fit flag and zoomChanged, which the callers handle in their order.
void ImageViewer::zoomTail() {
	if (m_snr_overlay_shown && m_aperture_radius > 0)
		placeSNROverlay();
	// m_view is checked because fitInspectionOverlay works against the view.
	if (m_inspection_overlay && m_inspection_overlay_shown && m_view) {
		fitInspectionOverlay();
		m_inspection_overlay->update();
	}
}

void ImageViewer::zoomFit() {
	m_view->fitInView(m_pixmap, Qt::KeepAspectRatio);
	// fitInView sets the transform itself, so the percentage is derived from it. A scale of 0.25
	// gives 25.
	m_zoom = 100 * m_view->transform().m11();
	updateZoomLabel();
	indigo_debug("Zoom FIT = %.2f", m_zoom);
	m_fit = true;
	// The transform is already set by fitInView, so only the signal is needed here and applyZoom
	// is not called.
	emit zoomChanged(m_view->transform().m11());
	zoomTail();
}

void ImageViewer::zoomOriginal() {
	m_zoom = 100;
	updateZoomLabel();
	indigo_debug("Zoom 1:1 = %.2f", m_zoom);
	m_fit = false;
	applyZoom();
	zoomTail();
}

void ImageViewer::zoomIn() {
	// Nothing changes when the image reports position (1, 1) as invalid.
	if (!m_pixmap->image().valid(1, 1))
		return;
	m_zoom = zoom_step_in(m_zoom);
	updateZoomLabel();
	indigo_debug("Zoom IN = %.2f", m_zoom);
	m_fit = false;
	applyZoom();
	zoomTail();
}

void ImageViewer::zoomOut() {
	const preview_image &image = m_pixmap->image();
	if (!image.valid(1, 1))
		return;
	QWidget *viewport = m_view->viewport();
	double floor = zoom_out_floor(viewport->width(), viewport->height(), image.width(), image.height());
	// The next lower step never goes below the floor computed from the viewport and image sizes.
	m_zoom = qMax(zoom_step_out(m_zoom), floor);
	updateZoomLabel();
	indigo_debug("Zoom OUT = %.2f (fit = %.2f)", m_zoom, floor);
	m_fit = false;
	applyZoom();
	zoomTail();
}

void ImageViewer::mouseLeftPressAt(double x, double y, Qt::KeyboardModifiers modifiers) {
	// A left click with Ctrl in SNR mode measures a star. Any other left click closes a shown
	// measurement.
	if ((modifiers & Qt::ControlModifier) && m_snr_mode)
		calculateAndShowSNR(x, y);
	else if (m_snr_overlay_shown)
		hideStarMeasurement();
}

void ImageViewer::mouseLeftDoubleClickAt(double x, double y, Qt::KeyboardModifiers modifiers) {
	(void)modifiers;
	if (m_snr_mode)
		calculateAndShowSNR(x, y);
}
