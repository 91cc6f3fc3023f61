// Selection square, extra-selection circles, reference cross and edge-clipping
// rectangle: placement, range rules and what a new image shows again.
#include "viewer_test_widget.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>

// Accessors for the marks by child index of the pixmap item: 0 and 1 are the reference lines, 2 is
// the selection square and 3 is the edge rectangle.
class MarksTest : public ViewerTest {
protected:
	// Children of the pixmap item in creation order.
	QGraphicsLineItem *ref_x() { return static_cast<QGraphicsLineItem *>(child(0)); }
	QGraphicsLineItem *ref_y() { return static_cast<QGraphicsLineItem *>(child(1)); }
	QGraphicsRectItem *selection() { return static_cast<QGraphicsRectItem *>(child(2)); }
	QGraphicsRectItem *edge() { return static_cast<QGraphicsRectItem *>(child(3)); }
	QList<QGraphicsEllipseItem *> extras() {
		QList<QGraphicsEllipseItem *> list;
		QList<QGraphicsItem *> items = viewer->pixmapItem()->childItems();
		// Extra-selection circles follow the seven marks every fresh viewer has, so they start at
		// index 7.
		for (int i = 7; i < items.size(); i++)
			list << static_cast<QGraphicsEllipseItem *>(items[i]);
		return list;
	}
	// QList::value returns null for an index out of range, so an accessor on a missing child
	// yields null rather than reading past the end.
	QGraphicsItem *child(int i) { return viewer->pixmapItem()->childItems().value(i); }
};

TEST_F(MarksTest, CreatedHiddenWithTheirLook) {
	// A fresh viewer has exactly seven children, all hidden. The reference pen is cosmetic, so its
	// width stays fixed whatever the zoom.
	ASSERT_EQ(viewer->pixmapItem()->childItems().size(), 7);
	for (QGraphicsItem *item : viewer->pixmapItem()->childItems())
		EXPECT_FALSE(item->isVisible());
	EXPECT_EQ(ref_x()->pen().color(), QColor(230, 255, 0));
	EXPECT_TRUE(ref_x()->pen().isCosmetic());
	EXPECT_DOUBLE_EQ(ref_x()->opacity(), 0.5);
	EXPECT_EQ(selection()->rect(), QRectF(0, 0, 25, 25));
	EXPECT_EQ(selection()->pen().color(), QColor(Qt::green));
	EXPECT_DOUBLE_EQ(selection()->opacity(), 0.7);
	EXPECT_EQ(edge()->pen().color(), QColor(Qt::red));
}

TEST_F(MarksTest, SelectionRangeRules) {
	show_image(make_picture(100, 100));
	viewer->showSelection(true);
	EXPECT_FALSE(selection()->isVisible()) << "no centre yet";
	// The square's position is the centre minus half its size: 50 - 10 gives 40.
	viewer->moveResizeSelection(50, 50, 20);
	EXPECT_TRUE(selection()->isVisible());
	EXPECT_EQ(selection()->pos(), QPointF(40, 40));
	EXPECT_EQ(selection()->rect(), QRectF(0, 0, 20, 20));
	// left -2.5 is out of range: hidden, the centre is still stored
	viewer->moveResizeSelection(10, 10, 25);
	EXPECT_FALSE(selection()->isVisible());
	EXPECT_EQ(selection()->pos(), QPointF(40, 40));
	viewer->showSelection(true);
	EXPECT_TRUE(selection()->isVisible()) << "centre (10, 10) is not none";
	// overhang of one pixel is accepted by moveResizeSelection, not by moveSelection
	viewer->moveResizeSelection(88, 50, 25);
	EXPECT_TRUE(selection()->isVisible());
	EXPECT_EQ(selection()->pos(), QPointF(75.5, 37.5));
	// moveSelection keeps the stored size of 25, so centre 60 gives position 47.5. It only moves
	// when the square lies fully inside the picture.
	viewer->moveSelection(60, 60);
	EXPECT_EQ(selection()->pos(), QPointF(47.5, 47.5));
	viewer->moveSelection(88, 50);
	EXPECT_EQ(selection()->pos(), QPointF(47.5, 47.5)) << "75.5 > 75: ignored";
	viewer->moveSelection(-1, 50);
	EXPECT_EQ(selection()->pos(), QPointF(47.5, 47.5));
	EXPECT_TRUE(selection()->isVisible()) << "an ignored move keeps the square";
	// a centre in [0, 1) x [0, 1) counts as none
	viewer->moveResizeSelection(0.7, 0.2, 25);
	EXPECT_FALSE(selection()->isVisible());
	viewer->showSelection(false);
	viewer->moveResizeSelection(50, 50, 25);
	EXPECT_FALSE(selection()->isVisible()) << "hidden while not shown";
}

