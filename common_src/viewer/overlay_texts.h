// Texts and colour classes of the star measurement panel and the inspection
// overlay, as plain functions so they can be checked without a screen.
#ifndef ZEL_OVERLAY_TEXTS_H
#define ZEL_OVERLAY_TEXTS_H

#include <QColor>
#include <QString>
#include <QStringList>

#include "star_snr.h"

// Quality grade and its colour ("#RRGGBB") of a valid measurement.
void snr_grade(const SNRResult &result, QString *grade, QString *colour);
// The rich text the measurement panel shows for result, valid or not.
QString snr_overlay_text(const SNRResult &result);

// Elongation class of an eccentricity: 0 low, 1 medium (also not a number), 2 high.
int elongation_class(double eccentricity);
// Glyph outline/fill and glyph axis/label colours of a class, opaque.
QColor elongation_outline(int elongation);
QColor elongation_axis(int elongation);

// The lines of an inspection label: the HFD, then the eccentricity line when
// has_shape, then the star counts when has_counts.
QStringList inspection_label_lines(double hfd, bool has_shape, double eccentricity, double angle, bool has_counts, int found, int used, int dropped);

#endif
