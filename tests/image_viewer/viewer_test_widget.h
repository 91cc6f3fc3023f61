// Widget fixtures of the viewer tests: a shown viewer of a fixed size and a
// recorder of the order of its signals.
#ifndef ZEL_VIEWER_TEST_WIDGET_H
#define ZEL_VIEWER_TEST_WIDGET_H

#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <QAction>
#include <QGraphicsView>
#include <QLabel>
#include <QScrollBar>
#include <QStringList>
#include <QTest>

#include "imageviewer.h"
#include "pixmapitem.h"
#include "viewer_fixtures.h"

class ViewerTest : public ::testing::Test {
protected:
	void SetUp() override {
		viewer_test_app();
		viewer.reset(new ImageViewer(nullptr, true, true));
		viewer->resize(800, 600);
		viewer->show();
		ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
	}
	void TearDown() override {
		viewer.reset();
	}

	// Shows image through the viewer's own signal, as the windows do.
	void show_image(preview_image image) {
		emit viewer->setImage(image);
	}
	QGraphicsView *view() const { return viewer->findChild<QGraphicsView *>(); }
	QWidget *viewport() const { return view()->viewport(); }
	QAction *action(const char *text) const {
		for (QAction *a : viewer->findChildren<QAction *>())
			if (a->text() == text)
				return a;
		return nullptr;
	}
	// The toolbar label whose text is the readout (the one that is not the title).
	QLabel *status_label() const {
		QList<QLabel *> labels;
		for (QLabel *label : viewer->findChildren<QLabel *>())
			if (label->parentWidget() != view())
				labels << label;
		return labels.size() >= 2 ? labels[1] : nullptr;
	}
	// The histogram and statistics labels, children of the view.
	QList<QLabel *> overlay_labels() const {
		return view()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
	}
	// The zoom-out floor of the picture shown, from the viewport's size.
	double zoom_out_floor_expected() const {
		const preview_image *image = viewer->currentImage();
		return std::min({ viewport()->width() * 100.0 / image->width(), viewport()->height() * 100.0 / image->height(), 100.0 });
	}
	double zoom_percent() const { return view()->transform().m11() * 100; }

	std::unique_ptr<ImageViewer> viewer;
};

// Records the viewer's and its pixmap item's signals, in emission order.
class SignalLog : public QObject {
public:
	explicit SignalLog(ImageViewer *v) {
		PixmapItem *p = v->pixmapItem();
		connect(p, &PixmapItem::sizeChanged, this, [this](int w, int h) { add(QString("item.sizeChanged %1 %2").arg(w).arg(h)); });
		connect(p, &PixmapItem::imageChanged, this, [this](preview_image) { add("item.imageChanged"); });
		connect(p, &PixmapItem::mouseLeftPress, this, [this](double, double, Qt::KeyboardModifiers) { add("item.mouseLeftPress"); });
		connect(p, &PixmapItem::mouseLeftDoubleClick, this, [this](double, double, Qt::KeyboardModifiers) { add("item.mouseLeftDoubleClick"); });
		connect(p, &PixmapItem::mouseRightPress, this, [this](double, double, Qt::KeyboardModifiers) { add("item.mouseRightPress"); });
		connect(v, &ImageViewer::imageChanged, this, [this]() { add("imageChanged"); });
		connect(v, &ImageViewer::zoomChanged, this, [this](double s) { add(QString("zoomChanged %1").arg(s)); });
		connect(v, &ImageViewer::stretchChanged, this, [this](int l) { add(QString("stretchChanged %1").arg(l)); });
		connect(v, &ImageViewer::debayerChanged, this, [this](uint32_t c) { add("debayerChanged " + QString::fromLatin1((const char *)&c, 4)); });
		connect(v, &ImageViewer::BalanceChanged, this, [this](int b) { add(QString("BalanceChanged %1").arg(b)); });
		connect(v, &ImageViewer::previousRequested, this, [this]() { add("previousRequested"); });
		connect(v, &ImageViewer::nextRequested, this, [this]() { add("nextRequested"); });
		connect(v, &ImageViewer::showStackChanged, this, [this](bool s) { add(QString("showStackChanged %1").arg(s)); });
		connect(v, &ImageViewer::viewerResized, this, [this]() { add("viewerResized"); });
		connect(v, &ImageViewer::viewerShown, this, [this]() { add("viewerShown"); });
		connect(v, &ImageViewer::mouseRightPress, this, [this](double x, double y, Qt::KeyboardModifiers) { add(QString("mouseRightPress %1 %2").arg(x).arg(y)); });
		connect(v, &ImageViewer::mouseRightPressRADec, this, [this](double, double, double, double, Qt::KeyboardModifiers) { add("mouseRightPressRADec"); });
	}
	void add(const QString &s) { names << s; }
	// The names joined by "; ", then cleared.
	std::string take() {
		std::string s = names.join("; ").toStdString();
		names.clear();
		return s;
	}
	QStringList names;
};

#endif
