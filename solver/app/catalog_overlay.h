// CatalogOverlay: the catalogue stars and deep-sky objects drawn over a solved
// image, with name labels laid out for the current zoom. Positions come from
// the image's WCS block through the gnomonic projection of the solution.
// GUI thread only.
#ifndef ZEL_CATALOG_OVERLAY_H
#define ZEL_CATALOG_OVERLAY_H

#include "solution_overlay.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

class QGraphicsItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;

// Pixel position (x, y) of the sky position ra, dec (degrees) on the image.
// Returns 0, or -1 when the image has no usable WCS or the position is 90
// degrees or more from the image centre.
int radec_to_image(const preview_image &image, double ra, double dec, double *x, double *y);

// Rotation, degrees, between the J2000 frame and the frame of date at the J2000
// position ra (hours), dec (degrees): the position angle, measured in the frame
// of date, of the J2000 north. A solution's angle plus this is its angle in the
// frame of date.
double jnow_frame_rotation(double ra, double dec);

// "HIP n" below 130000, else the packed Tycho-2 identifier "TYC a-b-c".
QString overlay_star_id_text(int32_t id);

// The first Messier designation among the comma-separated names, else the id.
QString overlay_dso_label(const char *id, const char *names);

// Labels with the smaller priority are placed first.
double overlay_priority(const char *names, float mag);

struct OverlayLabel {
	QGraphicsSimpleTextItem *item;
	double x, y;       // anchor, image pixels
	double radius;     // marker radius for a marker's label, 0 for an ellipse's
	double priority;
};

class CatalogOverlay : public SolutionOverlay {
public:
	explicit CatalogOverlay(QGraphicsItem *parent);
	// The items stay with the scene they belong to.
	~CatalogOverlay() override = default;

	void clear() override;
	void build(const preview_image &image, bool jnow, bool deep_sky, bool stars, int *deep_sky_count, int *star_count) override;
	void layout_labels() override;

	void add_label(double x, double y, double radius, double priority, const QColor &colour, const QString &text);
	void add_marker(double x, double y, double priority, const QColor &colour, const QString &label, const QString &tool_tip);
	// Sizes in image pixels, rotation in degrees. False, drawing nothing, when
	// the ellipse does not overlap the image.
	bool add_ellipse(double x, double y, double major, double minor, double rotation, double priority, const QColor &colour, const QString &label, const QString &tool_tip);

	QGraphicsRectItem *frame;
	std::vector<OverlayLabel> labels;
	std::vector<QPointF> marker_points;
	double marker_radius = 10;

private:
	int add_deep_sky(const preview_image &image, bool jnow, double field_radius);
	int add_stars(const preview_image &image, bool jnow, double field_radius);
	QPointF ellipse_anchor(double x, double y, double major, double minor, double rotation, bool *overlaps) const;
	bool place_label(const OverlayLabel &label, double k, bool avoid_markers, std::vector<QRectF> *placed) const;
};

#endif
