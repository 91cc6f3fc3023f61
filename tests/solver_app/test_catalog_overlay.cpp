// The catalogue overlay: the sky-to-image mapping against the solver's own
// projection and astropy's reading of the .wcs file, the row texts, the deep-sky
// shapes and their label anchors, the label layout, and the overlay of fields
// rendered from the catalogue and solved in the plate solver window.
#include "catalog_overlay.h"
#include "engine_test_util.h"
#include "imageviewer.h"
#include "indigo_solver_sky.h"
#include "indigocat.h"
#include "pixmapitem.h"
#include "plate_solver_window.h"
#include "viewer_config.h"
#include "viewer_functions.h"
#include "wcs_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <math.h>
#include <string.h>

using namespace engine_test;

namespace {

const double DEG = M_PI / 180;

void ensure_app() {
	static int argc = 1;
	static char name[] = "test_catalog_overlay";
	static char *argv[] = { name, nullptr };
	static QApplication *app = new QApplication(argc, argv);
	(void)app;
}

preview_image solved_picture(int w, int h, double ra, double dec, double angle, int parity, double scale) {
	preview_image image(w, h, QImage::Format_RGB32);
	image.fill(Qt::black);
	image.m_wcs.ra = image.m_wcs.telescope_ra = ra;
	image.m_wcs.dec = image.m_wcs.telescope_dec = dec;
	image.m_wcs.angle = angle;
	image.m_wcs.parity = parity;
	image.m_wcs.scale = scale;
	return image;
}

double separation(double ra1, double dec1, double ra2, double dec2) {
	double s = sin((dec2 - dec1) * DEG / 2), t = sin((ra2 - ra1) * DEG / 2);
	return 2 * asin(sqrt(s * s + cos(dec1 * DEG) * cos(dec2 * DEG) * t * t)) / DEG;
}

struct AppFirst {
	AppFirst() { ensure_app(); }
};

// An overlay on a rectangle item in a scene shown by a view at zoom k.
struct OverlayScene : AppFirst {
	QGraphicsScene scene;
	QGraphicsView view;
	QGraphicsRectItem *picture;
	std::unique_ptr<CatalogOverlay> overlay;
	OverlayScene(int w, int h) {
		picture = scene.addRect(0, 0, w, h);
		view.setScene(&scene);
		overlay = std::make_unique<CatalogOverlay>(picture);
	}
	void zoom(double k) {
		view.setTransform(QTransform::fromScale(k, k));
		overlay->layout_labels();
	}
};

template <typename T> std::vector<T *> items_of(QGraphicsItem *frame) {
	std::vector<T *> found;
	for (QGraphicsItem *item : frame->childItems())
		if (T *t = dynamic_cast<T *>(item))
			found.push_back(t);
	return found;
}

// Visible labels lie inside the image and overlap no other visible label, in
// view pixels at zoom k. Returns how many are visible.
int check_labels(CatalogOverlay *overlay, double k, const char *what) {
	const QRectF image(0, 0, overlay->frame->rect().width() * k, overlay->frame->rect().height() * k);
	std::vector<QRectF> shown;
	for (const OverlayLabel &label : overlay->labels) {
		if (!label.item->isVisible())
			continue;
		const QRectF r(label.item->pos() * k, label.item->boundingRect().size());
		EXPECT_TRUE(image.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(r)) << what << " zoom " << k << " label " << label.item->text().toStdString();
		for (const QRectF &other : shown)
			EXPECT_FALSE(r.intersects(other)) << what << " zoom " << k << " label " << label.item->text().toStdString();
		shown.push_back(r);
	}
	return (int)shown.size();
}

}

// ---- the mapping -----------------------------------------------------------------------

