// Sky catalogue internals shared by the library's sources and its tests: the table
// text parsers, the epoch matrix and the load counter.
#ifndef ZEL_INDIGOCAT_INTERNAL_H
#define ZEL_INDIGOCAT_INTERNAL_H

#include "indigocat.h"

#include <stddef.h>

// Precession-nutation for one date, computed once and applied to many positions.
typedef struct {
	double npb[3][3]; // J2000 (GCRS) -> true equator and equinox of date
	double years;     // Julian years since J2000.0, for proper motion
} indigocat_epoch;

void indigocat_epoch_matrix(double jd_tt, indigocat_epoch *epoch);
void indigocat_to_epoch(const indigocat_epoch *epoch, double *ra, double *dec, double pmra, double pmdec);
void indigocat_from_epoch(const indigocat_epoch *epoch, double *ra, double *dec);

// A parsed table: rows (ending with the end row) whose strings point into text.
typedef struct {
	char *text;
	indigo_star_entry *rows;
	size_t count;    // rows before the end row
	size_t rejected; // lines that could not be read
} indigocat_star_table;

typedef struct {
	char *text;
	indigo_dso_entry *rows;
	size_t count;
	size_t rejected;
} indigocat_dso_table;

// Parse tab-separated table text of size bytes (no terminator needed). Blank lines
// and lines starting with '#' are skipped; a line that cannot be read is logged and
// skipped. The JNow fields are left 0. Returns false only when memory runs out.
bool indigocat_parse_star_table(const char *data, size_t size, indigocat_star_table *table);
bool indigocat_parse_dso_table(const char *data, size_t size, indigocat_dso_table *table);
void indigocat_free_star_table(indigocat_star_table *table);
void indigocat_free_dso_table(indigocat_dso_table *table);

// Fills the JNow fields of every row for the epoch.
void indigocat_fill_star_table(indigocat_star_table *table, const indigocat_epoch *epoch);
void indigocat_fill_dso_table(indigocat_dso_table *table, const indigocat_epoch *epoch);

// The embedded table texts.
const char *indigocat_star_text(size_t *size);
const char *indigocat_dso_text(size_t *size);

// How many times the process loaded and filled the tables (1 after the first use).
int indigocat_load_count(void);

#endif
