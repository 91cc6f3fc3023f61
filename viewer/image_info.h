// Image information texts: the FITS header cards, the XISF header fields and
// the camera metadata of a camera raw file, as the lines the viewer shows.
#ifndef ZEL_IMAGE_INFO_H
#define ZEL_IMAGE_INFO_H

#include <stddef.h>
#include <QStringList>

#include "raw_reader.h"
#include "xisf_reader.h"

enum image_info_kind { IMAGE_INFO_FITS, IMAGE_INFO_XISF, IMAGE_INFO_CAMERA_RAW };

// Which listing the first bytes of a file call for.
image_info_kind image_info_kind_of(const char *data, size_t size);

// The 80-character cards from the start of data up to and including "END"
// (or the last whole card); empty when data is shorter than one 2880-byte block.
QStringList fits_header_lines(const char *data, size_t size);

// HTML lines (bold labels) describing an XISF header.
QStringList xisf_info_lines(const xisf_header_info &header);

// HTML lines describing camera metadata; times are shown in local time.
QStringList camera_raw_info_lines(const camera_raw_metadata &info);

#endif