// The overlay, the viewer's readout and the solver's projection are one gnomonic
// mapping: on a 50 degree field they agree to a small fraction of a pixel.
TEST(RadecToImage, AgreesWithTheSolverProjectionAndTheReadout) {
	struct { double ra, dec, angle; int parity; } cases[] = {
		{ 83.8, -5.4, 20, 1 }, { 83.8, -5.4, 20, -1 }, { 310, 45, 123.4, -1 }, { 10, -70, 270, 1 }, { 180, 88, 0, -1 },
	};
	const int w = 4000, h = 3000;
	const double scale = 50.0 / w;
	for (auto &c : cases) {
		preview_image image = solved_picture(w, h, c.ra, c.dec, c.angle, c.parity, scale);
		for (double px : { 0.0, 517.25, 2000.0, 3999.5 })
			for (double py : { 0.0, 1500.0, 2999.0 }) {
				double ra, dec, x, y;
				ASSERT_TRUE(wcs_sky_position(image.m_wcs, w, h, px, py, &ra, &dec, nullptr, nullptr));
				ASSERT_EQ(radec_to_image(image, ra, dec, &x, &y), 0);
				EXPECT_NEAR(x, px, 1e-6) << c.ra << " " << px << " " << py;
				EXPECT_NEAR(y, py, 1e-6) << c.ra << " " << px << " " << py;
				float sx, sy;
				ASSERT_TRUE(indigo_solver_sky_to_pixel((float)(c.ra * DEG), (float)(c.dec * DEG), (float)(c.angle * DEG), (float)(scale * DEG), w, h, c.parity, (float)(ra * DEG), (float)(dec * DEG), &sx, &sy));
				EXPECT_NEAR(x, sx, 0.05) << c.ra << " " << px << " " << py;
				EXPECT_NEAR(y, sy, 0.05) << c.ra << " " << px << " " << py;
			}
	}
}

// astropy reads the .wcs file of a solution; its sky positions of pixel
// centres come back to the same pixels through the overlay's mapping, and the
// viewer's readout gives them back. The readout is the solution's gnomonic
// projection: the chained distance of the plane at the offset's own angle
// (r / (2 tan(r s / 2))) is 0.31" off in the corner of a 6000 x 4000 frame at
// 1.5"/px and 661" at 20"/px.
TEST(RadecToImage, AgreesWithAstropyOnTheWcsFile) {
	struct { double ra, dec, angle; int parity, width, height; double field; } cases[] = {
		{ 5.5, -5.25, 30, 1, 1200, 800, 50 },
		{ 20.5, 45.0, 123.4, -1, 1000, 1500, 50 },
		{ 0.01, -80.0, 270, -1, 640, 480, 20 },
		{ 5.59, -5.39, 12, -1, 6000, 4000, 6000 * 1.5 / 3600 },
		{ 13.0, 30.0, 200, 1, 6000, 4000, 6000 * 20.0 / 3600 },
	};
	ScratchDir dir;
	for (auto &c : cases) {
		SolverSolution s = indigo_solver_default_solution();
		s.ra = s.j2000_ra = c.ra;
		s.dec = s.j2000_dec = c.dec;
		s.angle = c.angle;
		s.scale = c.field / c.width;
		s.parity = c.parity;
		s.image_width = c.width;
		s.image_height = c.height;
		const std::string path = dir.file("f.wcs");
		QString error;
		ASSERT_TRUE(save_wcs_file(QString::fromStdString(path), s, "f.fits", &error));
		// 1-based FITS pixels; the image's own pixel i spans i - 1 .. i.
		const double points[5][2] = { { 1, 1 }, { (double)c.width, 1 }, { 1, (double)c.height }, { (double)c.width, (double)c.height }, { c.width * 0.3, c.height * 0.8 } };
		std::string command = "/usr/bin/python3 '" + source_dir() + "/tests/solver_engine/wcs_reference.py' '" + path + "'";
		for (auto &p : points)
			command += " " + std::to_string(p[0]) + "," + std::to_string(p[1]);
		FILE *pipe = popen(command.c_str(), "r");
		ASSERT_NE(pipe, nullptr);
		double sky[5][2] = {};
		int read = 0;
		while (read < 5 && fscanf(pipe, "%lf %lf", &sky[read][0], &sky[read][1]) == 2)
			read++;
		ASSERT_EQ(pclose(pipe), 0);
		ASSERT_EQ(read, 5);
		preview_image image = solved_picture(c.width, c.height, 15 * c.ra, c.dec, c.angle, c.parity, s.scale);
		for (int i = 0; i < 5; i++) {
			double x, y;
			ASSERT_EQ(radec_to_image(image, sky[i][0], sky[i][1], &x, &y), 0);
			EXPECT_NEAR(x, points[i][0] - 0.5, 0.01) << "point " << i << " ra " << c.ra;
			EXPECT_NEAR(y, points[i][1] - 0.5, 0.01) << "point " << i << " ra " << c.ra;
			double ra, dec;
			ASSERT_TRUE(wcs_sky_position(image.m_wcs, c.width, c.height, points[i][0] - 0.5, points[i][1] - 0.5, &ra, &dec, nullptr, nullptr));
			EXPECT_LT(separation(ra, dec, sky[i][0], sky[i][1]) / s.scale, 0.01) << "readout, point " << i << " ra " << c.ra;
		}
	}
}

