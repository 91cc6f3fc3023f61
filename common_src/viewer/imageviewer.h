// ImageViewer: the image view every window embeds. A toolbar above a zoomable
// graphics view that shows one preview_image with its marks, pixel readout and
// statistics panel. Menus only emit requests; the owner rebuilds the preview
// and shows it again through setImage. GUI thread only.
#ifndef ZEL_IMAGEVIEWER_H
#define ZEL_IMAGEVIEWER_H

#include <stdint.h>
#include <QFrame>
#include <QList>
#include <QPointF>

#include "image_preview.h"
#include "image_stats.h"

class QAction;
class QGraphicsLineItem;
class QGraphicsScene;
class QLabel;
class QMenu;
class QToolButton;
class AntialiasedEllipseItem;
class AntialiasedRectItem;
class GraphicsView;
class ImageInspectorOverlay;
class PixmapItem;
class SNROverlay;

// GraphicsView is a friend and may reach the private members below. Marks and overlays are kept as
// members here, and their visibility is decided again from the stored flags and centres whenever
// reapplyMarks runs.
class ImageViewer : public QFrame {
	Q_OBJECT
	friend class GraphicsView;
public:
	// previousNext and debayerMenu have the same names as the parameters of buildToolBar and
	// buildMenu.
	ImageViewer(QWidget *parent = nullptr, bool previousNext = false, bool debayerMenu = false);
	~ImageViewer() override;

