// Sky-object search: source order, case, the HIP rule and custom-only on a
// small table; the same rules and the texts on the real catalogue; the fast
// ASCII comparison against Qt's own over the whole catalogue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_search.h"

namespace {

// Fields that are not set stay zeroed. A table ends at a row whose id is null, which is where the
// loop over tables.dso stops.
indigo_dso_entry dso(const char *id, const char *names, double ra, double dec) {
	indigo_dso_entry row = {};
	row.id = id;
	row.names = names;
	row.ra = ra;
	row.dec = dec;
	return row;
}

// A star table ends at a row whose hip is 0.
indigo_star_entry star(int32_t hip, const char *name, double ra, double dec) {
	indigo_star_entry row = {};
	row.hip = hip;
	row.name = name;
	row.ra = ra;
	row.dec = dec;
	return row;
}

// The rows cover a comma-separated name list, an id with a blank and a digit, and an id with an
// empty name list.
const indigo_dso_entry small_dso[] = {
	dso("NGC1976", "M42, Orion Nebula", 5.5879, -5.3897),
	dso("IC434", "Horsehead Nebula", 5.69, -2.46),
	dso("Sh 2-276", "Barnard's Loop", 5.45, -4.0),
	dso("NGC7000", "North America Nebula", 20.98, 44.33),
	dso("NGC2000", "", 5.0, 1.0),
	dso(nullptr, nullptr, 0, 0),
};

// The designations 3234, 13234, 32349 and 32340 share digits. "hip3234" must find HIP3234,
// HIP32349 and HIP32340 but not HIP13234, because the digits are matched from just after "HIP".
// Stars with a null or empty name are shown by their designation alone.
const indigo_star_entry small_stars[] = {
	star(3234, nullptr, 0.69, 10),
	star(13234, nullptr, 2.8, 20),
	star(32349, "Sirius", 6.75, -16.7),
	star(32340, "", 6.7, 1),
	star(27989, "Betelgeuse", 5.92, 7.4),
	star(100, "\xC3\x86gir", 1, 1),   // "Ægir"
	star(0, nullptr, 0, 0),
};

// Turns the matches into their display texts, so a whole result list can be compared in one check.
std::vector<std::string> texts(const std::vector<sky_object_match> &matches) {
	std::vector<std::string> out;
	for (const sky_object_match &m : matches)
		out.push_back(sky_object_text(m).toStdString());
	return out;
}

using list = std::vector<std::string>;

}  // namespace

// User objects come first, then deep-sky rows in table order, then stars. The cases also show that
// a user object's description is never searched. "nebula" misses Comet West, whose description
// holds that word. "e" finds only Comet West, although the other object's description "mine"
// contains an e. Designations match only when the text starts with "hip" followed by digits, with
// no blank. Non-ASCII letters fold case, so "æ" finds "Ægir".
TEST(ObjectSearch, OrderCaseAndNumbersOnASmallTable) {
	CustomObject near_orion("NGC1976", 1, 2, 3, "mine"), comet("Comet West", 10, -5, 6, "nebula in the description");
	const QList<CustomObject *> custom = { &near_orion, &comet };
	const sky_object_tables tables = { small_dso, small_stars };
	struct {
		const char *text;
		bool custom_only;
		list expected;
	} cases[] = {
		{ "M42", false, { "NGC1976, M42, Orion Nebula" } },
		{ "m42", false, { "NGC1976, M42, Orion Nebula" } },
		{ "ngc1976", false, { "NGC1976", "NGC1976, M42, Orion Nebula" } },
		{ "ngc1976", true, { "NGC1976" } },
		{ "nebula", false, { "NGC1976, M42, Orion Nebula", "IC434, Horsehead Nebula", "NGC7000, North America Nebula" } },
		{ "Sh 2", false, { "Sh 2-276, Barnard's Loop" } },
		{ "NGC2000", false, { "NGC2000" } },
		{ "hip3234", false, { "HIP3234", "HIP32349, Sirius", "HIP32340" } },
		{ "HIP32349", false, { "HIP32349, Sirius" } },
		{ "sirius", false, { "HIP32349, Sirius" } },
		{ "HIP", false, {} },
		{ "HIP 3234", false, {} },
		{ "3234", false, {} },
		{ "\xC3\xA6", false, { "HIP100, \xC3\x86gir" } },   // "æ" finds "Ægir"
		{ "GIR", false, { "HIP100, \xC3\x86gir" } },
		{ "e", true, { "Comet West" } },
		{ "", false, {} },
	};
	// The same vector is reused, and each search replaces its contents. The empty-text case
	// expects no matches even though the case before it left results in the vector.
	std::vector<sky_object_match> matches;
	for (auto &c : cases) {
		search_sky_objects(QString::fromUtf8(c.text), custom, c.custom_only, tables, &matches);
		EXPECT_EQ(texts(matches), c.expected) << c.text << (c.custom_only ? " (custom only)" : "");
	}
	// The user's object keeps its own position beside a catalogue row of the same name.
	search_sky_objects("NGC1976", custom, false, tables, &matches);
	ASSERT_EQ(matches.size(), 2u);
	// The first match is the user's object, because user objects are listed before catalogue rows.
	sky_object_target mine = sky_object_target_of(matches[0]), row = sky_object_target_of(matches[1]);
	EXPECT_EQ(mine.name, "NGC1976");
	EXPECT_EQ(mine.ra, 1);
	EXPECT_EQ(mine.dec, 2);
	EXPECT_EQ(row.name, "NGC1976");
	EXPECT_DOUBLE_EQ(row.ra, 5.5879);
	EXPECT_DOUBLE_EQ(row.dec, -5.3897);
}