TEST(RadecToImage, RefusesWhatCannotBeDrawn) {
	preview_image image = solved_picture(100, 100, 40, 0, 0, 1, 0.01);
	double x = -7, y = -7;
	EXPECT_EQ(radec_to_image(image, 40 + 180, -10, &x, &y), -1) << "opposite side of the sky";
	EXPECT_EQ(radec_to_image(image, 130.001, 0, &x, &y), -1) << "just beyond 90 degrees";
	EXPECT_EQ(radec_to_image(image, 129.999, 0, &x, &y), 0) << "just inside the hemisphere";
	EXPECT_EQ(radec_to_image(image, 40, 89.999, &x, &y), 0);
	image.m_wcs.parity = 0;
	EXPECT_EQ(radec_to_image(image, 40, 10, &x, &y), -1);
	image.m_wcs.parity = 1;
	image.m_wcs.scale = 0;
	EXPECT_EQ(radec_to_image(image, 40, 10, &x, &y), -1);
}

// ---- row texts ------------------------------------------------------------------------------

TEST(OverlayTexts, StarIdsLabelsAndPriorities) {
	struct { int32_t id; const char *text; } ids[] = {
		{ 32349, "HIP 32349" }, { 129999, "HIP 129999" }, { 130000, "TYC 0-16250-0" }, { (4321 << 17) | (1234 << 3) | 2, "TYC 4321-1234-2" },
	};
	for (auto &c : ids)
		EXPECT_EQ(overlay_star_id_text(c.id).toStdString(), c.text) << c.id;
	struct { const char *id, *names, *label; } labels[] = {
		{ "NGC1976", "M42, Great Orion Nebula, Orion Nebula", "M42" },
		{ "NGC224", "Andromeda Galaxy,  M31 ", "M31" },
		{ "NGC1952", ", , M1,M2", "M1" },
		{ "IC434", "Horsehead Nebula, M 42, M42a, m13", "IC434" },
		{ "NGC7000", nullptr, "NGC7000" },
		{ "NGC2000", "", "NGC2000" },
	};
	for (auto &c : labels)
		EXPECT_EQ(overlay_dso_label(c.id, c.names).toStdString(), c.label) << c.id;
	EXPECT_EQ(overlay_priority("Sirius", -1.46f), -1.46f - 100.0);
	EXPECT_EQ(overlay_priority("", 5.5f), 5.5f);
	EXPECT_EQ(overlay_priority(nullptr, 0), 99);
	EXPECT_EQ(overlay_priority(nullptr, -0.5f), 99);
	EXPECT_LT(overlay_priority("Faint", 20), overlay_priority(nullptr, 0.5f)) << "a named object before any unnamed one";
}

// ---- deep-sky shapes and labels ------------------------------------------------------------------

