// What the viewer paints (offscreen platform grab): the stretched star field
// is not blank, each mark is drawn where its image position maps, and the
// statistics panel covers the top-left corner.
#include "viewer_test_widget.h"

#include "viewer_scene.h"

namespace {

bool greenish(QRgb c) { return qGreen(c) > qRed(c) + 60 && qGreen(c) > qBlue(c) + 60; }
bool reddish(QRgb c) { return qRed(c) > qGreen(c) + 60 && qRed(c) > qBlue(c) + 60; }
bool yellowish(QRgb c) { return qRed(c) > qBlue(c) + 50 && qGreen(c) > qBlue(c) + 50; }

} // namespace

class PictureTest : public ViewerTest {
protected:
	// The viewer's grab, and where image point p lands in it.
	QImage grab() { return viewer->grab().toImage(); }
	QPoint at(QPointF p) { return viewport()->mapTo(viewer.get(), view()->mapFromScene(p)); }
	// Whether any pixel within 1 of image point p passes test.
	template <typename F> bool near(const QImage &g, QPointF p, F test) {
		QPoint c = at(p);
		for (int dy = -1; dy <= 1; dy++)
			for (int dx = -1; dx <= 1; dx++)
				if (g.valid(c.x() + dx, c.y() + dy) && test(g.pixel(c.x() + dx, c.y() + dy)))
					return true;
		return false;
	}
};

TEST_F(PictureTest, StarFieldAndMarksAreWhereTheyBelong) {
	viewer->resize(900, 700);
	ASSERT_TRUE(show_viewer_scene(viewer.get(), false));
	view()->centerOn(320, 240);
	QApplication::processEvents();
	QImage g = grab();

	// not blank: dark sky, bright stars
	std::vector<star_spot> stars = star_field_stars();
	QRgb sky = g.pixel(at(QPointF(250.5, 300.5)));
	EXPECT_LT(qGray(sky), 120);
	for (size_t i = 0; i < stars.size(); i++) {
		QRgb star = g.pixel(at(QPointF(stars[i].x, stars[i].y)));
		if (i == 1)
			continue;  // under the reference cross
		EXPECT_GT(qGray(star), qGray(sky) + 80) << "star " << i;
	}

	// selection square around the brightest star, left and right edges
	double half = SCENE_SELECTION_SIZE / 2.0;
	EXPECT_TRUE(near(g, QPointF(stars[1].x - half, stars[1].y + 8), greenish));
	EXPECT_TRUE(near(g, QPointF(stars[1].x + half, stars[1].y - 8), greenish));
	EXPECT_FALSE(near(g, QPointF(stars[1].x - half - 6, stars[1].y + 8), greenish));
	// reference cross through the picture centre, far from the star
	EXPECT_TRUE(near(g, QPointF(320, 100), yellowish));
	EXPECT_TRUE(near(g, QPointF(520, 240), yellowish));
	EXPECT_FALSE(near(g, QPointF(330, 100), yellowish));
	// edge clipping at 30 pixels from every side
	EXPECT_TRUE(near(g, QPointF(SCENE_EDGE_CLIPPING, 200), reddish));
	EXPECT_TRUE(near(g, QPointF(640 - SCENE_EDGE_CLIPPING, 300), reddish));
	EXPECT_TRUE(near(g, QPointF(400, 480 - SCENE_EDGE_CLIPPING), reddish));
	EXPECT_FALSE(near(g, QPointF(SCENE_EDGE_CLIPPING + 8, 200), reddish));
	// an extra-selection circle: left and top of its rim
	double r = SCENE_EXTRA_SIZE / 2.0;
	EXPECT_TRUE(near(g, QPointF(stars[6].x - r, stars[6].y), greenish));
	EXPECT_TRUE(near(g, QPointF(stars[6].x, stars[6].y - r), greenish));
}

TEST_F(PictureTest, StatisticsPanelIsPaintedOverThePicture) {
	viewer->resize(900, 700);
	ASSERT_TRUE(show_viewer_scene(viewer.get(), false));
	QApplication::processEvents();
	QImage before = grab();
	ImageStats stats = compute_image_stats(viewer->currentImage()->m_raw_data, 640, 480, PIX_FMT_Y02);
	viewer->setImageStats(stats);
	QApplication::processEvents();
	QImage after = grab();
	QList<QLabel *> labels = overlay_labels();
	ASSERT_EQ(labels.size(), 2);
	for (QLabel *label : labels) {
		QRect area(view()->mapTo(viewer.get(), label->pos()), label->size());
		int changed = 0, bright = 0;
		for (int y = area.top(); y <= area.bottom(); y++)
			for (int x = area.left(); x <= area.right(); x++) {
				changed += before.pixel(x, y) != after.pixel(x, y);
				bright += qGray(after.pixel(x, y)) > 150;
			}
		EXPECT_GT(changed, area.width() * area.height() / 4) << "the panel darkens what lies below";
		EXPECT_GT(bright, 100) << "and draws bars or text";
	}
	QRect outside(at(QPointF(400, 300)), QSize(50, 50));
	for (int y = outside.top(); y <= outside.bottom(); y++)
		for (int x = outside.left(); x <= outside.right(); x++)
			ASSERT_EQ(before.pixel(x, y), after.pixel(x, y)) << "nothing else changes";
}
