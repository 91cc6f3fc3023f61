// The user objects file and the store: round trips of hostile texts and long
// lines, the reader's forms (comments, legacy lines, decimal commas), errors
// with their line numbers, refused files, failed saves and store rules.
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <gtest/gtest.h>

#include "custom_object.h"
#include "indigo_base.h"
#include "objects_file.h"
#include "zel_test_support.h"

namespace {

// Each test gets its own scratch directory, and the objects file is placed in it.
struct ObjectsFile : ::testing::Test {
	zel_test::ScratchDir dir;
	std::string path() const { return dir.path + "/" OBJECTS_FILE_NAME; }
	QString qpath() const { return QString::fromStdString(path()); }
	// The first error logged while body runs ("" when none).
	template <typename F> std::string first_error(F body) {
		// Errors are captured only while body runs, so the result holds just the first error that
		// body logged, or is empty when it logged none.
		indigo_error_capture_start();
		body();
		std::string error = indigo_error_captured();
		indigo_error_capture_stop();
		return error;
	}
};

// The tolerance is 5e-7 because numbers are written with six decimals, so a round trip can move a
// value by half of 1e-6. For example, -89.999999 comes back within that margin.
void expect_same(const CustomObject &a, const CustomObject &b) {
	EXPECT_EQ(a.m_name, b.m_name);
	EXPECT_EQ(a.m_description, b.m_description) << a.m_name.toStdString();
	EXPECT_NEAR(a.m_ra, b.m_ra, 5e-7);
	EXPECT_NEAR(a.m_dec, b.m_dec, 5e-7);
	EXPECT_NEAR(a.m_mag, b.m_mag, 5e-7);
}

}  // namespace

TEST_F(ObjectsFile, HostileTextsAndLongLinesSurviveARoundTrip) {
	const QString long_name = QString("L").repeated(5000);
	const QString long_text = QString::fromUtf8("ß\"\\,").repeated(40000);   // 160000 characters
	// The texts hold quotes, backslashes, a fake field break, a line break, a tab, a carriage
	// return, a control character, a leading '#', literal backslash sequences that must not be
	// decoded, and a description of 160000 characters.
	const CustomObject objects[] = {
		{ "Comet west", 10.5, -5.25, 6, "plain" },
		{ "Quote \"inside\"", 1, 2, 3, "desc with \"quotes\" too" },
		{ "Trailing backslash\\", 4, -89.999999, -1.5, "\\" },
		{ "Field break\", 1, 2, 3, \"", 23.999999, 0, 30, "\", 9, 9, 9, \"x" },
		{ QString::fromUtf8("Ωmega 星雲, NGC?"), 0, 90, -13, QString::fromUtf8("line\nbreak\ttab\rcr\x01" "ctl") },
		{ "#not a comment", 12, -45, 0, "" },
		{ "with \\x41 text", 12, -45, 0, "\\n stays" },
		{ long_name, 6, 7, 8, long_text },
	};
	{
		// The inner scope ends, destroying the writing store, before a second store reads the
		// file.
		CustomObjectDatabase store(qpath());
		for (const CustomObject &o : objects)
			ASSERT_TRUE(store.add(o.m_name, o.m_ra, o.m_dec, o.m_mag, o.m_description)) << o.m_name.toStdString();
		ASSERT_TRUE(store.save());
	}
	CustomObjectDatabase loaded(qpath());
	EXPECT_EQ(first_error([&] { loaded.load(); }), "");
	ASSERT_EQ(loaded.list().size(), (int)(sizeof(objects) / sizeof(objects[0])));
	for (int i = 0; i < loaded.list().size(); i++)
		expect_same(*loaded.list()[i], objects[i]);
	// One object a line whatever the texts hold.
	std::string text = zel_test::read_text_file(path());
	// The count of line ends equals the object count, so line breaks inside texts are written
	// escaped.
	EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), (long)(sizeof(objects) / sizeof(objects[0])));
}

TEST_F(ObjectsFile, LinesAreWrittenInTheCLocale) {
	// German uses a decimal comma, but the file must still get points. -0.0000001 is written as
	// "-0.000000", keeping its sign.
	QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
	EXPECT_EQ(format_object_line("Comet west", 10.5, -5.25, 6, "d").toStdString(), "\"Comet west\", 10.500000, -5.250000, 6.000000, \"d\"\n");
	EXPECT_EQ(format_object_line("a\"b\\c", 0, -0.0000001, 1e-7, "").toStdString(), "\"a\\\"b\\\\c\", 0.000000, -0.000000, 0.000000, \"\"\n");
	// The default locale is reset so that later tests format numbers as usual.
	QLocale::setDefault(QLocale::c());
}