// A 1000 x 1000 field of 10 degrees around M42: the nebula is a circle of its
// major size (position angle 0, not a galaxy), and M31-like galaxies keep their
// ellipse; markers for small objects in the image only; named labels first.
TEST(CatalogOverlay, DeepSkyShapesAroundOrion) {
	OverlayScene s(1000, 1000);
	preview_image image = solved_picture(1000, 1000, 83.82, -5.39, 0, 1, 0.01);
	int nd = -1, ns = -1;
	s.overlay->build(image, false, true, false, &nd, &ns);
	EXPECT_GT(nd, 20);
	EXPECT_EQ(ns, 0);
	bool found_m42 = false;
	for (auto *item : items_of<QGraphicsEllipseItem>(s.overlay->frame)) {
		if (item->toolTip().startsWith("NGC1976")) {
			found_m42 = true;
			EXPECT_NEAR(item->rect().width(), 90 / 60.0 / 0.01, 1e-3);
			EXPECT_NEAR(item->rect().height(), 90 / 60.0 / 0.01, 1e-3) << "a nebula without position angle is a circle";
			double x, y;
			ASSERT_EQ(radec_to_image(image, 15 * 5.587911, -5.38967, &x, &y), 0);
			EXPECT_NEAR(item->pos().x(), x, 1e-9);
			EXPECT_NEAR(item->pos().y(), y, 1e-9);
			EXPECT_TRUE(item->toolTip().contains("Nebula\nMag 4.0\n90.0' x 60.0'")) << item->toolTip().toStdString();
		}
		if (item->rect().width() < 2 * s.overlay->marker_radius) {
			EXPECT_TRUE(QRectF(0, 0, 1000, 1000).contains(item->pos())) << "a marker outside the image";
		}
	}
	EXPECT_TRUE(found_m42);
	bool seen_unnamed = false;
	for (const OverlayLabel &label : s.overlay->labels) {
		const bool named = label.priority < 50;
		EXPECT_FALSE(named && seen_unnamed) << "named after unnamed: " << label.item->text().toStdString();
		seen_unnamed = seen_unnamed || !named;
	}
	for (size_t i = 1; i < s.overlay->labels.size(); i++)
		EXPECT_LE(s.overlay->labels[i - 1].priority, s.overlay->labels[i].priority);
	EXPECT_TRUE(std::any_of(s.overlay->labels.begin(), s.overlay->labels.end(), [](const OverlayLabel &l) { return l.item->text() == "M42"; }));
	check_labels(s.overlay.get(), 1, "Orion");
}

// Galaxies (type 0) keep their ellipse even without position angle; the
// ellipse turns with the position angle on the image.
TEST(CatalogOverlay, GalaxyEllipseFollowsItsPositionAngle) {
	OverlayScene s(2000, 2000);
	// M31: NGC224 in the table; north up, east left at angle 0 and parity 1.
	preview_image image = solved_picture(2000, 2000, 10.68, 41.27, 0, 1, 0.002);
	int nd, ns;
	s.overlay->build(image, false, true, false, &nd, &ns);
	QGraphicsEllipseItem *m31 = nullptr;
	for (auto *item : items_of<QGraphicsEllipseItem>(s.overlay->frame))
		if (item->toolTip().startsWith("NGC224,"))
			m31 = item;
	ASSERT_NE(m31, nullptr);
	EXPECT_GT(m31->rect().width(), 2 * m31->rect().height()) << "elongated";
	// The major axis points along the position angle: project a point along it.
	const indigo_dso_entry *row = indigocat_get_dso_data();
	while (row->id && strcmp(row->id, "NGC224") != 0)
		row++;
	ASSERT_NE(row->id, nullptr);
	double x, y, x2, y2;
	ASSERT_EQ(radec_to_image(image, 15 * row->ra, row->dec, &x, &y), 0);
	const double step = 0.5;
	ASSERT_EQ(radec_to_image(image, 15 * row->ra + sin(row->angle * DEG) * step / cos(row->dec * DEG), row->dec + cos(row->angle * DEG) * step, &x2, &y2), 0);
	double expected = atan2(y2 - y, x2 - x) / DEG, diff = fmod(m31->rotation() - expected + 540, 180);
	EXPECT_LT(std::min(diff, 180 - diff), 0.5) << m31->rotation() << " vs " << expected;
}

