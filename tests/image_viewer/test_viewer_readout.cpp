// Pixel readout in the status label, right clicks in image and sky
// coordinates, and the statistics panel.
#include "viewer_test_widget.h"

#include <QSignalSpy>

#include "image_stats.h"
#include "utils.h"
#include "viewer_functions.h"

namespace {

// A 100 x 80 16-bit mono preview with a plate solution.
std::unique_ptr<preview_image> solved_image(int parity) {
	// Every sample is 321. At 2 arcseconds per pixel, the centre of the 100x80 picture is (50,
	// 40), where the readout must show the solution's own position.
	std::vector<uint16_t> samples(100 * 80, 321);
	auto image = make_preview(100, 80, PIX_FMT_Y02, samples);
	image->m_wcs.ra = 187.5;
	image->m_wcs.dec = 45.25;
	image->m_wcs.telescope_ra = 188.0;
	image->m_wcs.telescope_dec = 45.0;
	image->m_wcs.angle = 12;
	image->m_wcs.parity = parity;
	image->m_wcs.scale = 2.0 / 3600;
	return image;
}

} // namespace

TEST_F(ViewerTest, ReadoutShowsSamplesOrSkyPosition) {
	auto image = solved_image(1);
	emit viewer->setImage(*image);
	viewer->zoomOriginal();
	viewer->mouseAt(12.3, 40);
	EXPECT_EQ(status_label()->text().toStdString(), "100% [ 12.3,  40.0] (  321)") << "WCS not shown: the samples";
	// Once WCS is shown, the readout switches from sample values to the sky position in hours and
	// degrees.
	viewer->showWCS(true);
	viewer->mouseAt(50, 40);
	EXPECT_EQ(status_label()->text().toStdString(), "100% [ 50.0,  40.0] (12h 30' 00.0\", +45\u00b0 15' 00.0\") ") << "the centre is the solution's centre";
	viewer->mouseAt(80.5, 10.5);
	double ra, dec;
	ASSERT_TRUE(wcs_sky_position(image->m_wcs, 100, 80, 80.5, 10.5, &ra, &dec, nullptr, nullptr));
	// An off-centre point must match wcs_sky_position and readout_sky_text exactly, which ties the
	// status label to those functions.
	EXPECT_EQ(status_label()->text(), readout_sky_text(100, 80.5, 10.5, ra, dec));
	viewer->mouseAt(-1, -1);
	EXPECT_EQ(status_label()->text().toStdString(), "100%");
	// A point with x equal to the width lies past the last column, so only the zoom is shown.
	viewer->mouseAt(100, 5);
	EXPECT_EQ(status_label()->text().toStdString(), "100%") << "x = width is off the picture";
	// Parity 0 makes wcs_sky_position fail, so the readout falls back to samples even with WCS
	// shown.
	image->m_wcs.parity = 0;
	emit viewer->setImage(*image);
	viewer->mouseAt(50, 40);
	EXPECT_EQ(status_label()->text().toStdString(), "100% [ 50.0,  40.0] (  321)") << "no usable parity: the samples";
}

