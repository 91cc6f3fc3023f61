// ImageViewer readout: the status-label text under the pointer, right clicks
// in image and sky coordinates, and the statistics panel.
#include "imageviewer.h"

#include <QLabel>
#include <QPixmap>

#include "indigo_base.h"
#include "pixmapitem.h"
#include "viewer_functions.h"

void ImageViewer::mouseAt(double x, double y) {
	const preview_image &image = m_pixmap->image();
	if (!image.valid(pixel_index(x), pixel_index(y))) {
		updateZoomLabel();
		return;
	}
	pixel_sample sample = read_pixel_sample(image, x, y);
	double ra, dec;
	bool sky = wcs_sky_position(image.m_wcs, image.width(), image.height(), x, y, &ra, &dec, nullptr, nullptr);
	if (sky)
		indigo_debug("%s(): x = %f, y = %f => RA = %s, Dec = %s", "wcs_data", x, y, indigo_dtos(ra / 15, VIEWER_HOURS_FORMAT), indigo_dtos(dec, VIEWER_DEGREES_FORMAT));
	if (sky && m_show_wcs)
		m_status_label->setText(readout_sky_text(m_zoom, x, y, ra, dec));
	else
		m_status_label->setText(readout_text(m_zoom, x, y, sample));
}

void ImageViewer::mouseRightPressAt(double x, double y, Qt::KeyboardModifiers modifiers) {
	indigo_debug("RIGHT CLICK COORDS: %f %f", x, y);
	const preview_image &image = m_pixmap->image();
	if (!image.valid(pixel_index(x), pixel_index(y)))
		return;
	moveSelection(x, y);
	emit mouseRightPress(x, y, modifiers);
	double ra, dec, telescope_ra, telescope_dec;
	if (!wcs_sky_position(image.m_wcs, image.width(), image.height(), x, y, &ra, &dec, &telescope_ra, &telescope_dec))
		return;
	indigo_debug("%s(): x = %f, y = %f => RA = %s, Dec = %s (telescope RA = %s, Dec = %s)", "wcs_data", x, y, indigo_dtos(ra / 15, VIEWER_HOURS_FORMAT), indigo_dtos(dec, VIEWER_DEGREES_FORMAT), indigo_dtos(telescope_ra / 15, VIEWER_HOURS_FORMAT), indigo_dtos(telescope_dec, VIEWER_DEGREES_FORMAT));
	if (m_show_wcs)
		emit mouseRightPressRADec(ra, dec, telescope_ra, telescope_dec, modifiers);
}

// Channel count 1 or 3 fills and shows both labels; anything else hides and
// empties them (clear() also drops the picture, which setText of an equal
// empty text would keep).
void ImageViewer::setImageStats(ImageStats stats) {
	QString html = image_stats_html(stats);
	if (html.isEmpty()) {
		m_stats_label->hide();
		m_stats_label->setText("");
		m_histogram_label->hide();
		m_histogram_label->clear();
		return;
	}
	m_stats_label->setText(html);
	m_stats_label->adjustSize();
	m_stats_label->show();
	ImageStats copy = stats;
	m_histogram_label->setPixmap(QPixmap::fromImage(create_histogram_image(copy)));
	m_histogram_label->adjustSize();
	m_histogram_label->show();
}
