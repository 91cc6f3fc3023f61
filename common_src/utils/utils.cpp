// Shared utilities: sky conversions, processor count, times, data folder, host suffixes.
#include "utils.h"

#include <math.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QString>

// Degree and radian factors: every function below takes and returns degrees and converts only
// internally.
static const double DEG2RAD = 0.017453292519943295;
static const double RAD2DEG = 57.29577951308232;

// ---- sky coordinates --------------------------------------------------------

int image_to_tan_plane(double dx, double dy, double angle, int parity, double *u, double *v) {
	if (parity == 0)
		return -1;
	// A mirrored image (parity -1) flips the y offset and turns the rotation by 180 degrees, then
	// shares the common rotation. Example with parity 1 and angle 90: the offset (1, 0) becomes
	// (u, v) = (0, 1).
	if (parity == -1) {
		dy = -dy;
		angle += 180;
	}
	double a = angle * DEG2RAD;
	*u = dx * cos(a) - dy * sin(a);
	*v = dx * sin(a) + dy * cos(a);
	return 0;
}

int tan_plane_to_image(double u, double v, double angle, int parity, double *dx, double *dy) {
	if (parity == 0)
		return -1;
	// Undoes the forward steps in reverse order: it rotates back by the same angle (plus 180 when
	// mirrored), then negates dy again for parity -1.
	if (parity == -1) {
		double a = (angle + 180) * DEG2RAD;
		*dx = u * cos(a) + v * sin(a);
		*dy = -(v * cos(a) - u * sin(a));
	} else {
		double a = angle * DEG2RAD;
		*dx = u * cos(a) + v * sin(a);
		*dy = v * cos(a) - u * sin(a);
	}
	return 0;
}

double tan_plane_distance(double r, double scale) {
	if (!(r > 0) || !(scale > 0))
		return -1;
	// x is half the angle the offset spans, in radians. The result is r / (2 tan x), the distance
	// at which a segment of r pixels centred on the tangent point subtends r * scale degrees.
	// Example: r 100 and scale 0.01 give 1 degree, x 0.0087266 and about 5729.6 pixels. The
	// negated tests also turn away NaN.
	double x = 0.5 * scale * r * DEG2RAD;
	return r * cos(x) / (2 * sin(x));
}

void tan_plane_to_radec(double u, double v, double cu, double cv, double cra, double cdec, double D, double *ra, double *dec) {
	double du = u - cu, dv = v - cv;
	double a = cra * DEG2RAD, d = cdec * DEG2RAD;
	// (X, Y, Z) is the plane point seen from the projection centre, turned so the tangent point
	// lies along (cra, cdec). At (u, v) = (cu, cv) it gives back ra = cra and dec = cdec, and u
	// grows toward smaller ra.
	double X = -du * cos(a) - dv * sin(d) * sin(a) + D * cos(d) * sin(a);
	double Y = dv * cos(d) + D * sin(d);
	double Z = du * sin(a) - dv * sin(d) * cos(a) + D * cos(d) * cos(a);
	// The vector is normalised, so y is the sine of dec.
	double y = Y / sqrt(X * X + Y * Y + Z * Z);
	*dec = atan2(y, sqrt(1 - y * y)) * RAD2DEG;
	// atan2 gives -180..180, and negative values are moved up by 360.
	double r = atan2(X, Z) * RAD2DEG;
	*ra = r < 0 ? r + 360 : r;
}

void radec_to_tan_plane(double ra, double dec, double cra, double cdec, double cu, double cv, double D, double *u, double *v) {
	double da = (ra - cra) * DEG2RAD, d = dec * DEG2RAD, cd = cdec * DEG2RAD;
	// H is the cosine of the angular distance from the tangent point, and dividing by it gives the
	// tangent-plane projection. The signs mirror tan_plane_to_radec, so u falls as ra rises.
	double H = sin(cd) * sin(d) + cos(cd) * cos(d) * cos(da);
	*u = cu - D * cos(d) * sin(da) / H;
	*v = cv + D * (cos(cd) * sin(d) - sin(cd) * cos(d) * cos(da)) / H;
}

// ---- processors -------------------------------------------------------------

uint32_t get_number_of_cores() {
	cpu_set_t set;
	// The affinity mask counts only the processors this process may use. When it cannot be read or
	// is empty, the online count is used, and 1 if that fails too.
	if (sched_getaffinity(0, sizeof(set), &set) == 0) {
		int count = CPU_COUNT(&set);
		if (count > 0)
			return (uint32_t)count;
	}
	long count = sysconf(_SC_NPROCESSORS_ONLN);
	return count > 0 ? (uint32_t)count : 1;
}

// ---- times ------------------------------------------------------------------

// Formats t with format into buffer; adds ".mmm" when asked and room is left.
static void format_time(char *buffer, const struct tm *tm, const char *format, long millis) {
	// strftime returns 0 when the text does not fit (or is empty), so the buffer then starts with
	// NUL. Milliseconds are appended only when at least two bytes are left, and snprintf cuts them
	// to what fits.
	size_t length = strftime(buffer, UTILS_TIME_BUFFER_SIZE, format, tm);
	buffer[length] = 0;
	if (millis >= 0 && length < UTILS_TIME_BUFFER_SIZE - 1)
		snprintf(buffer + length, UTILS_TIME_BUFFER_SIZE - length, ".%03ld", millis);
}

