// Image information texts for the "Image Info" dialog.
#include "image_info.h"

#include <math.h>
#include <string.h>
#include <QDateTime>

// A FITS header fills whole blocks of 2880 bytes, each holding 36 cards of 80 characters.
#define FITS_BLOCK 2880
#define FITS_CARD 80

// Only the leading signature is checked; data shorter than a signature, or with neither one, is
// treated as a camera raw file.
image_info_kind image_info_kind_of(const char *data, size_t size) {
	if (size >= 6 && memcmp(data, "SIMPLE", 6) == 0)
		return IMAGE_INFO_FITS;
	if (size >= 8 && memcmp(data, "XISF0100", 8) == 0)
		return IMAGE_INFO_XISF;
	return IMAGE_INFO_CAMERA_RAW;
}

QStringList fits_header_lines(const char *data, size_t size) {
	QStringList lines;
	if (size < FITS_BLOCK)
		return lines;
	// Every whole card is taken, the "END" card included and none after it; 2900 bytes without an
	// END card give 36 cards, as the last 20 bytes do not form a card.
	for (size_t offset = 0; offset + FITS_CARD <= size; offset += FITS_CARD) {
		lines << QString::fromLatin1(data + offset, FITS_CARD);
		if (memcmp(data + offset, "END", 3) == 0)
			break;
	}
	return lines;
}

// A text field of a fixed-size record, read as UTF-8 and made safe for HTML.
template <size_t N> static QString field(const char (&text)[N]) {
	// strnlen bounded by N lets a field that fills its array without a terminator be read in full
	// without running past it.
	return QString::fromUtf8(text, (int)strnlen(text, N)).toHtmlEscaped();
}

static QString megabytes(uint64_t bytes) {
	// Bytes over 2^20 with six significant digits: 3145728 bytes gives "3".
	return QString::number((double)bytes / (1 << 20), 'g', 6);
}

// Negative BITPIX values mean floating point; any unlisted value yields an empty string, which
// xisf_info_lines leaves out.
static QString pixel_format_line(int bitpix) {
	switch (bitpix) {
		case 8: return "<b>Pixel Format:</b> 8-bit unsigned integer";
		case 16: return "<b>Pixel Format:</b> 16-bit unsigned integer";
		case 32: return "<b>Pixel Format:</b> 32-bit unsigned integer";
		case -32: return "<b>Pixel Format:</b> 32-bit IEEE 754 floating point";
		case -64: return "<b>Pixel Format:</b> 64-bit IEEE 754 floating point";
		default: return QString();
	}
}

// The data block lines: offset, compression and sizes.
static void add_xisf_data_lines(QStringList &lines, const xisf_header_info &h) {
	lines << QString("<b>Data offset:</b> %1").arg(h.data_position);
	// A non-empty compression name adds the shuffle, both sizes and their ratio; otherwise only
	// data_size is listed.
	if (h.compression[0]) {
		lines << "<b>Compression:</b> " + field(h.compression);
		if (h.shuffle_item_size != 0)
			lines << QString("<b>Shuffle:</b> %1").arg(h.shuffle_item_size);
		lines << QString("<b>Data size:</b> %1 (%2 MB)").arg(h.uncompressed_size).arg(megabytes(h.uncompressed_size));
		lines << QString("<b>Compressed size:</b> %1 (%2 MB)").arg(h.data_size).arg(megabytes(h.data_size));
		// The compressed size as a rounded percentage of the uncompressed size: 25 MB of 100 MB
		// shows 25%; an uncompressed size of 0 shows 0% instead of dividing by zero.
		double rate = h.uncompressed_size ? (double)h.data_size / (double)h.uncompressed_size * 100.0 : 0.0;
		lines << "<b>Compression rate:</b> " + QString::number(rate, 'f', 0) + "%";
	} else {
		lines << QString("<b>Data size:</b> %1 (%2 MB)").arg(h.data_size).arg(megabytes(h.data_size));
	}
}