TEST_F(MarksTest, SelectionWithoutPictureWaitsForTheFirstImage) {
	viewer->showSelection(true);
	viewer->moveResizeSelection(10, 10, 25);
	EXPECT_FALSE(selection()->isVisible());
	// With no picture the position is still set to 10 - 12.5, but the square stays hidden until an
	// image arrives.
	EXPECT_EQ(selection()->pos(), QPointF(-2.5, -2.5)) << "no range test without a picture";
	show_image(make_picture(200, 200));
	EXPECT_TRUE(selection()->isVisible());
	viewer->moveSelection(100, 120);
	show_image(make_picture(300, 300));
	EXPECT_TRUE(selection()->isVisible()) << "shown again on the next image";
	// 100 - 12.5 and 120 - 12.5. The centre set before the 300x300 image is kept through it.
	EXPECT_EQ(selection()->pos(), QPointF(87.5, 107.5));
}

// Marks placed far off before the first picture do not grow the scene, whose
// scroll bars would then count past the int range; the first picture sets it.
TEST_F(MarksTest, MarksFarOffBeforeThePictureKeepTheScene) {
	// The scene rect before any picture is the reference. Each far value is tried with every kind
	// of mark.
	const QRectF empty = view()->scene()->sceneRect();
	for (double far : { 1e12, -1e12, 1e300 }) {
		SCOPED_TRACE(far);
		viewer->showSelection(true);
		viewer->moveResizeSelection(far, far, 25);
		viewer->moveSelection(far, 10);
		viewer->showReference(true);
		viewer->moveReference(far, far);
		viewer->showEdgeClipping(true);
		viewer->resizeEdgeClipping(-far);
		QList<QPointF> points = { QPointF(far, far) };
		viewer->showExtraSelection(true);
		viewer->moveResizeExtraSelection(points, 25);
		EXPECT_EQ(view()->scene()->sceneRect(), empty);
		EXPECT_FALSE(viewer->grab().isNull());
	}
	show_image(make_picture(200, 100));
	// The first picture sets the scene rect to its own bounds, and later far marks leave it there.
	EXPECT_EQ(view()->scene()->sceneRect(), QRectF(0, 0, 200, 100));
	viewer->moveResizeSelection(1e12, 50, 25);
	EXPECT_EQ(view()->scene()->sceneRect(), QRectF(0, 0, 200, 100));
}

TEST_F(MarksTest, ExtraSelectionCircles) {
	show_image(make_picture(200, 200));
	viewer->showExtraSelection(true);
	QList<QPointF> points = { QPointF(20, 80), QPointF(100, 100), QPointF(150, 30) };
	// Each circle's position is its point minus half the size: (100, 100) gives 87.5. The list
	// must yield one circle per point.
	viewer->moveResizeExtraSelection(points, 25);
	ASSERT_EQ(extras().size(), 3);
	EXPECT_FALSE(extras()[0]->isVisible()) << "x 20 <= 25";
	EXPECT_TRUE(extras()[1]->isVisible());
	EXPECT_TRUE(extras()[2]->isVisible());
	EXPECT_EQ(extras()[1]->pos(), QPointF(87.5, 87.5));
	EXPECT_EQ(extras()[1]->rect(), QRectF(0, 0, 25, 25));
	EXPECT_EQ(extras()[1]->pen().color(), QColor(Qt::green));
	viewer->showExtraSelection(true);
	// Showing again reveals every circle, including the one hidden when it was created.
	EXPECT_TRUE(extras()[0]->isVisible()) << "the range test is made only on creation";
	viewer->showExtraSelection(false);
	for (auto *e : extras())
		EXPECT_FALSE(e->isVisible());
	show_image(make_picture(200, 200));
	viewer->showExtraSelection(true);
	QList<QPointF> none;
	// An empty list removes every existing circle.
	viewer->moveResizeExtraSelection(none, 25);
	EXPECT_TRUE(extras().isEmpty());
	EXPECT_EQ(points.size(), 3) << "the list passed in is not changed";
}

