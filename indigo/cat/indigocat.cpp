// The process-wide catalogue tables: loaded from the embedded texts on first use,
// filled with JNow positions once, never freed.
#include "indigocat_internal.h"

#include "indigo_base.h"

#include <atomic>
#include <mutex>

// Indexed by deep-sky type code, with INDIGOCAT_DSO_TYPE_COUNT entries.
const char *const indigocat_dso_type_description[INDIGOCAT_DSO_TYPE_COUNT] = {
	"Galaxy", "Open cluster", "Globular cluster", "Nebula", "Planetary nebula",
	"Supernova remnant", "Dark nebula", "Galaxy cluster", "Asterism", "Star",
	"Multiple star", "Unknown", "Quasar", "Radio source", "Supernova",
};

// Runs load_tables once, on the first call to either getter, and blocks other callers until it is
// done.
static std::once_flag load_once;
// Counts the runs of load_tables.
static std::atomic<int> load_count{0};
static indigocat_star_table star_table;
static indigocat_dso_table dso_table;
// One zeroed row, returned when a table has no rows, so callers always get a non-null pointer.
static indigo_star_entry empty_star_table[1] = {};
static indigo_dso_entry empty_dso_table[1] = {};

static void load_tables() {
	indigocat_epoch epoch;
	// The epoch is the moment of loading. Since the tables are filled only once, their positions
	// stay at that moment for the life of the process.
	indigocat_epoch_matrix(indigocat_jd_now(), &epoch);
	size_t size;
	const char *text = indigocat_star_text(&size);
	// If parsing fails, the table is left unfilled and the getter falls back to the empty row.
	if (indigocat_parse_star_table(text, size, &star_table))
		indigocat_fill_star_table(&star_table, &epoch);
	else
		indigo_error("Sky catalogue: not enough memory for the star table");
	text = indigocat_dso_text(&size);
	if (indigocat_parse_dso_table(text, size, &dso_table))
		indigocat_fill_dso_table(&dso_table, &epoch);
	else
		indigo_error("Sky catalogue: not enough memory for the deep-sky table");
	indigo_debug("Sky catalogue: %zu stars, %zu deep-sky objects", star_table.count, dso_table.count);
	load_count++;
}

indigo_star_entry *indigocat_get_star_data(void) {
	std::call_once(load_once, load_tables);
	return star_table.rows ? star_table.rows : empty_star_table;
}

indigo_dso_entry *indigocat_get_dso_data(void) {
	std::call_once(load_once, load_tables);
	return dso_table.rows ? dso_table.rows : empty_dso_table;
}

int indigocat_load_count(void) {
	return load_count.load();
}
