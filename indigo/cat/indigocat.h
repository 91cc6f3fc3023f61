// Sky catalogue: the bright-star and deep-sky tables compiled into the program, their
// deep-sky type names, and the conversions between J2000 and JNow.
//
// J2000 means the ICRS/FK5 mean equator and equinox of J2000.0 (the catalogue frame).
// JNow means the true equator and equinox of date: frame bias, IAU 2006 precession and
// IAU 2000A nutation applied for the date (ERFA's NPB matrix). Annual aberration,
// light deflection and refraction are not applied: JNow is a geometric direction in
// the frame of date, the frame mounts use for their coordinates.
//
// Right ascensions are hours, declinations degrees, everywhere.
#ifndef ZEL_INDIGOCAT_H
#define ZEL_INDIGOCAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One star. The table ends with a row whose hip is 0.
typedef struct {
	int32_t hip;            // Hipparcos number (below 130000)
	double ra, dec;         // J2000 position at epoch J2000.0
	double pmra, pmdec;     // proper motion, mas/yr: pmRA * cos(Dec) and pmDec
	float mag;              // visual magnitude
	const char *name;       // proper name, null when the star has none
	double ra_now, dec_now; // JNow position, proper motion applied, at table load time
} indigo_star_entry;

// One deep-sky object. The table ends with a row whose id is null.
typedef struct {
	const char *id;         // designation, e.g. "NGC1976", "IC434", "M45"
	int8_t type;            // index into indigocat_dso_type_description
	double ra, dec;         // J2000
	float mag;              // visual magnitude, 0 when unknown
	float major, minor;     // axes in arc-minutes, 0 when unknown
	float angle;            // position angle in degrees, 0 when unknown
	const char *names;      // other names, comma-separated ("M42, Orion Nebula"), "" when none
	double ra_now, dec_now; // JNow position at table load time
} indigo_dso_entry;

#define INDIGOCAT_DSO_TYPE_COUNT 15

// Names of the deep-sky types, indexed by indigo_dso_entry.type; 0 is "Galaxy".
extern const char *const indigocat_dso_type_description[INDIGOCAT_DSO_TYPE_COUNT];

// The tables. The first call from any thread loads both and fills their JNow
// positions for the current date; every call returns the same pointer for the life of
// the process. The rows are read-only. A table that could not be loaded is a single
// end row.
indigo_star_entry *indigocat_get_star_data(void);
indigo_dso_entry *indigocat_get_dso_data(void);

// J2000 position (RA hours, Dec degrees, at epoch J2000.0) to JNow for the current
// date, in place. pmra is the proper motion in RA times cos(Dec) and pmdec the proper
// motion in Dec, both in milliarcseconds per Julian year; the position is carried
// along them from J2000.0 to the date before precession and nutation. Pass 0, 0 for a
// position without proper motion.
void indigocat_j2k_to_jnow_pm(double *ra, double *dec, double pmra, double pmdec);

// JNow position for the current date to J2000, in place (no proper motion).
void indigocat_jnow_to_j2k(double *ra, double *dec);

// The same for a given date, a Julian date on the TT scale.
void indigocat_j2k_to_epoch_pm(double jd_tt, double *ra, double *dec, double pmra, double pmdec);
void indigocat_epoch_to_j2k(double jd_tt, double *ra, double *dec);

// Julian date (TT) of the current system time.
double indigocat_jd_now(void);

#ifdef __cplusplus
}
#endif

#endif