TEST_F(MarksTest, ReferenceCross) {
	viewer->showReference(true);
	viewer->centerReference();
	EXPECT_FALSE(ref_x()->isVisible()) << "no picture: nothing";
	show_image(make_picture(640, 480));
	viewer->centerReference();
	EXPECT_TRUE(ref_x()->isVisible() && ref_y()->isVisible());
	// centerReference puts the cross at half the picture's size: 320 and 240 for 640x480.
	EXPECT_EQ(ref_x()->line(), QLineF(320, 0, 320, 480));
	EXPECT_EQ(ref_y()->line(), QLineF(0, 240, 640, 240));
	viewer->moveReference(640, 480);
	EXPECT_EQ(ref_x()->line(), QLineF(640, 0, 640, 480)) << "bounds are inclusive";
	viewer->moveReference(-0.1, 5);
	EXPECT_EQ(ref_x()->line(), QLineF(640, 0, 640, 480)) << "ignored";
	viewer->showReference(false);
	EXPECT_FALSE(ref_x()->isVisible() || ref_y()->isVisible());
	viewer->showReference(true);
	EXPECT_TRUE(ref_x()->isVisible());
	show_image(make_picture(1, 1));
	viewer->centerReference();
	// On a 1x1 picture the centre is (0, 0), which the viewer treats as no position, so the cross
	// stays hidden.
	EXPECT_FALSE(ref_x()->isVisible()) << "centre (0, 0) of a 1 x 1 picture is none";
}

TEST_F(MarksTest, EdgeClippingRectangle) {
	viewer->showEdgeClipping(true);
	EXPECT_FALSE(edge()->isVisible()) << "no picture yet";
	viewer->resizeEdgeClipping(0);
	show_image(make_picture(100, 80));
	EXPECT_TRUE(edge()->isVisible()) << "the first image shows it";
	EXPECT_EQ(edge()->rect(), QRectF(0, 0, 100, 80));
	viewer->resizeEdgeClipping(10);
	// The margin is taken in from every side: 100x80 with 10 gives 80x60 at (10, 10).
	EXPECT_EQ(edge()->rect(), QRectF(10, 10, 80, 60));
	// A margin too large for the picture collapses to a strip at least one pixel across. 101x101
	// with 60 gives 2x2, 100x100 gives 1x1, and 300x200 with 99.5 gives 101x1.
	struct { int w, h; double e; QRectF rect; } cases[] = {
		{ 101, 101, 60, QRectF(50, 50, 2, 2) },
		{ 100, 100, 60, QRectF(50, 50, 1, 1) },
		{ 300, 200, 99.5, QRectF(100, 100, 101, 1) },
		{ 300, 200, 20, QRectF(20, 20, 260, 160) },
	};
	for (auto &c : cases) {
		show_image(make_picture(c.w, c.h));
		viewer->resizeEdgeClipping(c.e);
		EXPECT_EQ(edge()->rect(), c.rect) << c.w << "x" << c.h << " e " << c.e;
	}
	// the margin is kept as given and applied to the next picture
	viewer->resizeEdgeClipping(60);
	show_image(make_picture(400, 300));
	// 400 - 2 * 60 = 280 and 300 - 2 * 60 = 180.
	EXPECT_EQ(edge()->rect(), QRectF(60, 60, 280, 180));
	viewer->showEdgeClipping(false);
	EXPECT_FALSE(edge()->isVisible());
	show_image(make_picture(400, 300));
	EXPECT_FALSE(edge()->isVisible());
}

TEST_F(MarksTest, RightClickMovesTheSelection) {
	show_image(make_picture(200, 200));
	viewer->showSelection(true);
	viewer->moveResizeSelection(50, 50, 20);
	viewer->mouseRightPressAt(120.5, 60.5, Qt::NoModifier);
	// A right click re-centres the square at its current size of 20: 120.5 - 10 and 60.5 - 10.
	EXPECT_EQ(selection()->pos(), QPointF(110.5, 50.5));
	viewer->mouseRightPressAt(250, 60, Qt::NoModifier);
	EXPECT_EQ(selection()->pos(), QPointF(110.5, 50.5)) << "outside the picture: ignored";
}