TEST_F(ViewerTest, RightClickSignalsForBothParities) {
	for (int parity : { 1, -1 }) {
		auto image = solved_image(parity);
		emit viewer->setImage(*image);
		SignalLog log(viewer.get());
		// The sky signal carries the solution position, the telescope position and the modifiers,
		// in that order.
		QSignalSpy sky(viewer.get(), &ImageViewer::mouseRightPressRADec);
		viewer->showWCS(false);
		viewer->mouseRightPressAt(30.5, 20.5, Qt::ShiftModifier);
		// With WCS hidden, only the image-coordinate signal fires.
		EXPECT_EQ(log.take(), "mouseRightPress 30.5 20.5") << "WCS not shown: image coordinates only";
		viewer->showWCS(true);
		viewer->mouseRightPressAt(30.5, 20.5, Qt::ShiftModifier);
		EXPECT_EQ(log.take(), "mouseRightPress 30.5 20.5; mouseRightPressRADec");
		ASSERT_EQ(sky.count(), 1);
		double ra, dec, tra, tdec;
		ASSERT_TRUE(wcs_sky_position(image->m_wcs, 100, 80, 30.5, 20.5, &ra, &dec, &tra, &tdec));
		EXPECT_DOUBLE_EQ(sky[0][0].toDouble(), ra);
		EXPECT_DOUBLE_EQ(sky[0][1].toDouble(), dec);
		EXPECT_DOUBLE_EQ(sky[0][2].toDouble(), tra);
		EXPECT_DOUBLE_EQ(sky[0][3].toDouble(), tdec);
		EXPECT_EQ(sky[0][4].value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
		// the centre reports the solution itself
		viewer->mouseRightPressAt(50, 40, Qt::NoModifier);
		ASSERT_EQ(sky.count(), 2);
		EXPECT_EQ(sky[1][0].toDouble(), 187.5);
		EXPECT_EQ(sky[1][1].toDouble(), 45.25);
		EXPECT_EQ(sky[1][2].toDouble(), 188.0);
		EXPECT_EQ(sky[1][3].toDouble(), 45.0);
		log.take();
		viewer->mouseRightPressAt(-3, 20, Qt::NoModifier);
		EXPECT_EQ(log.take(), "") << "off the picture nothing is emitted";
	}
	// an image without solution: image coordinates only, even with WCS shown
	show_image(make_picture(50, 50));
	SignalLog log(viewer.get());
	viewer->mouseRightPressAt(25, 25, Qt::NoModifier);
	EXPECT_EQ(log.take(), "mouseRightPress 25 25");
}

TEST_F(ViewerTest, HoverMovesUpdateTheReadout) {
	std::vector<uint8_t> samples(300 * 200);
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = (uint8_t)(i % 251);
	auto image = make_preview(300, 200, PIX_FMT_Y01, samples);
	emit viewer->setImage(*image);
	viewer->zoomOriginal();
	view()->centerOn(0, 0);
	QSignalSpy moved(viewer->pixmapItem(), &PixmapItem::mouseMoved);
	QPoint at = view()->mapFromScene(QPointF(100, 50));
	QMouseEvent move(QEvent::MouseMove, at, viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(viewport(), &move);
	ASSERT_GE(moved.count(), 1);
	EXPECT_DOUBLE_EQ(moved.last()[0].toDouble(), 100);
	EXPECT_DOUBLE_EQ(moved.last()[1].toDouble(), 50);
	// Index 50 * 300 + 100 = 15100, and 15100 % 251 is 40.
	int value = (50 * 300 + 100) % 251;
	EXPECT_EQ(status_label()->text(), QString("100% [100.0,  50.0] (%1)").arg(value, 5));
}

TEST_F(ViewerTest, StatisticsPanel) {
	QList<QLabel *> labels = overlay_labels();
	ASSERT_EQ(labels.size(), 2);
	QLabel *histogram = labels[0], *stats = labels[1];
	// Both labels start hidden, with the statistics label 140 pixels below the histogram, and both
	// let mouse events pass.
	EXPECT_EQ(histogram->pos(), QPoint(12, 12));
	EXPECT_EQ(stats->pos(), QPoint(12, 152));
	EXPECT_TRUE(histogram->testAttribute(Qt::WA_TransparentForMouseEvents));
	EXPECT_TRUE(stats->testAttribute(Qt::WA_TransparentForMouseEvents));
	EXPECT_FALSE(histogram->isVisible() || stats->isVisible());

	std::vector<uint16_t> samples(64 * 64);
	// The largest sample, 4095 * 13 = 53235, still fits 16 bits, so the values do not wrap.
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = (uint16_t)(i * 13);
	ImageStats record = compute_image_stats(samples.data(), 64, 64, PIX_FMT_Y02);
	record.stacked_frames = 5;
	viewer->setImageStats(record);
	EXPECT_TRUE(histogram->isVisible() && stats->isVisible());
	EXPECT_EQ(stats->text(), image_stats_html(record));
	EXPECT_NE(stats->text().indexOf("(16bit)"), -1);
	EXPECT_NE(stats->text().indexOf("5 frames"), -1);
	ASSERT_FALSE(histogram->pixmap(Qt::ReturnByValue).isNull());
	EXPECT_EQ(histogram->pixmap(Qt::ReturnByValue).size(), QSize(256, 128));

	ImageStats empty = {};
	// A zeroed record has no channels, and setting it hides both labels and clears their text and
	// pixmap.
	viewer->setImageStats(empty);
	EXPECT_FALSE(histogram->isVisible() || stats->isVisible());
	EXPECT_TRUE(stats->text().isEmpty());
	EXPECT_TRUE(histogram->pixmap(Qt::ReturnByValue).isNull());
	// Setting a valid record again brings the panel back in the same place.
	viewer->setImageStats(record);
	EXPECT_TRUE(histogram->isVisible() && stats->isVisible());
	EXPECT_EQ(stats->pos(), QPoint(12, 152));
}

TEST_F(ViewerTest, OverlayLabelsLetClicksThrough) {
	show_image(make_picture(2000, 1500));
	viewer->zoomOriginal();
	view()->centerOn(0, 0);
	ImageStats record = {};
	record.channels = 1;
	record.depth = 8;
	viewer->setImageStats(record);
	QLabel *histogram = overlay_labels()[0];
	QPoint in_label = histogram->geometry().center();
	QPoint in_window = view()->mapTo(viewer->window(), in_label);
	// Because the label ignores the mouse, the widget under the pointer is the viewport, and the
	// click reaches the scene.
	ASSERT_EQ(viewer->window()->childAt(in_window), viewport()) << "the label is not what the pointer hits";
	QSignalSpy spy(viewer.get(), &ImageViewer::mouseRightPress);
	QTest::mouseClick(viewer->windowHandle(), Qt::RightButton, Qt::NoModifier, in_window);
	ASSERT_EQ(spy.count(), 1);
	QPointF expected = view()->mapToScene(view()->viewport()->mapFrom(view(), in_label));
	// The reported position must be the scene point under the label, within one pixel.
	EXPECT_NEAR(spy[0][0].toDouble(), expected.x(), 1.0);
	EXPECT_NEAR(spy[0][1].toDouble(), expected.y(), 1.0);
}