static void local_now(struct tm *tm, long *millis) {
	struct timeval tv;
	// gettimeofday supplies the milliseconds that time() lacks, and localtime_r keeps the
	// conversion apart from other threads' calls.
	gettimeofday(&tv, nullptr);
	time_t seconds = tv.tv_sec;
	localtime_r(&seconds, tm);
	*millis = tv.tv_usec / 1000;
}

void get_timestamp(char *buffer) {
	struct tm tm;
	long millis;
	local_now(&tm, &millis);
	format_time(buffer, &tm, "%Y-%m-%d %H:%M:%S", millis);
}

void get_time(char *buffer) {
	struct tm tm;
	long millis;
	local_now(&tm, &millis);
	format_time(buffer, &tm, "%H:%M:%S", millis);
}

void get_date(char *buffer) {
	struct tm tm;
	long millis;
	local_now(&tm, &millis);
	format_time(buffer, &tm, "%Y-%m-%d", -1);
}

void get_night_date_at(char *buffer, time_t now) {
	// 43200 seconds is 12 hours: 03:00 on the 6th reads as the 5th, while 13:00 on the 6th reads
	// as the 6th.
	time_t t = now - 43200;
	struct tm tm;
	localtime_r(&t, &tm);
	format_time(buffer, &tm, "%Y-%m-%d", -1);
}

void get_night_date(char *buffer) {
	get_night_date_at(buffer, time(nullptr));
}

void get_utc_time(char *buffer, int offset, const char *format) {
	char fmt[255];
	if (format == nullptr || *format == 0)
		format = "%Y-%m-%d %H:%M:%S";
	// The format is copied into a 255-byte buffer, so a longer one is used only up to its first
	// 254 bytes.
	snprintf(fmt, sizeof(fmt), "%s", format);
	time_t t = time(nullptr) + offset;
	struct tm tm;
	gmtime_r(&t, &tm);
	format_time(buffer, &tm, fmt, -1);
}

// ---- data folder ------------------------------------------------------------

// Copies text as UTF-8 into buffer without cutting a character in two.
static void copy_utf8(char *buffer, size_t size, const QString &text) {
	QByteArray bytes = text.toUtf8();
	size_t length = (size_t)bytes.size();
	// Bytes of the form 10xxxxxx continue a character, so the cut moves back to the start of one.
	// Example: "abé" is 4 bytes (é takes two). With size 4, length 3 lands on é's second byte and
	// drops to 2, so only "ab" is copied.
	if (length >= size) {
		length = size - 1;
		while (length > 0 && ((unsigned char)bytes[(int)length] & 0xC0) == 0x80)
			length--;
	}
	memcpy(buffer, bytes.constData(), length);
	buffer[length] = 0;
}

bool get_output_dir(char *buffer, const char *base) {
	QString folder = (base != nullptr && *base) ? QString::fromUtf8(base) : QDir::homePath();
	// With neither base nor home, the buffer gets the working directory (empty when getcwd fails)
	// and the result is false.
	if (folder.isEmpty()) {
		char cwd[UTILS_PATH_BUFFER_SIZE];
		if (getcwd(cwd, sizeof(cwd)) == nullptr)
			cwd[0] = 0;
		copy_utf8(buffer, UTILS_PATH_BUFFER_SIZE, QString::fromLocal8Bit(cwd));
		return false;
	}
	if (!folder.endsWith("/"))
		folder += "/";
	// "zel_data/" is appended only when the folder does not already end with it, so the bases
	// "/data" and "/data/zel_data" give the same path.
	if (!folder.endsWith("/zel_data/"))
		folder += "zel_data/";
	char date[UTILS_TIME_BUFFER_SIZE];
	get_night_date(date);
	folder += QString::fromLatin1(date) + "/";
	folder = QDir::toNativeSeparators(folder);
	// mkpath also returns true when the folder already exists. The path is copied even when it
	// fails.
	bool made = QDir().mkpath(folder);
	copy_utf8(buffer, UTILS_PATH_BUFFER_SIZE, folder);
	return made;
}

// ---- host suffixes ----------------------------------------------------------

void get_host_suffix(char *host, const char *name, size_t size) {
	if (size == 0)
		return;
	host[0] = 0;
	const char *at = strrchr(name, '@');
	// "Cam @ pc" gives "pc", the text after "@ ". A '@' as the last character leaves the host
	// empty.
	if (at == nullptr || at[1] == 0)
		return;
	snprintf(host, size, "%s", at + 2);   // at[1] is not the end, so at + 2 is in the name
}

void remove_host_suffix(char *name, int count) {
	for (int i = 0; i < count; i++) {
		char *at = strrchr(name, '@');
		// The loop stops at a name without '@' or one that starts with it. at[-1] is the space
		// before "@", so "A @ h1 @ h2" with count 2 becomes "A @ h1", then "A".
		if (at == nullptr || at == name)
			return;
		at[-1] = 0;
	}
}

void add_host_suffix(char *name, const char *host, size_t size) {
	// strnlen stops at size, so a name that fills the buffer with no terminator is left unchanged.
	size_t length = strnlen(name, size);
	if (length >= size)
		return;
	snprintf(name + length, size - length, " @ %s", host);
}