// Labels of large ellipses: the middle of the visible arc, the centre clamped
// into the image, or nothing when the ellipse only comes near the image.
TEST(CatalogOverlay, EllipseLabelAnchors) {
	OverlayScene s(400, 300);
	s.overlay->frame->setRect(0, 0, 400, 300);
	const QColor c(90, 200, 255);
	// Centre left of the image, a circle of radius 100 crossing the left edge:
	// the visible arc is symmetric about y = 150, its middle at x = 50.
	ASSERT_TRUE(s.overlay->add_ellipse(-50, 150, 200, 200, 0, 1, c, "arc", "tip"));
	EXPECT_NEAR(s.overlay->labels.back().x, 50, 0.5);
	EXPECT_NEAR(s.overlay->labels.back().y, 150, 2);
	// A huge ellipse around the whole image, centre above it: clamped to the top edge.
	ASSERT_TRUE(s.overlay->add_ellipse(200, -100, 20000, 20000, 30, 2, c, "around", "tip"));
	EXPECT_NEAR(s.overlay->labels.back().x, 200, 1e-9);
	EXPECT_NEAR(s.overlay->labels.back().y, 0, 1e-9);
	// Near the corner but not touching it (the corner lies outside the rotated ellipse).
	const size_t before = s.overlay->frame->childItems().size();
	EXPECT_FALSE(s.overlay->add_ellipse(-60, -60, 160, 40, -45, 3, c, "near", "tip"));
	EXPECT_EQ(s.overlay->frame->childItems().size(), before) << "nothing drawn";
	// Centre inside: the label sits on the centre.
	ASSERT_TRUE(s.overlay->add_ellipse(123, 45, 60, 30, 10, 4, c, "inside", "tip"));
	EXPECT_EQ(s.overlay->labels.back().x, 123);
	EXPECT_EQ(s.overlay->labels.back().y, 45);
	EXPECT_EQ(s.overlay->labels.back().radius, 0);
}

// ---- label layout ------------------------------------------------------------------------------

// The first free place beside a marker: left when the right side runs into a
// neighbour's marker at zoom 1, right at zoom 8 where the markers have grown
// apart from the labels, which keep their screen size.
TEST(CatalogOverlay, LabelsGoBesideTheirMarkersAndStayInside) {
	OverlayScene s(200, 100);
	s.overlay->frame->setRect(0, 0, 200, 100);
	s.overlay->marker_radius = 10;
	const QColor c(255, 210, 90);
	s.overlay->add_marker(100, 50, 1, c, "middle", "tip");
	s.overlay->add_marker(195, 50, 2, c, "right edge", "tip");
	s.overlay->add_marker(130, 50, 3, c, "neighbour", "tip");
	s.zoom(1);
	const OverlayLabel &middle = s.overlay->labels[0];
	ASSERT_TRUE(middle.item->isVisible());
	const QSizeF size = middle.item->boundingRect().size();
	ASSERT_GT(size.width(), 20);
	EXPECT_DOUBLE_EQ(middle.item->pos().x(), 100 - 12 - size.width()) << "left of the marker, radius + 2 away";
	EXPECT_DOUBLE_EQ(middle.item->pos().y(), 50 - size.height() / 2);
	const OverlayLabel &edge = s.overlay->labels[1];
	ASSERT_TRUE(edge.item->isVisible());
	EXPECT_LE(edge.item->pos().x() + edge.item->boundingRect().width(), 200.0) << "no room on the right: another side";
	check_labels(s.overlay.get(), 1, "three markers");
	s.zoom(8);
	EXPECT_DOUBLE_EQ(middle.item->pos().x(), 100 + (10 * 8 + 2) / 8.0) << "right of the marker";
	EXPECT_DOUBLE_EQ(middle.item->pos().y(), 50 - size.height() / 2 / 8);
	check_labels(s.overlay.get(), 8, "three markers");
}

