// Plate solver: the records that cross between the solver engine and its window.
#ifndef ZEL_SOLVER_RECORDS_H
#define ZEL_SOLVER_RECORDS_H

#include <QMetaType>
#include <QString>
#include <stdint.h>

// A solution. RA in hours, angles, sizes and scales in degrees.
struct SolverSolution {
	double ra = 0;               // centre, in the epoch given by epoch
	double dec = 0;
	double epoch = 2000.0;       // 2000.0 (J2000) or 0 (JNow)
	double angle = 0;            // rotation, 0 up to 360
	double field_width = 0;
	double field_height = 0;
	double scale = 0;            // per pixel of the image handed to the solve
	int32_t parity = 0;          // -1 or +1, 0 when unsolved
	float index_scale = 0;       // scale of the index that solved
	double j2000_ra = 0;         // centre, J2000, before any epoch conversion
	double j2000_dec = 0;
	int32_t image_width = 0;     // pixels
	int32_t image_height = 0;
};

Q_DECLARE_METATYPE(SolverSolution)

// What the user knows about an image before it is solved.
struct SolverHints {
	double radius = 0;           // degrees around (ra, dec); 0 or less = none
	double ra = 0;               // hours
	double dec = 0;              // degrees
	double epoch = 2000.0;       // 0 = JNow, anything else J2000
	double scale = 0;            // degrees per pixel; 0 or less = none
	int32_t parity = 0;          // 0 any, -1 or +1 only that parity
	int32_t downsample = 1;      // binning factor; below 1 counts as 1
	int32_t depth = 0;           // 0 or less = automatic stages
	int32_t cpu_limit = 0;       // seconds; 0 or less = unlimited
};

// One of the seven standard index files and the user's choices for it.
struct SolverIndex {
	QString id;
	QString label;
	QString label_with_size;
	float scale = 0;             // degrees
	bool wanted = false;         // the user wants the file installed
	bool installed = false;      // the file is present and readable
	bool used = false;           // the index takes part in solving
};

#endif
