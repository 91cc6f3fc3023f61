// .wcs files: the card writer, the header of a solution and its file.
#include "wcs_file.h"

#include <QSaveFile>
#include <QFileInfo>
#include <math.h>

#define CARD_SIZE 80
// A FITS card is 80 bytes and a header block 2880 bytes, which is 36 cards.
#define BLOCK_SIZE 2880

QByteArray fits_card(const QString &key, const QString &value, const QString &comment) {
	QString card = key.leftJustified(8, ' ');
	if (!value.isNull()) {
		card += "= ";
		// Key and "= " take 10 columns; a quoted string is left-justified and any other value
		// right-justified to end at column 30.
		card += value.startsWith('\'') ? value.leftJustified(20, ' ') : value.rightJustified(20, ' ');
	}
	if (!comment.isEmpty())
		card += " / " + comment;
	// Cut to 80 characters and padded with blanks; with a null value a long key such as the
	// COMMENT line is kept whole up to that limit.
	return card.leftJustified(CARD_SIZE, ' ', true).toLatin1();
}

// %.12G as FITS wants it.
static QString number(double value) {
	// Twelve significant digits: 15 times 5.5 prints as 82.5.
	return QString::number(value, 'G', 12);
}

// The text with every character outside 32-126 replaced by "?".
static QString printable_ascii(const QString &text) {
	QString result;
	// Works on code points, so a character outside the basic plane gives one question mark, not
	// two.
	for (uint code : text.toUcs4())
		result += code >= 32 && code <= 126 ? QChar(code) : QChar('?');
	return result;
}

QByteArray wcs_header(const SolverSolution &solution, const QString &file_name, const QDateTime &created) {
	const double s = solution.scale;
	// Parity -1 turns the angle by 180 degrees and m negates the second column: at angle 0 and
	// parity 1 the matrix is -s, 0, 0, s, and at parity -1 it becomes s, about 0, about 0, s, with
	// only x flipped.
	const double theta = (solution.parity == -1 ? solution.angle + 180.0 : solution.angle) * M_PI / 180.0;
	const double m = solution.parity == -1 ? -1.0 : 1.0;
	const QString matrix = "transformation matrix, degrees per pixel";
	const QString tan = "TAN (gnomonic) projection";
	QByteArray header;
	header += fits_card("SIMPLE", "T", "file does conform to FITS standard");
	header += fits_card("BITPIX", "8", "no image data, the WCS header only");
	header += fits_card("NAXIS", "0", QString());
	header += fits_card("WCSAXES", "2", "number of WCS axes");
	header += fits_card("CTYPE1", "'RA---TAN'", tan);
	header += fits_card("CTYPE2", "'DEC--TAN'", tan);
	header += fits_card("CUNIT1", "'deg'", "unit of CRVAL1 and CD1_n");
	header += fits_card("CUNIT2", "'deg'", "unit of CRVAL2 and CD2_n");
	header += fits_card("RADESYS", "'ICRS'", "reference system of the catalogs");
	header += fits_card("EQUINOX", "2000.0", "equinox of the coordinates");
	// The right ascension is multiplied by 15 to go from hours to degrees: 5.5 gives 82.5.
	header += fits_card("CRVAL1", number(15 * solution.j2000_ra), "RA of the reference pixel, degrees");
	header += fits_card("CRVAL2", number(solution.j2000_dec), "Dec of the reference pixel, degrees");
	// FITS pixels count from 1, so a 4-pixel width centers at 2.5.
	header += fits_card("CRPIX1", number((solution.image_width + 1) * 0.5), "X of the reference pixel, the image center");
	header += fits_card("CRPIX2", number((solution.image_height + 1) * 0.5), "Y of the reference pixel, the image center");
	header += fits_card("CD1_1", number(-s * cos(theta)), matrix);
	header += fits_card("CD1_2", number(m * s * sin(theta)), matrix);
	header += fits_card("CD2_1", number(s * sin(theta)), matrix);
	header += fits_card("CD2_2", number(m * s * cos(theta)), matrix);
	header += fits_card("IMAGEW", QString::number(solution.image_width), "image width, pixels");
	header += fits_card("IMAGEH", QString::number(solution.image_height), "image height, pixels");
	header += fits_card("PLTSOLVD", "T", "plate solved");
	header += fits_card("DATE", "'" + created.toUTC().toString("yyyy-MM-dd'T'HH:mm:ss") + "'", "creation date of this file, UTC");
	header += fits_card("CREATOR", "'Zel Platesolver'", "software that solved the image");
	header += fits_card("COMMENT Solution of " + printable_ascii(file_name), QString(), QString());
	header += fits_card("END", QString(), QString());
	// The 25 cards make 2000 bytes, padded with 880 blanks to one block.
	if (header.size() % BLOCK_SIZE)
		header += QByteArray(BLOCK_SIZE - header.size() % BLOCK_SIZE, ' ');
	return header;
}

QByteArray wcs_header(const SolverSolution &solution, const QString &file_name) {
	return wcs_header(solution, file_name, QDateTime::currentDateTimeUtc());
}

QString wcs_file_path(const QString &image_path) {
	QFileInfo info(image_path);
	// /a/m31.fit gives /a/m31.wcs, and x.tar.fits gives x.tar.wcs.
	return info.absolutePath() + "/" + info.completeBaseName() + ".wcs";
}

bool save_wcs_file(const QString &path, const SolverSolution &solution, const QString &image_file_name, QString *error) {
	// Written beside the target and renamed over it, so that a failed write
	// leaves the old file whole.
	QSaveFile file(path);
	// Where no temporary file can be made beside the target, Qt writes to the target itself.
	file.setDirectWriteFallback(true);
	if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
		const QByteArray bytes = wcs_header(solution, image_file_name);
		// A short write or a failed flush or commit leaves the save uncommitted, and QSaveFile
		// drops its temporary file.
		if (file.write(bytes) == bytes.size() && file.flush() && file.commit())
			return true;
	}
	if (error)
		*error = file.errorString();
	return false;
}