// A label that fits nowhere inside the image at a low zoom is hidden, and shown
// again when the zoom makes room.
TEST(CatalogOverlay, LabelHiddenWhenItFitsNowhere) {
	OverlayScene s(60, 20);
	s.overlay->frame->setRect(0, 0, 60, 20);
	s.overlay->marker_radius = 2;
	s.overlay->add_marker(30, 10, 1, QColor(255, 210, 90), "A rather long star name", "tip");
	s.zoom(1);
	EXPECT_FALSE(s.overlay->labels[0].item->isVisible());
	s.zoom(10);
	EXPECT_TRUE(s.overlay->labels[0].item->isVisible());
	check_labels(s.overlay.get(), 10, "long name");
	s.zoom(1);
	EXPECT_FALSE(s.overlay->labels[0].item->isVisible());
}

// ---- build edge cases -----------------------------------------------------------------------------

TEST(CatalogOverlay, NoWcsOrNoParityDrawsNothing) {
	OverlayScene s(500, 500);
	preview_image image = solved_picture(500, 500, 83.8, -5.4, 0, 1, 0.02);
	int nd, ns;
	s.overlay->build(image, false, true, true, &nd, &ns);
	EXPECT_GT(nd, 0);
	EXPECT_GT(ns, 0);
	image.m_wcs.parity = 0;
	s.overlay->build(image, false, true, true, &nd, &ns);
	EXPECT_EQ(nd, 0);
	EXPECT_EQ(ns, 0);
	EXPECT_TRUE(s.overlay->frame->childItems().isEmpty());
	image.m_wcs.parity = 1;
	image.m_wcs.scale = 0;
	s.overlay->build(image, false, true, true, &nd, &ns);
	EXPECT_EQ(nd + ns, 0);
	EXPECT_TRUE(s.overlay->labels.empty());
	EXPECT_TRUE(s.overlay->marker_points.empty());
}

// The 100 brightest stars of the image, whatever the field: a field wider than
// a hemisphere still marks only stars in front and on the image.
TEST(CatalogOverlay, HundredBrightestStarsOnTheImage) {
	struct { double ra, dec, scale; int w, h; } cases[] = {
		{ 83.8, -5.4, 0.02, 1000, 800 },     // 20 x 16 degrees
		{ 200, 60, 0.25, 1000, 1000 },        // diagonal beyond 180 degrees
		{ 10, 10, 0.0005, 1000, 1000 },       // half a degree: fewer than 100
	};
	const indigo_star_entry *stars = indigocat_get_star_data();
	for (auto &c : cases) {
		OverlayScene s(c.w, c.h);
		preview_image image = solved_picture(c.w, c.h, c.ra, c.dec, 15, -1, c.scale);
		int nd, ns;
		s.overlay->build(image, false, false, true, &nd, &ns);
		std::vector<float> in_frame;
		for (const indigo_star_entry *row = stars; row->hip; row++) {
			double x, y;
			if (radec_to_image(image, 15 * row->ra, row->dec, &x, &y) == 0 && x >= 0 && x < c.w && y >= 0 && y < c.h)
				in_frame.push_back(row->mag);
		}
		std::sort(in_frame.begin(), in_frame.end());
		ASSERT_EQ(ns, (int)std::min<size_t>(100, in_frame.size())) << c.scale;
		EXPECT_EQ(s.overlay->marker_points.size(), (size_t)ns);
		float faintest = -100;
		for (auto *item : items_of<QGraphicsEllipseItem>(s.overlay->frame)) {
			EXPECT_TRUE(QRectF(0, 0, c.w, c.h).contains(item->pos())) << c.scale;
			faintest = std::max(faintest, item->toolTip().section("Mag ", 1).toFloat());
		}
		if (ns == 100) {
			EXPECT_NEAR(faintest, in_frame[99], 0.006) << "the 100 brightest";
		}
		for (double k : { 0.5, 1.0, 3.0 }) {
			s.zoom(k);
			check_labels(s.overlay.get(), k, "stars");
		}
	}
}

