// CatalogOverlay: the sky-to-image mapping, the texts of the catalogue rows and
// the build of the deep-sky and star passes.
#include "catalog_overlay.h"

#include <QGraphicsRectItem>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <math.h>

#include "image_preview.h"
#include "indigo_base.h"
#include "indigocat.h"
#include "utils.h"
#include "viewer_functions.h"

// Multiplying by DEG turns degrees into radians, and dividing by it turns radians back into
// degrees, as the atan2 results below are.
#define DEG (M_PI / 180)
// After sorting by magnitude, add_stars keeps at most this many of the brightest stars found on
// the image.
#define MAX_STARS 100

static const QColor star_colour(255, 210, 90);
static const QColor deep_sky_colour(90, 200, 255);

// Cosine of the angular distance between two positions, degrees.
static double cos_distance(double ra1, double dec1, double ra2, double dec2) {
	// Spherical law of cosines: 1 for the same position, 0 at 90 degrees apart, -1 for opposite
	// points.
	return sin(dec1 * DEG) * sin(dec2 * DEG) + cos(dec1 * DEG) * cos(dec2 * DEG) * cos((ra1 - ra2) * DEG);
}

int radec_to_image(const preview_image &image, double ra, double dec, double *x, double *y) {
	const preview_wcs &wcs = image.m_wcs;
	// A zero scale means the image has no solution, and it would also make the plane distance g
	// below a division by zero.
	if (wcs.scale == 0)
		return -1;
	// The gnomonic plane only holds the hemisphere around the centre, so positions 90 degrees or
	// more away are rejected; the negated test also rejects a NaN distance.
	if (!(cos_distance(ra, dec, wcs.ra, wcs.dec) > 0))
		return -1;
	// Gnomonic, like the solution and the .wcs file: the plane one radian, in
	// pixels, from the centre of the sphere.
	const double g = 180 / (M_PI * wcs.scale);
	double u, v, dx, dy;
	// Tangent-plane offsets of the position from the WCS centre, at g pixels per radian; for
	// example, a scale of 0.001 degrees per pixel gives g of about 57296.
	radec_to_tan_plane(ra, dec, wcs.ra, wcs.dec, 0, 0, g, &u, &v);
	// Turns the plane offsets into pixel offsets by the block's angle and parity.
	if (tan_plane_to_image(u, v, wcs.angle, wcs.parity, &dx, &dy) != 0)
		return -1;
	*x = image.width() * 0.5 + dx;
	*y = image.height() * 0.5 + dy;
	// The offsets are measured from the image centre, so the WCS centre itself lands at (width /
	// 2, height / 2).
	return 0;
}

// Converts two J2000 points 0.01 degrees apart along the meridian into the frame of date, then
// takes the bearing from the first to the second with the position-angle formula.
double jnow_frame_rotation(double ra, double dec) {
	// Stepping toward the equator keeps the second point off the pole, where RA has no meaning.
	const double step = dec > 0 ? -0.01 : 0.01;     // never across a pole
	double ra1 = ra, dec1 = dec, ra2 = ra, dec2 = dec + step;
	indigocat_j2k_to_jnow_pm(&ra1, &dec1, 0, 0);
	indigocat_j2k_to_jnow_pm(&ra2, &dec2, 0, 0);
	// The RA difference is in hours, so it is multiplied by 15 before the conversion to radians.
	const double da = (ra2 - ra1) * 15 * DEG, d1 = dec1 * DEG, d2 = dec2 * DEG;
	double pa = atan2(sin(da) * cos(d2), cos(d1) * sin(d2) - sin(d1) * cos(d2) * cos(da)) / DEG;
	// A southward step measures the direction of south, so adding 180 turns it back to north.
	if (step < 0)
		pa += 180;
	// Brings the angle into (-180, 180]; for example, 190 becomes -170.
	return pa > 180 ? pa - 360 : pa;
}

QString overlay_star_id_text(int32_t id) {
	// Ids below 130000 are shown as Hipparcos numbers.
	if (id < 130000)
		return QString("HIP %1").arg(id);
	// A Tycho id packs three fields: the bits from 17 up, 14 bits from bit 3, and the low 3 bits.
	// For example, (5 << 17) | (1234 << 3) | 1 = 665233 gives "TYC 5-1234-1".
	return QString("TYC %1-%2-%3").arg(id >> 17).arg((id >> 3) & 0x3FFF).arg(id & 7);
}