// What the telescope tab's entry names: the user's object, the first deep-sky
// row of that id, the star of that designation, the later replacing the
// earlier; the user's own entry keeps the user's position.
TEST(ObjectSearch, PositionOfAnEntryName) {
	// The user's Sirius uses the star's designation as its name, so the flag alone decides which
	// of the two positions is returned.
	CustomObject orion("NGC1976", 1, 2, 3, ""), sirius("HIP32349", 7, 8, 0, "");
	const QList<CustomObject *> custom = { &orion, &sirius };
	const sky_object_tables tables = { small_dso, small_stars };
	struct {
		const char *name;
		bool users_entry, found;
		double ra, dec;
	} cases[] = {
		{ "NGC1976", true, true, 1, 2 },
		{ "NGC1976", false, true, 5.5879, -5.3897 },
		{ "HIP32349", true, true, 7, 8 },
		{ "HIP32349", false, true, 6.75, -16.7 },
		{ "Sh 2-276", false, true, 5.45, -4.0 },
		{ "HIP3234", false, true, 0.69, 10 },
		{ "hip3234", false, false, 0, 0 },
		{ "HIP03234", false, false, 0, 0 },
		{ "ngc1976", false, false, 0, 0 },
		{ "M42", false, false, 0, 0 },
		{ "IC434", true, true, 5.69, -2.46 },   // the user's object is gone: the row's
	};
	for (auto &c : cases) {
		// The target starts at zero so that the not-found cases show the call leaves RA and Dec
		// untouched. Lookup is by exact, case-sensitive id: "hip3234", "HIP03234", "ngc1976" and
		// the alias "M42" all fail. With the user's flag set and no user object of that name, as
		// for IC434, the catalogue row is used.
		sky_object_target target = { QString(), 0, 0 };
		EXPECT_EQ(sky_object_position(c.name, c.users_entry, custom, tables, &target), c.found) << c.name;
		EXPECT_DOUBLE_EQ(target.ra, c.ra) << c.name;
		EXPECT_DOUBLE_EQ(target.dec, c.dec) << c.name;
	}
}