// The cases show the reader's rules. Leading blanks are allowed, the description is optional and
// may follow a bare comma, and anything after its closing quote is ignored. A trailing carriage
// return is dropped. A comma followed by digits and then a blank is read as a decimal comma, while
// "10,5,6" is read as three numbers. In older unescaped lines a backslash before the closing quote
// stays literal, but "\n" still becomes a line break. Errors include an empty or blank name, a
// name without quotes, fewer than three numbers, junk after the magnitude, an overflow such as
// 1e999 and an unclosed quote.
TEST_F(ObjectsFile, ReaderForms) {
	struct {
		const char *line;
		object_line_kind kind;
		const char *name, *description;
		double ra, dec, mag;
	} cases[] = {
		{ "\"M42\", 5.588000, -5.390000, 4.000000, \"Orion\"", OBJECT_LINE_OBJECT, "M42", "Orion", 5.588, -5.39, 4 },
		{ " \t\"M42\", 5.5, -5.3, 4, \"\"", OBJECT_LINE_OBJECT, "M42", "", 5.5, -5.3, 4 },
		{ "\"M42\", 5.5, -5.3, 4", OBJECT_LINE_OBJECT, "M42", "", 5.5, -5.3, 4 },
		{ "\"M42\", 5.5, -5.3, 4, ", OBJECT_LINE_OBJECT, "M42", "", 5.5, -5.3, 4 },
		{ "\"M42\",5.5,-5.3,4,\"d\" anything after", OBJECT_LINE_OBJECT, "M42", "d", 5.5, -5.3, 4 },
		{ "\"M42\", 5.5, -5.3, 4, \"d\"\r", OBJECT_LINE_OBJECT, "M42", "d", 5.5, -5.3, 4 },
		// Written under a decimal-comma locale.
		{ "\"M42\", 5,588000, -5,390000, 4,000000, \"Orion\"", OBJECT_LINE_OBJECT, "M42", "Orion", 5.588, -5.39, 4 },
		{ "\"M42\", 5,588000, -5,390000, 4,000000", OBJECT_LINE_OBJECT, "M42", "", 5.588, -5.39, 4 },
		// Integers without blanks are three numbers, not decimal commas.
		{ "\"x\", 10,5,6", OBJECT_LINE_OBJECT, "x", "", 10, 5, 6 },
		// Written before texts were escaped.
		{ "\"dir\\\", 1, 2, 3, \"d\"", OBJECT_LINE_OBJECT, "dir\\", "d", 1, 2, 3 },
		{ "\"a\\b\", 1, 2, 3, \"c:\\new\"", OBJECT_LINE_OBJECT, "a\\b", "c:\n" "ew", 1, 2, 3 },
		{ "", OBJECT_LINE_SKIP, "", "", 0, 0, 0 },
		{ "   ", OBJECT_LINE_SKIP, "", "", 0, 0, 0 },
		{ "  # \"M42\", 1, 2, 3", OBJECT_LINE_SKIP, "", "", 0, 0, 0 },
		{ "\"a\"b\", 1, 2, 3, \"d\"", OBJECT_LINE_ERROR, "", "", 0, 0, 0 },
		{ "\"\", 1, 2, 3", OBJECT_LINE_ERROR, "", "", 0, 0, 0 },
		{ "\"  \", 1, 2, 3", OBJECT_LINE_ERROR, "", "", 0, 0, 0 },
		{ "M42, 1, 2, 3", OBJECT_LINE_ERROR, "", "", 0, 0, 0 },
		{ "\"M42\", 1, 2", OBJECT_LINE_ERROR, "", "", 0, 0, 0 },
		{ "\"M42\", x, 2, 3", OBJECT_LINE_ERROR, "", "", 0, 0, 0 },
		{ "\"M42\", 1, 2, 3 junk", OBJECT_LINE_ERROR, "", "", 0, 0, 0 },
		{ "\"M42\", 1e999, 2, 3", OBJECT_LINE_ERROR, "", "", 0, 0, 0 },
		{ "\"M42", OBJECT_LINE_ERROR, "", "", 0, 0, 0 },
	};
	for (auto &c : cases) {
		object_line object;
		// The length is passed explicitly, and ASSERT stops the test at the first row whose kind
		// differs.
		ASSERT_EQ(parse_object_line(c.line, strlen(c.line), &object), c.kind) << c.line;
		if (c.kind != OBJECT_LINE_OBJECT)
			continue;
		EXPECT_EQ(object.name.toStdString(), c.name) << c.line;
		EXPECT_EQ(object.description.toStdString(), c.description) << c.line;
		EXPECT_DOUBLE_EQ(object.ra, c.ra) << c.line;
		EXPECT_DOUBLE_EQ(object.dec, c.dec) << c.line;
		EXPECT_DOUBLE_EQ(object.mag, c.mag) << c.line;
	}
}

