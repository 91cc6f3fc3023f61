// Solving core: sky geometry. HEALPix RING partition, angular distance, the
// gnomonic projection and the sky-to-pixel mapping of a solved image.
// Angles are radians.
#ifndef ZEL_INDIGO_SOLVER_SKY_H
#define ZEL_INDIGO_SOLVER_SKY_H

#include "indigo_solver_types.h"

// Largest nside handed out (pixel numbers stay within int64).
#define HEALPIX_MAX_NSIDE (1u << 29)

// Smallest power of two not below ceil(sqrt(pi / 3) / resolution).
uint32_t healpix_nside_for_resolution(double resolution);

// RING pixel of the direction (RA = longitude, Dec = latitude).
int64_t healpix_ang2pix_ring(uint32_t nside, float ra, float dec);

// Centre of a RING pixel: RA in 0 .. 2 pi, Dec. False for a pixel out of range.
bool healpix_pix2ang_ring(uint32_t nside, int64_t pixel, float *ra, float *dec);

// The eight neighbours in the order SW, W, NW, N, NE, E, SE, S; -1 where a
// pixel has only seven. False for a pixel out of range.
bool healpix_neighbours_ring(uint32_t nside, int64_t pixel, int64_t out[8]);

// RING pixel of position (ix, iy) on base face 0..11.
int64_t healpix_xyf2ring(uint32_t nside, int ix, int iy, int face);

// Position on its base face of a RING pixel. False for a pixel out of range.
bool healpix_ring2xyf(uint32_t nside, int64_t pixel, int *ix, int *iy, int *face);

// Great-circle distance (haversine).
float indigo_solver_angular_distance(float ra1, float dec1, float ra2, float dec2);

// Standard coordinates of (ra, dec) on the tangent plane at (ra0, dec0); false
// when the star is 90 degrees or more from the tangent point.
bool indigo_solver_project(float ra0, float dec0, float ra, float dec, float *xi, float *eta);

// Inverse of indigo_solver_project; RA in 0 .. 2 pi.
void indigo_solver_deproject(float ra0, float dec0, float xi, float eta, float *ra, float *dec);

// Pixel position of (ra, dec) in an image of centre (ra0, dec0), rotation angle,
// scale (radians per pixel) and parity. False when it has none.
bool indigo_solver_sky_to_pixel(float ra0, float dec0, float angle, float scale, int width, int height, int parity, float ra, float dec, float *x, float *y);

#endif