TEST(ObjectSearch, RealCatalogue) {
	const sky_object_tables tables = catalogue_tables();
	std::vector<sky_object_match> matches;
	search_sky_objects("M42", {}, false, tables, &matches);
	ASSERT_EQ(matches.size(), 1u);
	// The real row joins its id and every name with ", ", so M42 is listed between the id and the
	// longer names.
	EXPECT_EQ(sky_object_text(matches[0]).toStdString(), "NGC1976, M42, Great Orion Nebula, Orion Nebula");
	sky_object_target orion = sky_object_target_of(matches[0]);
	EXPECT_EQ(orion.name, "NGC1976");
	EXPECT_NEAR(orion.ra, 5.5879, 1e-4);
	EXPECT_NEAR(orion.dec, -5.3897, 1e-4);
	// Southern declinations carry one sign, northern ones a plus.
	const std::string tip = sky_object_tooltip(matches[0]).toStdString();
	EXPECT_NE(tip.find("<b>NGC1976</b> ("), std::string::npos) << tip;
	EXPECT_NE(tip.find("\xCE\xB4: -5:23:22.8<br>"), std::string::npos) << tip;
	EXPECT_EQ(tip.find("+-"), std::string::npos) << tip;

	// Searching "hip32349" puts Sirius first. The loop accepts any further match whose designation
	// starts with those digits.
	search_sky_objects("hip32349", {}, false, tables, &matches);
	ASSERT_FALSE(matches.empty());
	EXPECT_EQ(sky_object_text(matches[0]).toStdString(), "HIP32349, Sirius");
	EXPECT_EQ(sky_object_target_of(matches[0]).name, "HIP32349");
	for (const sky_object_match &m : matches)
		EXPECT_TRUE(sky_object_target_of(m).name.startsWith("HIP32349"));

	search_sky_objects("Vega", {}, false, tables, &matches);
	ASSERT_FALSE(matches.empty());
	// Star rows come after deep-sky rows, so Vega's star is taken from the end of the list.
	EXPECT_EQ(sky_object_text(matches.back()).toStdString(), "HIP91262, Vega");
	const std::string vega = sky_object_tooltip(matches.back()).toStdString();
	EXPECT_NE(vega.find("<b>HIP91262</b> (Star)<p>\xCE\xB1: 18:36:56."), std::string::npos) << vega;
	EXPECT_NE(vega.find("\xCE\xB4: +38:47:"), std::string::npos) << vega;

	// A user's name is shown as text, never as markup.
	CustomObject markup("<b>bold</b> & co", 1, -1, 2, "<i>x</i>");
	// With custom only set, the catalogue cannot add matches. The tooltip must escape the name,
	// and Dec -1 is shown as -1:00:00.0.
	search_sky_objects("bold", { &markup }, true, tables, &matches);
	ASSERT_EQ(matches.size(), 1u);
	const std::string custom_tip = sky_object_tooltip(matches[0]).toStdString();
	EXPECT_NE(custom_tip.find("<b>&lt;b&gt;bold&lt;/b&gt; &amp; co</b> (Custom DB object)"), std::string::npos) << custom_tip;
	EXPECT_NE(custom_tip.find("\xCE\xB4: -1:00:00.0"), std::string::npos) << custom_tip;
}

// The byte comparison must find exactly what Qt's case-insensitive test finds.
TEST(ObjectSearch, SameMatchesAsQtOverTheWholeCatalogue) {
	// Only counts are compared, against QString::contains without case. A star designation is
	// counted only when the text starts with lower-case "hip", a case-sensitive startsWith, so
	// among these texts it applies to "hip1" alone.
	const sky_object_tables tables = catalogue_tables();
	for (const char *text : { "a", "ng", "M42", "or", "\xC3\xA9", "Nebula", "hip1" }) {
		const QString t = QString::fromUtf8(text);
		std::vector<sky_object_match> matches;
		search_sky_objects(t, {}, false, tables, &matches);
		size_t expected = 0;
		for (const indigo_dso_entry *row = tables.dso; row->id; row++)
			if (QString::fromUtf8(row->id).contains(t, Qt::CaseInsensitive) || QString::fromUtf8(row->names).contains(t, Qt::CaseInsensitive))
				expected++;
		for (const indigo_star_entry *row = tables.stars; row->hip; row++)
			if ((row->name && QString::fromUtf8(row->name).contains(t, Qt::CaseInsensitive)) ||
				(t.startsWith("hip") && star_designation(row->hip).contains(t, Qt::CaseInsensitive)))
				expected++;
		EXPECT_EQ(matches.size(), expected) << text;
	}
}