TEST_F(ObjectsFile, BadLinesAreReportedWithTheirLineAndSkipped) {
	zel_test::write_text(path(),
		"# my objects\n"
		"\n"
		"   \t\n"
		"\"M42\", 5.588000, -5.390000, 4.000000, \"Orion\"\n"
		"\"broken\" 1, 2, 3\n"
		"\"M42\", 1, 2, 3, \"second M42 loses\"\n"
		"  \"Decimal comma\", 1,500000, -2,250000, 3,000000, \"\"\n"
		"\"Last\", 1, 2, 3");   // no final newline
	CustomObjectDatabase store(qpath());
	EXPECT_EQ(first_error([&] { store.load(); }), "Object file error: Parse error at line 5.");
	ASSERT_EQ(store.list().size(), 3);
	expect_same(*store.list()[0], CustomObject("M42", 5.588, -5.39, 4, "Orion"));
	expect_same(*store.list()[1], CustomObject("Decimal comma", 1.5, -2.25, 3, ""));
	expect_same(*store.list()[2], CustomObject("Last", 1, 2, 3, ""));
}

TEST_F(ObjectsFile, FilesThatCannotBeReadLoadNothing) {
	// A missing file loads nothing and logs no error.
	CustomObjectDatabase missing(qpath());
	EXPECT_EQ(first_error([&] { missing.load(); }), "");
	EXPECT_TRUE(missing.list().isEmpty());

	// /dev/zero is refused as not a regular file, so no read of it is attempted.
	CustomObjectDatabase device("/dev/zero");
	EXPECT_NE(first_error([&] { device.load(); }).find("not a regular file"), std::string::npos);
	EXPECT_TRUE(device.list().isEmpty());

	// A huge file is refused whole, without reading it into memory.
	zel_test::write_text(path(), "\"M42\", 1, 2, 3\n");
	// The file is grown one byte past OBJECTS_FILE_MAX_SIZE, which is enough for it to be refused.
	ASSERT_EQ(truncate(path().c_str(), (off_t)OBJECTS_FILE_MAX_SIZE + 1), 0);
	CustomObjectDatabase huge(qpath());
	EXPECT_NE(first_error([&] { huge.load(); }).find("larger than"), std::string::npos);
	EXPECT_TRUE(huge.list().isEmpty());
}

TEST_F(ObjectsFile, SaveReplacesTheFileOrReportsFailure) {
	CustomObjectDatabase store(qpath());
	ASSERT_TRUE(store.add("M42", 1, 2, 3, ""));
	ASSERT_TRUE(store.save());
	ASSERT_TRUE(store.remove("M42"));
	ASSERT_TRUE(store.save());
	// Removing the only object leaves an empty file, read as an empty store.
	EXPECT_EQ(zel_test::read_text_file(path()), "");
	CustomObjectDatabase empty(qpath());
	empty.load();
	EXPECT_TRUE(empty.list().isEmpty());

	// A folder that is a file: nothing can be written, and that is said.
	const std::string blocker = dir.path + "/not_a_folder";
	zel_test::write_text(blocker, "x");
	CustomObjectDatabase unwritable(QString::fromStdString(blocker + "/" OBJECTS_FILE_NAME));
	ASSERT_TRUE(unwritable.add("M42", 1, 2, 3, ""));
	bool saved = true;
	EXPECT_NE(first_error([&] { saved = unwritable.save(); }).find("cannot write"), std::string::npos);
	EXPECT_FALSE(saved);
}

// Names are trimmed, and a duplicate is refused while the first object stays. Names are
// case-sensitive, so "M 42" and "m 42" coexist. indexOf needs the exact name, whereas matches
// tests a case-insensitive substring: "m 4" matches "M 42", but "M42" does not.
TEST_F(ObjectsFile, StoreNamesAreTrimmedUniqueAndCaseSensitive) {
	CustomObjectDatabase store(qpath());
	EXPECT_TRUE(store.add("  M42 ", 1, 2, 3, "  text  "));
	EXPECT_EQ(store.list()[0]->m_name, "M42");
	EXPECT_EQ(store.list()[0]->m_description, "text");
	EXPECT_FALSE(store.add("M42", 9, 9, 9, "other"));
	EXPECT_EQ(store.list()[0]->m_ra, 1);     // the first stays
	EXPECT_TRUE(store.add("M 42", 1, 2, 3, ""));
	EXPECT_TRUE(store.add("m 42", 1, 2, 3, ""));
	EXPECT_EQ(store.indexOf("m 42"), 2);
	EXPECT_EQ(store.indexOf("M 4"), -1);
	EXPECT_FALSE(store.remove("m42"));
	// take and put_back keep the object itself (list entries point at it).
	int index = -1;
	// take removes the object and reports its position, 1 here. put_back puts the same pointer
	// back at that position.
	CustomObject *taken = store.take("M 42", &index);
	ASSERT_NE(taken, nullptr);
	EXPECT_EQ(index, 1);
	EXPECT_EQ(store.indexOf("M 42"), -1);
	store.put_back(index, taken);
	EXPECT_EQ(store.list()[1], taken);
	EXPECT_TRUE(store.list()[1]->matches("m 4"));
	EXPECT_FALSE(store.list()[1]->matches("M42"));
}