QStringList xisf_info_lines(const xisf_header_info &h) {
	QStringList lines;
	if (h.camera[0])
		lines << "<b>Camera:</b> " + field(h.camera);
	lines << QString("<b>Image Dimensions:</b> %1 x %2").arg(h.width).arg(h.height);
	lines << QString("<b>Channels:</b> %1").arg(h.channels);
	QString format = pixel_format_line(h.bitpix);
	if (!format.isEmpty())
		lines << format;
	lines << (h.big_endian ? "<b>Byte Order:</b> Big endian" : "<b>Byte Order:</b> Little endian");
	lines << "<b>Color space:</b> " + field(h.colour_space);
	// The storage line appears only when the colour space is exactly "RGB".
	if (strcmp(h.colour_space, "RGB") == 0)
		lines << (h.normal_storage ? "<b>Pixel Storage:</b> Normal (One RGB channel)" : "<b>Pixel Storage:</b> Planar (R, G and B channels)");
	if (h.bayer_pattern[0])
		lines << "<b>Bayer Pattern:</b> " + field(h.bayer_pattern);
	if (h.image_type[0])
		lines << "<b>Image Type:</b> " + field(h.image_type);
	// Exposure and temperature are listed only when not negative.
	if (h.exposure >= 0)
		lines << "<b>Exposure Time:</b> " + QString::number(h.exposure, 'g', 6) + " sec";
	if (h.sensor_temperature >= 0)
		lines << "<b>Seensor Temperature:</b> " + QString::number(h.sensor_temperature, 'g', 6) + "°C";
	if (h.observation_start[0])
		lines << "<b>Observation time:</b> " + field(h.observation_start);
	// An empty line separates the image fields from the data block lines.
	lines << "";
	add_xisf_data_lines(lines, h);
	return lines;
}

static QString shutter_text(double e) {
	// A time between 0 and 1 second also shows the rounded reciprocal as a fraction: 0.004 gives
	// "1/250 (0.0040) sec"; anything else, zero included, is shown in seconds only.
	if (e > 0 && e < 1)
		return QString("1/%1 (%2) sec").arg(qRound(1.0 / e)).arg(QString::number(e, 'f', 4));
	return QString::number(e, 'f', 4) + " sec";
}

QStringList camera_raw_info_lines(const camera_raw_metadata &m) {
	QStringList lines;
	lines << "<b>Camera Model:</b> " + field(m.make) + " " + field(m.model);
	// The real model line appears only when the first 64 characters of make or model differ from
	// the normalized ones.
	if (strncmp(m.make, m.normalized_make, 64) != 0 || strncmp(m.model, m.normalized_model, 64) != 0)
		lines << "<b>Camera Model (real):</b> " + field(m.normalized_make) + " " + field(m.normalized_model);
	if (m.lens_make[0] || m.lens[0])
		lines << "<b>Lens Model:</b> " + field(m.lens_make) + " " + field(m.lens);
	if (m.focal_length != 0)
		lines << "<b>Focal length:</b> " + QString::number(m.focal_length, 'f', 0) + " mm";
	if (m.aperture != 0)
		lines << "<b>Aperture:</b> " + QString::number(m.aperture, 'f', 2);
	// A temperature at or below -273.15 is taken as not recorded.
	if (m.temperature > -273.15f)
		lines << "<b>Temperature:</b> " + QString::number(m.temperature, 'f', 2) + "°C";
	lines << "<b>Shutter speed:</b> " + shutter_text(m.shutter);
	lines << "<b>ISO Speed:</b> " + QString::number(m.iso_speed, 'f', 0);
	lines << QString("<b>Image Dimensions:</b> %1 x %2").arg(m.image_width).arg(m.image_height);
	if (m.timestamp != 0) {
		// timestamp is read as seconds since the epoch in UTC and shown in local time.
		QDateTime time = QDateTime::fromSecsSinceEpoch(m.timestamp, Qt::UTC).toLocalTime();
		// The empty line after the time is added only when the time line is.
		lines << "<b>Acquisition time:</b> " + time.toString("dd-MM-yyyy HH:mm:ss") << "";
	}
	if (m.artist[0])
		lines << "<b>Artist:</b> " + field(m.artist);
	if (m.description[0])
		lines << "<b>Description:</b> " + field(m.description);
	return lines;
}