// ---- fields rendered from the catalogue, solved in the window -------------------------------------

namespace {

struct OverlayWindowTest : ::testing::Test {
	ScratchDir dir;
	std::string index_folder;
	void SetUp() override {
		ensure_app();
		setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
		setenv("INDIGO_CACHE_BASE", dir.file("cache").c_str(), 1);
		mkdir(dir.file("cache").c_str(), 0755);
		index_folder = dir.file("cache/solver");
		mkdir(index_folder.c_str(), 0755);
		viewer_config_defaults(&viewer_config);
		viewer_config.log_level = 1;
		format_config_path(viewer_config_path, dir.path.c_str(), "zel_platesolver.conf");
	}
};

double separation_deg(double ra1, double dec1, double ra2, double dec2) {
	const double r = M_PI / 180;
	const double c = sin(dec1 * r) * sin(dec2 * r) + cos(dec1 * r) * cos(dec2 * r) * cos((ra1 - ra2) * r);
	return acos(std::max(-1.0, std::min(1.0, c))) / r;
}

// The catalogue's stars (J2000, at epoch J2000.0), keyed by Hipparcos number.
std::map<int, ToolStar> catalogue_stars() {
	std::map<int, ToolStar> stars;
	for (const indigo_star_entry *row = indigocat_get_star_data(); row->hip; row++)
		stars[row->hip] = { 15 * row->ra, row->dec, row->mag };
	return stars;
}

}