QString overlay_dso_label(const char *id, const char *names) {
	// The pattern is static so it is compiled once; its anchors accept a whole part such as "M31"
	// but not "NGC 224".
	static const QRegularExpression messier("^M\\d+$");
	if (names)
		for (const QString &part : QString::fromUtf8(names).split(','))
			if (messier.match(part.trimmed()).hasMatch())
				return part.trimmed();
	// With no names, or with no Messier name among them, the label is the catalogue id.
	return QString::fromUtf8(id);
}

double overlay_priority(const char *names, float mag) {
	// Any named object sorts before every unnamed one: a named object of magnitude 8 gets -92,
	// while an unnamed one of magnitude 3 gets 3.
	if (names && *names)
		return mag - 100.0;
	// A magnitude of zero or below is treated as unknown and gets 99, so such rows are placed
	// last.
	return mag > 0 ? mag : 99.0;
}

// Id, other names, type, magnitude and size, one a line.
static QString dso_tool_tip(const indigo_dso_entry &row) {
	QString text = QString::fromUtf8(row.id);
	if (row.names && *row.names)
		text += ", " + QString::fromUtf8(row.names);
	// A type outside the description table gives an empty type line instead of reading past the
	// table.
	const char *type = row.type >= 0 && row.type < INDIGOCAT_DSO_TYPE_COUNT ? indigocat_dso_type_description[row.type] : "";
	text = QString("%1\n%2").arg(text, QString::fromUtf8(type));
	if (row.mag > 0)
		text += QString("\nMag %1").arg(row.mag, 0, 'f', 1);
	if (row.major > 0)
		text += QString("\n%1' x %2'").arg(row.major, 0, 'f', 1).arg(row.minor, 0, 'f', 1);
	return text;
}

// Removes the previous pass first; both counts are zeroed before the scale test, so they are valid
// even when an image without a solution returns early.
void CatalogOverlay::build(const preview_image &image, bool jnow, bool deep_sky, bool stars, int *deep_sky_count, int *star_count) {
	clear();
	*deep_sky_count = *star_count = 0;
	const int w = image.width(), h = image.height();
	const preview_wcs &wcs = image.m_wcs;
	if (wcs.scale == 0)
		return;
	indigo_debug("%s(): x = %f, y = %f => RA = %s, Dec = %s", "wcs_data", w / 2.0, h / 2.0, indigo_dtos(wcs.ra / 15, VIEWER_HOURS_FORMAT), indigo_dtos(wcs.dec, VIEWER_DEGREES_FORMAT));
	frame->setRect(0, 0, w, h);
	// The marker radius is 0.7% of the longer side, at least 10 pixels; a 4000 px wide image gives
	// 28.
	marker_radius = std::max(std::max(w, h) * 0.7 / 100, 10.0);
	// Half the diagonal in degrees, which is the distance from the centre to a corner; a 3000 x
	// 2000 image at 0.001 degrees per pixel gives about 1.80.
	const double field_radius = sqrt((double)w * w + (double)h * h) / 2 * wcs.scale;
	if (deep_sky)
		*deep_sky_count = add_deep_sky(image, jnow, field_radius);
	if (stars)
		*star_count = add_stars(image, jnow, field_radius);
	// The sort is stable, so labels of equal priority keep their order of insertion, deep-sky
	// before stars, when layout_labels places them.
	std::stable_sort(labels.begin(), labels.end(), [](const OverlayLabel &a, const OverlayLabel &b) { return a.priority < b.priority; });
	layout_labels();
}

// Rotation on the image, degrees, of the direction of position angle pa at
// (ra, dec), found by projecting a point a little way along it.
static double image_rotation(const preview_image &image, double ra, double dec, double x, double y, double pa) {
	// A step worth 10 image pixels on the sky.
	const double step = 10 * image.m_wcs.scale;
	double x2, y2;
	// The RA step is divided by cos(dec) so that it spans the same angle at any declination; the
	// clamp keeps it finite at a pole. If the projection fails, the rotation is 0.
	if (radec_to_image(image, ra + sin(pa * DEG) * step / std::max(cos(dec * DEG), 1e-6), dec + cos(pa * DEG) * step, &x2, &y2) != 0)
		return 0;
	return atan2(y2 - y, x2 - x) / DEG;
}

