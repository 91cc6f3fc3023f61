// Transparent widget over the viewer's viewport that runs the grid image
// inspection on a pool thread and draws its last result: a summary of the
// eight outer target cells and the centre, and one ellipse per star that
// follows the image. Never takes mouse events; GUI thread only.
#ifndef ZEL_IMAGEINSPECTOROVERLAY_H
#define ZEL_IMAGEINSPECTOROVERLAY_H

#include <stdint.h>
#include <atomic>
#include <vector>
#include <QAbstractScrollArea>
#include <QByteArray>
#include <QFutureWatcher>
#include <QPointer>
#include <QPointF>
#include <QWidget>

#include "image_inspector.h"
#include "image_preview.h"

class QPainter;

class ImageInspectorOverlay : public QWidget {
	Q_OBJECT
public:
	explicit ImageInspectorOverlay(QWidget *parent = nullptr);
	~ImageInspectorOverlay() override;

	// Covers the viewport of view (detaching from the previous one); null detaches.
	void setView(QAbstractScrollArea *view);
	// Drawing size relative to an 800-pixel widget, within 0.2 .. 4.
	double scaleFactor() const;
	void setOpacity(double opacity);
	// Copies every field of result and repaints.
	void setResult(const InspectionResult &result);
	// Drops the shown result and supersedes a run under way.
	void clearResult();
	// Starts an inspection of a copy of image and returns at once.
	void runInspection(const preview_image &image);

	// What the overlay holds, for its owner and the tests.
	InspectionResult result() const;
	QByteArray statusMessage() const { return m_status_message; }
	bool running() const { return m_watcher != nullptr; }
	double imageSizeFactor() const { return m_image_size_factor; }

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

private:
	void supersede();
	void onFinished(QFutureWatcher<InspectionResult> *watcher, uint64_t generation, double size_factor);
	void drawStatusPanel(QPainter &painter);
	void drawOctagon(QPainter &painter, const QRectF &rect);
	void drawResult(QPainter &painter);
	void drawStars(QPainter &painter);
	QColor colour(int r, int g, int b, int alpha) const;

	std::vector<double> targetHfd;
	double centerHfd = 0;
	double m_opacity = 0.85;
	std::vector<int32_t> targetFound;
	std::vector<int32_t> targetUsed;
	std::vector<int32_t> targetDropped;
	int32_t centerFound = 0;
	int32_t centerUsed = 0;
	int32_t centerDropped = 0;
	std::vector<QPointF> starPositions;
	std::vector<double> starRadii;
	std::vector<QPointF> unmatchedPositions;
	double m_scale = 1.0;
	double m_image_size_factor = 0;
	std::vector<double> cellEccentricity;
	std::vector<double> cellOrientation;
	QPointer<QAbstractScrollArea> m_view;
	QFutureWatcher<InspectionResult> *m_watcher = nullptr;
	std::atomic<uint64_t> m_generation { 0 };
	QByteArray message;
	QByteArray m_status_message;
};

#endif
