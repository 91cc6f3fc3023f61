// Reading table texts: good rows, rows that must be refused, and texts that end oddly.
#include "indigocat_internal.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

TEST(SkyTables, ReadsStarRows) {
	// Covers a comment line, a blank line, a CRLF ending, and a last row with an empty name field
	// and no final newline.
	const std::string text =
		"# comment\n"
		"\n"
		"32349\t6.7525\t-16.7161\t-1.46\t-546.01\t-1223.07\tSirius\r\n"
		"25\t0.0053\t-44.2906\t6.29\t61.70\t-107.10\t";           // no name, no final newline
	// Left uninitialised, because the parser fills every field that is read back.
	indigocat_star_table table;
	ASSERT_TRUE(indigocat_parse_star_table(text.data(), text.size(), &table));
	ASSERT_EQ(table.count, 2u);
	EXPECT_EQ(table.rejected, 0u);
	EXPECT_EQ(table.rows[0].hip, 32349);
	EXPECT_STREQ(table.rows[0].name, "Sirius");
	EXPECT_DOUBLE_EQ(table.rows[0].dec, -16.7161);
	EXPECT_DOUBLE_EQ(table.rows[0].pmdec, -1223.07);
	// An empty final name field gives a null name rather than an empty string.
	EXPECT_EQ(table.rows[1].name, nullptr);
	EXPECT_DOUBLE_EQ(table.rows[1].pmra, 61.70);
	// rows[count] is a terminating row with hip 0, which is why a HIP of 0 is refused in the
	// input.
	EXPECT_EQ(table.rows[2].hip, 0);
	indigocat_free_star_table(&table);
}

TEST(SkyTables, RefusesBadStarRows) {
	const char *bad[] = {
		"0\t1\t2\t3\t4\t5\tzero",               // 0 would end the table
		"130000\t1\t2\t3\t4\t5\tx",             // not a Hipparcos number
		"12.5\t1\t2\t3\t4\t5\tx",
		"12\t24.0\t2\t3\t4\t5\tx",              // RA out of range (wraps to 0)
		"12\t1\t-90.5\t3\t4\t5\tx",
		"12\t1\t2\t3\t4\tx",                    // fields missing
		"12\t1\t2\t3\t4\t5\tx\textra",
		"12\t1,5\t2\t3\t4\t5\tx",               // decimal comma
		"12\t1e1\t2\t3\t4\t5\tx",
		"12\t\t2\t3\t4\t5\tx",
		"12\t-\t2\t3\t4\t5\tx",
		"12\t1.2.3\t2\t3\t4\t5\tx",
		"12\t1.0000000000000000001\t2\t3\t4\t5\tx", // too many digits
	};
	for (const char *line : bad) {
		// A good row follows each bad one to show that a refusal counts the line and parsing
		// carries on instead of stopping.
		std::string text = std::string(line) + "\n7\t1\t2\t3\t4\t5\tgood\n";
		indigocat_star_table table;
		ASSERT_TRUE(indigocat_parse_star_table(text.data(), text.size(), &table));
		EXPECT_EQ(table.rejected, 1u) << line;
		ASSERT_EQ(table.count, 1u) << line;
		EXPECT_EQ(table.rows[0].hip, 7);
		// The terminator still follows the one accepted row.
		EXPECT_EQ(table.rows[1].hip, 0);
		indigocat_free_star_table(&table);
	}
}

TEST(SkyTables, ReadsAndRefusesDeepSkyRows) {
	// The first two rows are good. The other five are refused for an empty id, a type of 15, a
	// type of -1, a negative size, and a missing names field.
	const std::string text =
		"NGC1976\t3\t5.587911\t-5.38967\t4.00\t90.00\t60.00\t0\tM42, Orion Nebula\n"
		"IC2\t0\t0.183578\t-12.82286\t15.46\t0.98\t0.32\t142\t\n"
		"\t0\t1\t2\t3\t4\t5\t6\tno id\n"
		"NGC1\t15\t1\t2\t3\t4\t5\t6\ttype out of range\n"
		"NGC2\t-1\t1\t2\t3\t4\t5\t6\tnegative type\n"
		"NGC3\t0\t1\t2\t3\t-4\t5\t6\tnegative size\n"
		"NGC4\t0\t1\t2\t3\t4\t5\n";
	indigocat_dso_table table;
	ASSERT_TRUE(indigocat_parse_dso_table(text.data(), text.size(), &table));
	ASSERT_EQ(table.count, 2u);
	EXPECT_EQ(table.rejected, 5u);
	EXPECT_STREQ(table.rows[0].id, "NGC1976");
	EXPECT_STREQ(table.rows[0].names, "M42, Orion Nebula");
	EXPECT_FLOAT_EQ(table.rows[0].minor, 60.0f);
	EXPECT_STREQ(table.rows[1].names, "");
	EXPECT_FLOAT_EQ(table.rows[1].angle, 142.0f);
	// The DSO table ends with a row whose id is null.
	EXPECT_EQ(table.rows[2].id, nullptr);
	indigocat_free_dso_table(&table);
}

// Data without a terminator is read within its size; an empty text is an empty table.
TEST(SkyTables, StaysInsideTheData) {
	// The array has no terminating NUL, so the parser must rely on the length it is given.
	const char data[] = {'N', 'G', 'C', '1', '\t', '0', '\t', '1', '\t', '2', '\t', '3', '\t', '4', '\t', '5', '\t', '6', '\t', 'x', 'y'};
	indigocat_dso_table table;
	// Passing the size minus one leaves out 'y', so the last field reads as "x".
	ASSERT_TRUE(indigocat_parse_dso_table(data, sizeof(data) - 1, &table)); // cut before 'y'
	ASSERT_EQ(table.count, 1u);
	EXPECT_STREQ(table.rows[0].names, "x");
	indigocat_free_dso_table(&table);
	// Zero-length input still parses successfully and yields a table with only its terminating
	// row.
	ASSERT_TRUE(indigocat_parse_dso_table("", 0, &table));
	EXPECT_EQ(table.count, 0u);
	EXPECT_EQ(table.rows[0].id, nullptr);
	indigocat_free_dso_table(&table);
}
