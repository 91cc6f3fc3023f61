// The viewer's graphics view: hand-drag panning, wheel zoom, cross cursor, and
// overlays that follow the picture while it scrolls.
#ifndef ZEL_GRAPHICSVIEW_H
#define ZEL_GRAPHICSVIEW_H

#include <QGraphicsView>

class ImageViewer;

class GraphicsView : public QGraphicsView {
	Q_OBJECT
public:
	explicit GraphicsView(ImageViewer *viewer);
	~GraphicsView() override;

	// Called by the viewer as it goes: the view outlives its destructor body.
	void forgetViewer() { m_viewer = nullptr; }

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void wheelEvent(QWheelEvent *event) override;
	void enterEvent(QEvent *event) override;
	void scrollContentsBy(int dx, int dy) override;

private:
	ImageViewer *m_viewer;
};

#endif