	void setStretch(int level);
	void setDebayer(uint32_t bayer_pat);
	void setBalance(int balance);
	void showStretchButton(bool show);
	void showZoomButtons(bool show);
	void enableLiveStackMode(bool on);
	void updateStackButton(bool stackable);
	void setShowingStack(bool showing_stack);
	bool isShowingStack() const { return m_showing_stack; }
	void setToolBarMode(int mode);
	int toolBarMode() const { return m_toolbar_mode; }
	void enableAntialiasing(bool on);
	bool antialiasingEnabled() const;
	PixmapItem *pixmapItem() const { return m_pixmap; }
	preview_image *currentImage() const;
	QString text() const;
	// Style sheet of the caption label (the text shown with the picture).
	void setCaptionStyleSheet(const QString &sheet);
	QString captionStyleSheet() const;
	void addToolBarWidget(QWidget *widget);
	QRect imageArea() const;
	// View transform := scale(zoom percentage / 100); emits zoomChanged.
	void applyZoom();

signals:
	void imageChanged();
	// A signal, unlike the slot onSetImage. Owners emit it to hand a rebuilt preview back to the
	// viewer.
	void setImage(preview_image &im);
	void mouseRightPress(double x, double y, Qt::KeyboardModifiers modifiers);
	// Emitted only after a right click whose position has a sky position, and only while WCS
	// display is on.
	void mouseRightPressRADec(double ra, double dec, double telescope_ra, double telescope_dec, Qt::KeyboardModifiers modifiers);
	// Carries the view's horizontal scale factor rather than the percentage: 150% is sent as 1.5.
	void zoomChanged(double scale);
	void stretchChanged(int level);
	void debayerChanged(uint32_t bayer_pat);
	void BalanceChanged(int balance);
	void previousRequested();
	void nextRequested();
	void viewerResized();
	void viewerShown();
	void showStackChanged(bool showing_stack);

public slots:
	void setText(QString txt);
	void setToolTip(QString txt);
	void onSetImage(preview_image &im);
	void setImageStats(ImageStats stats);
	void showSelection(bool show);
	// Keeps the current side of the square. moveResizeSelection also sets the side.
	void moveSelection(double x, double y);
	void moveResizeSelection(double x, double y, int size);
	void showExtraSelection(bool show);
	// point_list is only read. Each call replaces all earlier circles.
	void moveResizeExtraSelection(QList<QPointF> &point_list, int size);
	void showReference(bool show);
	void moveReference(double x, double y);
	void centerReference();
	void showWCS(bool show);
	void showEdgeClipping(bool show);
	void resizeEdgeClipping(double edge_clipping);
	void zoomFit();
	void zoomOriginal();
	void zoomIn();
	void zoomOut();
	void mouseAt(double x, double y);
	void mouseRightPressAt(double x, double y, Qt::KeyboardModifiers modifiers);
	void mouseLeftPressAt(double x, double y, Qt::KeyboardModifiers modifiers);
	void mouseLeftDoubleClickAt(double x, double y, Qt::KeyboardModifiers modifiers);
	void stretchNone();
	void stretchSlight();
	void stretchModerate();
	void stretchNormal();
	void stretchHard();
	void debayerAuto();
	void debayerNone();
	void debayerGBRG();
	void debayerGRBG();
	void debayerRGGB();
	void debayerBGGR();
	void onAutoBalance();
	void onNoBalance();
	void onPrevious();
	void onNext();
	void enableSNRMode(bool enable);
	void showSNROverlay(bool show);
	void calculateAndShowSNR(double x, double y);
	void updateSNROverlayPosition();
	void runImageInspection();
	void showInspectionOverlay(bool show);
	void updateInspectionOverlayPosition();

protected:
	void enterEvent(QEvent *event) override;
	void leaveEvent(QEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	void showEvent(QShowEvent *event) override;

private:
	void buildToolBar(bool previousNext, bool debayerMenu);
	QMenu *buildMenu(bool debayerMenu);
	void createMarks();
	void createOverlayLabels();
	void createStarCircles();
	void setStackButtonLook(bool stack, bool stackable);
	// True once the pixmap item holds a non-null pixmap. The show and move slots check it, so that
	// marks do not appear over an empty view.
	bool hasPicture() const;
	void reapplyMarks();
	void hideStarMeasurement();
	// Shared tail of zoomFit, zoomOriginal, zoomIn and zoomOut. It repositions overlays that
	// follow the zoom.
	void zoomTail();
	void updateZoomLabel();
	void placeSNROverlay();
	void fitInspectionOverlay();

	// Zoom as a percentage, where 100 is 1:1. zoomFit reads it back from the view transform, and
	// the other zooms set it directly.
	double m_zoom = 0;
	QLabel *m_title_label = nullptr;
	QLabel *m_status_label = nullptr;
	QLabel *m_stats_label = nullptr;
	QLabel *m_histogram_label = nullptr;
	GraphicsView *m_view = nullptr;
	PixmapItem *m_pixmap = nullptr;
	AntialiasedRectItem *m_selection = nullptr;
	AntialiasedRectItem *m_edge_clipping_mark = nullptr;
	QGraphicsLineItem *m_ref_x = nullptr;
	QGraphicsLineItem *m_ref_y = nullptr;
	// Mark centres are truncated to integers. A centre of (0, 0) means the mark is absent. A
	// centre with one zero coordinate, such as (0, 5), still counts as a mark.
	int32_t m_selection_x = 0;
	int32_t m_selection_y = 0;
	int32_t m_reference_x = 0;
	int32_t m_reference_y = 0;
	// Edge-clipping margin in picture pixels, kept so the rectangle can be rebuilt for a new
	// picture size.
	double m_edge_clipping = 0;
	QList<AntialiasedEllipseItem *> m_extra_selections;
	bool m_extra_selection_visible = false;
	QWidget *m_toolbar = nullptr;
	// Set by zoomFit. Every other zoom operation clears it.
	bool m_fit = true;
	bool m_selection_visible = false;
	bool m_reference_visible = false;
	bool m_show_wcs = false;
	bool m_edge_clipping_visible = false;
	int32_t m_toolbar_mode = 0;
	QToolButton *m_stretch_button = nullptr;
	QToolButton *m_zoom_out_button = nullptr;
	QToolButton *m_zoom_in_button = nullptr;
	// Five stretch actions, one per stretchNone to stretchHard slot. The debayer array has six
	// entries, as many as the debayer slots, and the balance array has two.
	QAction *m_stretch_act[5] = {};
	QAction *m_debayer_act[6] = {};
	QAction *m_neutralization_act[2] = {};
	SNROverlay *m_snr_overlay = nullptr;
	ImageInspectorOverlay *m_inspection_overlay = nullptr;
	QToolButton *m_stack_button = nullptr;
	bool m_showing_stack = false;
	bool m_inspection_overlay_shown = false;
	AntialiasedEllipseItem *m_star_circles[3] = {};
	bool m_snr_mode = false;
	bool m_snr_overlay_shown = false;
	QPointF m_star_center;
	// zoomTail repositions the measurement panel only while this radius is positive.
	double m_aperture_radius = 0;
	double m_annulus_inner_radius = 0;
	double m_annulus_outer_radius = 0;
	QGraphicsScene *m_scene = nullptr;
	QMetaObject::Connection m_inspection_overlay_gone;
};

#endif