int CatalogOverlay::add_deep_sky(const preview_image &image, bool jnow, double field_radius) {
	const indigo_dso_entry *rows = indigocat_get_dso_data();
	const double s = image.m_wcs.scale, ra0 = image.m_wcs.ra, dec0 = image.m_wcs.dec;
	const int w = image.width(), h = image.height();
	int count = 0;
	// The catalogue ends at the first row with a null id.
	for (const indigo_dso_entry *row = rows; row && row->id; row++) {
		// The catalogue RA is in hours and is turned into degrees.
		const double ra = 15 * (jnow ? row->ra_now : row->ra), dec = jnow ? row->dec_now : row->dec;
		// Sizes are in arcminutes and are turned into degrees; a missing minor axis makes a
		// circle.
		const double major = row->major / 60.0;
		double minor = row->minor > 0 ? row->minor / 60.0 : major;
		// Rows of a non-zero type with no position angle are drawn as circles.
		if (row->type != 0 && row->angle == 0)
			minor = major;
		const double reach = field_radius + major / 2;
		// A quick reject of rows farther than the field radius plus half the object's size. It is
		// skipped once reach is 90 or more, where the cosine test would not hold and
		// radec_to_image already rejects the far hemisphere.
		if (reach < 90 && cos_distance(ra, dec, ra0, dec0) < cos(reach * DEG))
			continue;
		double x, y;
		if (radec_to_image(image, ra, dec, &x, &y) != 0)
			continue;
		// The major axis in image pixels.
		const double m = major / s;
		// Keeps objects whose centre lies within half the major axis of the image on each side, so
		// large objects just off the edge still count.
		if (x < -m / 2 || x > w + m / 2 || y < -m / 2 || y > h + m / 2)
			continue;
		const QString label = overlay_dso_label(row->id, row->names);
		const double priority = overlay_priority(row->names, row->mag);
		// Objects smaller than a marker's diameter get a marker, but only when their centre is on
		// the image; larger ones get an ellipse, which add_ellipse drops when it misses the image.
		if (m < 2 * marker_radius) {
			if (x >= 0 && x < w && y >= 0 && y < h) {
				add_marker(x, y, priority, deep_sky_colour, label, dso_tool_tip(*row));
				count++;
			}
		} else if (add_ellipse(x, y, m, minor / s, image_rotation(image, ra, dec, x, y, row->angle), priority, deep_sky_colour, label, dso_tool_tip(*row))) {
			count++;
		}
	}
	return count;
}

namespace {

// Holds the projected position so each kept star is projected only once.
struct StarCandidate {
	float mag;
	const indigo_star_entry *row;
	double x, y;
};

}

int CatalogOverlay::add_stars(const preview_image &image, bool jnow, double field_radius) {
	const indigo_star_entry *rows = indigocat_get_star_data();
	const double ra0 = image.m_wcs.ra, dec0 = image.m_wcs.dec;
	const int w = image.width(), h = image.height();
	// A threshold of -1 lets every star pass the distance test when the field radius reaches 90
	// degrees.
	const double threshold = field_radius < 90 ? cos(field_radius * DEG) : -1;
	std::vector<StarCandidate> candidates;
	// The star table ends at the first row with a zero hip.
	for (const indigo_star_entry *row = rows; row && row->hip; row++) {
		const double ra = 15 * (jnow ? row->ra_now : row->ra), dec = jnow ? row->dec_now : row->dec;
		if (cos_distance(ra, dec, ra0, dec0) < threshold)
			continue;
		double x, y;
		if (radec_to_image(image, ra, dec, &x, &y) != 0)
			continue;
		if (x >= 0 && x < w && y >= 0 && y < h)
			candidates.push_back({ row->mag, row, x, y });
	}
	// Brightest first, since a smaller magnitude is brighter; the stable sort keeps the table
	// order when magnitudes are equal.
	std::stable_sort(candidates.begin(), candidates.end(), [](const StarCandidate &a, const StarCandidate &b) { return a.mag < b.mag; });
	if (candidates.size() > MAX_STARS)
		candidates.resize(MAX_STARS);
	for (const StarCandidate &c : candidates) {
		const QString id = overlay_star_id_text(c.row->hip);
		// The star's name when it has one, else its catalogue id.
		const QString label = c.row->name && *c.row->name ? QString::fromUtf8(c.row->name) : id;
		const QString tip = QString("%1\n%2\nMag %3").arg(label, id).arg(c.row->mag, 0, 'f', 2);
		add_marker(c.x, c.y, overlay_priority(c.row->name, c.row->mag), star_colour, label, tip);
	}
	// The count is the number of markers drawn, at most MAX_STARS.
	return (int)candidates.size();
}
