// Checks of a typed object: empty fields, the RA and Dec patterns and ranges.
#include <gtest/gtest.h>

#include "object_entry.h"

// Each row gives a name, an RA text, a Dec text and the fault bits check_object_entry must return.
// RA is read as hours from 0 to 24 with no sign, and Dec as degrees from -90 to 90 with an
// optional sign. Both accept colon-separated parts or a plain decimal, with blanks around them. A
// blank RA or Dec sets both its EMPTY and its INVALID bit, while a blank name sets only
// NAME_EMPTY.
TEST(ObjectEntry, FieldsPatternsAndRanges) {
	struct {
		const char *name, *ra, *dec;
		unsigned faults;
	} cases[] = {
		{ "M42", "5:35:17", "-5:23:28", 0 },
		{ "M42", " 5:35:17.5 ", "+5:23", 0 },
		{ "M42", "5.5", "5", 0 },
		{ "M42", "0", "-90", 0 },
		{ "M42", "24", "90", 0 },
		{ "M42", "25", "0", OBJECT_RA_INVALID },
		{ "M42", "5h35m", "0", OBJECT_RA_INVALID },
		{ "M42", "+5", "0", OBJECT_RA_INVALID },
		{ "M42", "-1", "0", OBJECT_RA_INVALID },
		{ "M42", ":", "0", OBJECT_RA_INVALID },
		{ "M42", "5", "+91", OBJECT_DEC_INVALID },
		{ "M42", "5", "--5", OBJECT_DEC_INVALID },
		{ "M42", "5", "5d", OBJECT_DEC_INVALID },
		{ "  ", "5", "5", OBJECT_NAME_EMPTY },
		{ "M42", "", " ", OBJECT_RA_EMPTY | OBJECT_RA_INVALID | OBJECT_DEC_EMPTY | OBJECT_DEC_INVALID },
		{ "", "", "", OBJECT_NAME_EMPTY | OBJECT_RA_EMPTY | OBJECT_RA_INVALID | OBJECT_DEC_EMPTY | OBJECT_DEC_INVALID },
	};
	for (auto &c : cases)
		EXPECT_EQ(check_object_entry(c.name, c.ra, c.dec, "").faults, c.faults) << c.name << " | " << c.ra << " | " << c.dec;
}

TEST(ObjectEntry, ValuesAndTrimmedTexts) {
	// The name and the description (the fourth argument) are both trimmed, as the two checks that
	// follow show.
	object_entry entry = check_object_entry("  M42 ", "5:35:17", "-5:23:28", "  Orion  ");
	EXPECT_EQ(entry.faults, 0u);
	EXPECT_EQ(entry.name, "M42");
	EXPECT_EQ(entry.description, "Orion");
	// For 5:35:17 the value is 5 + 35/60 + 17/3600 ≈ 5.588056 hours.
	EXPECT_NEAR(entry.ra, 5 + 35 / 60.0 + 17 / 3600.0, 1e-9);
	// The minus sign applies to the whole sum, not only to the degrees.
	EXPECT_NEAR(entry.dec, -(5 + 23 / 60.0 + 28 / 3600.0), 1e-9);
}