// Fields of 20, 12 and 6 degrees, J2000 and JNow, drawn from the catalogue (with fainter
// synthetic stars for the smaller ones) and solved by the engine: every star
// marker sits within a pixel of its rendered star, at most 100 are drawn, and
// the labels stay inside the image at every zoom.
TEST_F(OverlayWindowTest, MarkersSitOnTheRenderedStars) {
	struct { double ra, dec, angle, arcsec; int parity; float index; double epoch; } cases[] = {
		{ 84.3, 2.0, 20, 120, 1, 10, 2000 },   // at (83.8, 2) a blind solve hung on the stars' sub-pixel phase
		{ 310.0, 42.0, 123.4, 72, -1, 5, 2000 },
		{ 190.0, -60.0, 250, 36, 1, 2, 2000 },
		{ 310.0, 62.0, 123.4, 120, -1, 10, 0 },
	};
	const std::map<int, ToolStar> catalogue = catalogue_stars();
	for (auto &c : cases) {
		SCOPED_TRACE(c.ra);
		std::vector<ToolStar> sky;
		// The catalogue around the field only: the index stays small.
		for (auto &entry : catalogue)
			if (separation_deg(entry.second.ra, entry.second.dec, c.ra, c.dec) < 16)
				sky.push_back(entry.second);
		SyntheticSkyOptions o;
		o.seed = 11;
		o.count = 1500;
		o.mag_min = 8;
		o.mag_max = 10;
		o.ra = c.ra;
		o.dec = c.dec;
		o.radius = 10;
		for (const ToolStar &s : toolkit_synthetic_sky(o))
			sky.push_back(s);
		std::string error;
		ASSERT_TRUE(toolkit_make_index_files(sky, index_folder.c_str(), { c.index }, IndexMakerOptions(), &error)) << error;
		FieldOptions f;
		f.ra = c.ra;
		f.dec = c.dec;
		f.angle = c.angle;
		f.scale = c.arcsec;
		f.parity = c.parity;
		f.width = 600;
		f.height = 400;
		f.zero_point = 17;
		f.noise = 8;
		f.background = 800;
		std::vector<uint16_t> pixels;
		const std::string image = dir.file("field.fits");
		ASSERT_TRUE(toolkit_render_field(sky, f, &pixels, &error)) << error;
		ASSERT_TRUE(toolkit_write_fits_image(image.c_str(), pixels, f, &error)) << error;

		char scale_text[32];
		indigo_solver_scale_text(c.index, scale_text, sizeof(scale_text));
		const QString id = QString("INDEX_%1DEG_%2").arg(scale_text, indigo_solver_catalog_name(c.index)).replace('.', '_').toUpper();
		QSettings(QString::fromStdString(dir.file("config/zel_platesolver_solver.conf")), QSettings::IniFormat).setValue("indexes/used", QStringList({ id }));
		QSettings(QString::fromStdString(dir.file("config/zel_platesolver_solver.conf")), QSettings::IniFormat).setValue("hints/downsample", 1);
		QSettings(QString::fromStdString(dir.file("config/zel_platesolver_solver.conf")), QSettings::IniFormat).setValue("hints/epoch", c.epoch);
		PlateSolverWindow window;
		window.resize(1400, 900);
		window.open_image(QString::fromStdString(image));
		SolverEngine *engine = window.findChild<SolverEngine *>();
		window.findChild<QPushButton *>("solve_button")->click();
		ASSERT_TRUE(QTest::qWaitFor([&]() { return !engine->is_solving(); }, 300000));
		ASSERT_TRUE(window.findChild<QPushButton *>("save_wcs_button")->isEnabled()) << window.findChild<QPlainTextEdit *>("log_pane")->toPlainText().toStdString();
		QCheckBox *stars_box = window.findChild<QCheckBox *>("show_stars");
		stars_box->setChecked(false);
		stars_box->setChecked(true);
		ImageViewer *viewer = window.findChild<ImageViewer *>();
		QGraphicsItem *frame = nullptr;
		for (QGraphicsItem *item : viewer->pixmapItem()->childItems())
			if (item->flags() & QGraphicsItem::ItemClipsChildrenToShape)
				frame = item;
		ASSERT_NE(frame, nullptr);
		int markers = 0;
		double worst = 0;
		for (auto *item : items_of<QGraphicsEllipseItem>(frame)) {
			const QString hip = item->toolTip().section('\n', 1, 1);
			ASSERT_TRUE(hip.startsWith("HIP ")) << item->toolTip().toStdString();
			const ToolStar &star = catalogue.at(hip.mid(4).toInt());
			float x, y;
			ASSERT_TRUE(toolkit_field_position(f, star.ra, star.dec, &x, &y));
			// The renderer centres pixel i on i; the image's pixel i spans i .. i + 1.
			const double d = hypot(item->pos().x() - (x + 0.5), item->pos().y() - (y + 0.5));
			worst = std::max(worst, d);
			EXPECT_LT(d, 1.0) << hip.toStdString();
			markers++;
		}
		EXPECT_GT(markers, 10);
		EXPECT_LE(markers, 100);
		EXPECT_EQ(stars_box->text(), QString("Stars (%1)").arg(markers));
		printf("field %.0f x %.0f degrees: %d markers, worst %.3f px\n", f.width * c.arcsec / 3600, f.height * c.arcsec / 3600, markers, worst);
		// Labels inside the image at every zoom the viewer steps through.
		QGraphicsView *view = frame->scene()->views().first();
		viewer->zoomFit();
		for (int i = 0; i < 12; i++) {
			const double k = view->transform().m11();
			const QRectF bounds(0, 0, f.width * k, f.height * k);
			for (QGraphicsItem *item : frame->childItems()) {
				auto *label = dynamic_cast<QGraphicsSimpleTextItem *>(item);
				if (!label || !label->isVisible())
					continue;
				const QRectF r(label->pos() * k, label->boundingRect().size());
				EXPECT_TRUE(bounds.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(r)) << "zoom " << k << " " << label->text().toStdString();
			}
			viewer->zoomIn();
		}
	}
}
