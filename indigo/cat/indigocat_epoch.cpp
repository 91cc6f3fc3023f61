// J2000 <-> JNow: proper motion, frame bias, precession and nutation through ERFA.
#include "indigocat.h"
#include "indigocat_internal.h"

#include <erfa.h>
#include <erfam.h>
#include <math.h>
#include <time.h>

// Julian date (TT) of J2000.0, where the proper-motion interval starts.
static const double J2000_JD = 2451545.0;
static const double JULIAN_YEAR = 365.25;

// Unit vector of a position given in hours and degrees.
static void position_vector(double ra, double dec, double p[3]) {
	// 15 degrees per hour of RA; eraS2c gives a unit vector with x toward RA 0 and z toward the
	// north pole.
	eraS2c(ra * 15.0 * ERFA_DD2R, dec * ERFA_DD2R, p);
}

static void position_angles(double p[3], double *ra, double *dec) {
	double a, d;
	// eraC2s gives RA in -pi..pi and eraAnp brings it to 0..2pi, so the result lands in 0 <= RA <
	// 24 hours; for example -0.5 hours becomes 23.5.
	eraC2s(p, &a, &d);
	*ra = eraAnp(a) * ERFA_DR2D / 15.0;
	*dec = d * ERFA_DR2D;
}

void indigocat_epoch_matrix(double jd_tt, indigocat_epoch *epoch) {
	// The date goes in as one part with the second part 0. The NPB matrix combines frame bias,
	// precession and nutation.
	eraPnm06a(jd_tt, 0.0, epoch->npb);
	epoch->years = (jd_tt - J2000_JD) / JULIAN_YEAR;
}

// Moves p along the tangent plane by the proper motion over years, then normalises.
static void apply_proper_motion(double p[3], double ra, double dec, double pmra, double pmdec, double years) {
	// Nothing moves for zero motion or at J2000.0 itself, so such positions also skip the
	// renormalisation.
	if ((pmra == 0 && pmdec == 0) || years == 0)
		return;
	const double a = ra * 15.0 * ERFA_DD2R, d = dec * ERFA_DD2R;
	// Milliarcseconds per year times years gives the displacement in radians along east and north.
	const double east = pmra * ERFA_DMAS2R * years, north = pmdec * ERFA_DMAS2R * years;
	// The east unit vector is (-sin a, cos a, 0) and the north one (-sin d cos a, -sin d sin a,
	// cos d). At RA 0, Dec 0 these are the y and z axes, so east adds to y and north to z.
	p[0] += -sin(a) * east - sin(d) * cos(a) * north;
	p[1] += cos(a) * east - sin(d) * sin(a) * north;
	p[2] += cos(d) * north;
	double length, unit[3];
	// A step in the tangent plane lengthens the vector slightly; normalising makes it a direction
	// again.
	eraPn(p, &length, unit);
	eraCp(unit, p);
}

void indigocat_to_epoch(const indigocat_epoch *epoch, double *ra, double *dec, double pmra, double pmdec) {
	double p[3], q[3];
	position_vector(*ra, *dec, p);
	apply_proper_motion(p, *ra, *dec, pmra, pmdec, epoch->years);
	// ERFA's signatures take non-const matrices, hence the cast; the matrix is only read.
	eraRxp(const_cast<double(*)[3]>(epoch->npb), p, q);
	position_angles(q, ra, dec);
}

void indigocat_from_epoch(const indigocat_epoch *epoch, double *ra, double *dec) {
	double p[3], q[3];
	position_vector(*ra, *dec, p);
	// The transpose of a rotation matrix is its inverse, so this takes date-frame positions back
	// to J2000; proper motion is not undone.
	eraTrxp(const_cast<double(*)[3]>(epoch->npb), p, q);
	position_angles(q, ra, dec);
}

double indigocat_jd_now(void) {
	struct timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	// Whole days since the Unix epoch and the rest of the day, nanoseconds included, are kept
	// apart to hold precision in the two-part dates ERFA takes.
	const double days = floor((double)now.tv_sec / 86400.0);
	const double fraction = ((double)now.tv_sec - days * 86400.0 + now.tv_nsec * 1e-9) / 86400.0;
	// 2440587.5 is the Julian date of the Unix epoch.
	double utc1 = 2440587.5 + days, utc2 = fraction, tai1, tai2, tt1, tt2;
	// A negative status means ERFA rejected the date, and a fixed offset is used instead.
	if (eraUtctai(utc1, utc2, &tai1, &tai2) < 0) {
		tai1 = utc1;
		tai2 = utc2 + 37.0 / 86400.0; // TAI - UTC since 2017
	}
	// TT is TAI plus a fixed 32.184 s.
	eraTaitt(tai1, tai2, &tt1, &tt2);
	return tt1 + tt2;
}

void indigocat_j2k_to_epoch_pm(double jd_tt, double *ra, double *dec, double pmra, double pmdec) {
	indigocat_epoch epoch;
	indigocat_epoch_matrix(jd_tt, &epoch);
	indigocat_to_epoch(&epoch, ra, dec, pmra, pmdec);
}

void indigocat_epoch_to_j2k(double jd_tt, double *ra, double *dec) {
	indigocat_epoch epoch;
	indigocat_epoch_matrix(jd_tt, &epoch);
	indigocat_from_epoch(&epoch, ra, dec);
}

void indigocat_j2k_to_jnow_pm(double *ra, double *dec, double pmra, double pmdec) {
	indigocat_j2k_to_epoch_pm(indigocat_jd_now(), ra, dec, pmra, pmdec);
}

void indigocat_jnow_to_j2k(double *ra, double *dec) {
	indigocat_epoch_to_j2k(indigocat_jd_now(), ra, dec);
}
