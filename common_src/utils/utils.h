// Shared utilities: pixel/sky conversions for plate-solved images, the
// processor count, formatted times, the per-night data folder and the host
// suffix of INDIGO device names.
#ifndef ZEL_UTILS_H
#define ZEL_UTILS_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

// Sizes of the caller buffers the functions below write into.
#define UTILS_TIME_BUFFER_SIZE 256
#define UTILS_PATH_BUFFER_SIZE 4096
#define UTILS_NAME_BUFFER_SIZE 128

// ---- sky coordinates (degrees at every interface) ---------------------------

// Rotates a pixel offset from the image centre into the tangent plane.
// Returns 0, or -1 (outputs untouched) when parity is 0.
int image_to_tan_plane(double dx, double dy, double angle, int parity, double *u, double *v);

// Exact inverse of image_to_tan_plane. Returns 0, or -1 when parity is 0.
int tan_plane_to_image(double u, double v, double angle, int parity, double *dx, double *dy);

// Distance of the projection centre from the tangent plane, in pixels, for an
// offset of r pixels seen at r * scale degrees; -1 when r or scale is not above 0.
double tan_plane_distance(double r, double scale);

// Sky position of plane point (u, v) for a plane touching the sphere at
// (cra, cdec), which sits at (cu, cv) on the plane; ra in 0..360.
void tan_plane_to_radec(double u, double v, double cu, double cv, double cra, double cdec, double D, double *ra, double *dec);

// Projection of (ra, dec) onto that plane.
void radec_to_tan_plane(double ra, double dec, double cra, double cdec, double cu, double cv, double D, double *u, double *v);

// ---- processors -------------------------------------------------------------

// Logical processors this process may run on (its affinity mask), at least 1.
uint32_t get_number_of_cores();

// ---- times (buffers of UTILS_TIME_BUFFER_SIZE bytes) ------------------------

// Now as "%Y-%m-%d %H:%M:%S.mmm", local time.
void get_timestamp(char *buffer);
// Now as "%H:%M:%S.mmm", local time.
void get_time(char *buffer);
// Today as "%Y-%m-%d", local time.
void get_date(char *buffer);
// The date of now minus 12 hours, "%Y-%m-%d": a night keeps its date until noon.
void get_night_date(char *buffer);
// The same for a given time.
void get_night_date_at(char *buffer, time_t now);
// UTC now plus offset seconds, in format (null or empty: "%Y-%m-%d %H:%M:%S").
void get_utc_time(char *buffer, int offset, const char *format);

// ---- data folder ------------------------------------------------------------

// Writes "<base or home>/zel_data/<night date>/" into buffer (4096 bytes) and
// creates it with its parents. Returns false when the folder could not be
// created (the path is written anyway) or when there is neither base nor home
// (the buffer then holds the working directory).
bool get_output_dir(char *buffer, const char *base);

// ---- host suffixes ("Device @ host") ----------------------------------------

// Writes into host (size bytes) the text two characters after the last '@' of
// name; empty when there is none or '@' ends the name. Always terminated.
void get_host_suffix(char *host, const char *name, size_t size = UTILS_NAME_BUFFER_SIZE);

// Up to count times, cuts name at the character before its last '@'.
void remove_host_suffix(char *name, int count);

// Appends " @ host" to name (a buffer of size bytes), truncating what does not fit.
void add_host_suffix(char *name, const char *host, size_t size = UTILS_NAME_BUFFER_SIZE);

#endif
