// .wcs files: a FITS header without data that describes a solved image with a
// gnomonic (TAN) projection and a CD matrix.
#ifndef ZEL_WCS_FILE_H
#define ZEL_WCS_FILE_H

#include "solver_records.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One 80-byte card. A null value means no value; an empty one counts as a value.
QByteArray fits_card(const QString &key, const QString &value, const QString &comment);

// The complete file: 25 cards padded with blanks to a multiple of 2880 bytes.
// file_name is the image's name without folder; created is the UTC time of DATE.
QByteArray wcs_header(const SolverSolution &solution, const QString &file_name, const QDateTime &created);
QByteArray wcs_header(const SolverSolution &solution, const QString &file_name);

// The image's absolute folder, "/", its name without the last suffix, ".wcs".
QString wcs_file_path(const QString &image_path);

// Writes the file, replacing what is there. False with the system's reason.
bool save_wcs_file(const QString &path, const SolverSolution &solution, const QString &image_file_name, QString *error);

#endif
