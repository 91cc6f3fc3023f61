// INDIGO layer, INDIGO RAW to FITS: turns an INDIGO RAW image held in memory
// into a standard FITS file held in memory, with the same pixels.
#ifndef ZEL_INDIGO_RAW_FITS_H
#define ZEL_INDIGO_RAW_FITS_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
	INDIGO_FITS_END = 0,        // ends a keyword list
	INDIGO_FITS_NUMBER = 1,
	INDIGO_FITS_STRING = 2,
	INDIGO_FITS_LOGICAL = 3
} indigo_fits_keyword_type;

// One extra header card: name of 1 to 8 characters A-Z, 0-9, '_' or '-'.
typedef struct {
	indigo_fits_keyword_type type;
	const char *name;
	double number;
	const char *string;
	bool logical;
	const char *comment;        // may be null
} indigo_fits_keyword;

// Converts raw_size bytes of an INDIGO RAW image ("RAW1", "RAW2", "RAW3" or
// "RAW6") into a FITS file. *fits is reallocated (null on entry allocates) to
// hold the file, *fits_size receives its length; the caller frees it with free.
// BAYERPAT of the raw keyword tail of a mono image is carried over; keywords,
// when not null, is a list of extra cards ended by an INDIGO_FITS_END entry.
// Returns 0, or -1 after logging why (*fits and *fits_size then untouched).
int indigo_raw_to_fits(char *raw, int raw_size, char **fits, int *fits_size, const indigo_fits_keyword *keywords);

#ifdef __cplusplus
}
#endif

#endif
