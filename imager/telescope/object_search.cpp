// Sky-object search over the user's objects and the catalogue tables.
#include "object_search.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <QRegularExpression>

#include "indigo_base.h"

namespace {

// Case-insensitive containment of a needle in UTF-8 texts. Texts of plain
// ASCII on both sides are compared byte by byte (the same answer as Qt's case
// folding gives for them, without a conversion per row); anything else goes
// through QString.
class text_matcher {
public:
	explicit text_matcher(const QString &needle) : m_needle(needle) {
		m_ascii = true;
		for (QChar c : needle)
			if (c.unicode() >= 0x80)
				m_ascii = false;
		if (m_ascii)
			m_lower = needle.toLatin1().toLower();
	}
	bool found_in(const char *text) const {
		if (!text)
			return false;
		if (m_ascii) {
			int verdict = ascii_contains(text);
			if (verdict >= 0)
				return verdict;
		}
		return QString::fromUtf8(text).contains(m_needle, Qt::CaseInsensitive);
	}

private:
	static char lower(char c) {
		return c >= 'A' && c <= 'Z' ? c + 32 : c;
	}
	// 1 or 0; -1 when the text holds a byte outside ASCII.
	int ascii_contains(const char *text) const {
		const char *needle = m_lower.constData();
		const int n = m_lower.size();
		for (const char *p = text; *p; p++) {
			if ((unsigned char)*p >= 0x80)
				return -1;
			if (lower(*p) == needle[0]) {
				int i = 1;
				while (i < n && p[i] && lower(p[i]) == needle[i])
					i++;
				if (i == n)
					return 1;
			}
		}
		return 0;
	}
	QString m_needle;
	QByteArray m_lower;
	bool m_ascii;
};

sky_object_match make_match(sky_object_source source, const CustomObject *custom, const indigo_dso_entry *dso, const indigo_star_entry *star) {
	sky_object_match match;
	match.source = source;
	match.custom = custom;
	match.dso = dso;
	match.star = star;
	return match;
}

// The designation holds the text, which is "hip" and digits: the number
// begins with those digits (hip3234 finds HIP3234 and HIP32349).
bool designation_matches(const indigo_star_entry *star, const QByteArray &digits) {
	char number[16];
	int n = 0;
	for (uint32_t value = (uint32_t)star->hip; value && n < 16; value /= 10)
		number[n++] = (char)('0' + value % 10);
	if (digits.size() > n)
		return false;
	for (int i = 0; i < digits.size(); i++)
		if (number[n - 1 - i] != digits[i])
			return false;
	return true;
}

QString tooltip_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
QString tooltip_text(const char *format, ...) {
	char buffer[512];
	va_list args;
	va_start(args, format);
	vsnprintf(buffer, sizeof(buffer), format, args);
	va_end(args);
	return QString::fromUtf8(buffer);
}

const char *ra_text(double ra) {
	return indigo_dtos(ra, "%d:%02d:%04.1f");
}

// A plus sign for the north, one minus sign for the south.
const char *dec_text(double dec) {
	return indigo_dtos(dec, "%+d:%02d:%04.1f");
}

}  // namespace

sky_object_tables catalogue_tables() {
	sky_object_tables tables;
	tables.dso = indigocat_get_dso_data();
	tables.stars = indigocat_get_star_data();
	return tables;
}

QString star_designation(int32_t hip) {
	return QLatin1String("HIP") + QString::number(hip);
}

void search_sky_objects(const QString &text, const QList<CustomObject *> &custom, bool custom_only, const sky_object_tables &tables,
	std::vector<sky_object_match> *out) {
	// out is cleared before anything else, so an empty text leaves the caller an empty list.
	out->clear();
	if (text.isEmpty())
		return;
	// User objects are tested with their own matches(), before either table, so they always head
	// the list.
	for (const CustomObject *object : custom)
		if (object->matches(text))
			out->push_back(make_match(SKY_OBJECT_CUSTOM, object, nullptr, nullptr));
	if (custom_only)
		return;
	// One matcher serves every row of both tables, so the needle's ASCII check and lowering happen
	// once per search, not once per row.
	const text_matcher matcher(text);
	// A deep-sky row matches on its id or on its names; a row is appended only once even when both
	// contain the text.
	for (const indigo_dso_entry *row = tables.dso; row && row->id; row++)
		if (matcher.found_in(row->id) || matcher.found_in(row->names))
			out->push_back(make_match(SKY_OBJECT_DSO, nullptr, row, nullptr));
	// Static, so the pattern is compiled once; it tells a designation text such as "hip3234" from
	// a plain name.
	static const QRegularExpression hip_pattern("^HIP\\d+$", QRegularExpression::CaseInsensitiveOption);
	const bool by_number = hip_pattern.match(text).hasMatch();
	// The digits after the three letters, whatever their case: "hip3234" gives "3234".
	const QByteArray digits = by_number ? text.mid(3).toLatin1() : QByteArray();
	for (const indigo_star_entry *row = tables.stars; row && row->hip; row++) {
		// A star matches by its name, or, for a designation text, by the leading digits of its HIP
		// number; a star without a name is found only by number.
		if ((row->name && matcher.found_in(row->name)) || (by_number && designation_matches(row, digits)))
			out->push_back(make_match(SKY_OBJECT_STAR, nullptr, nullptr, row));
	}
}

// Each case reads only the pointer its source sets; the star case leaves the switch for the final
// return, which reads match.star.
sky_object_target sky_object_target_of(const sky_object_match &match) {
	switch (match.source) {
	case SKY_OBJECT_CUSTOM:
		return { match.custom->m_name, match.custom->m_ra, match.custom->m_dec };
	case SKY_OBJECT_DSO:
		return { QString::fromUtf8(match.dso->id), match.dso->ra, match.dso->dec };
	case SKY_OBJECT_STAR:
		break;
	}
	return { star_designation(match.star->hip), match.star->ra, match.star->dec };
}

// The HIP number of a designation ("HIP" and the number without leading
// zeros); 0 when the text is none.
static int32_t designation_number(const QByteArray &name) {
	// Needs at least one digit and at most ten, the upper-case prefix and no leading zero, so each
	// HIP number has exactly one accepted text: "HIP32349" gives 32349, while "hip32349" and
	// "HIP032349" give 0.
	if (name.size() < 4 || name.size() > 13 || !name.startsWith("HIP") || name[3] == '0')
		return 0;
	// Ten digits (up to 9999999999) fit in int64_t, so the range test below sees the true value;
	// anything above INT32_MAX gives 0.
	int64_t number = 0;
	for (int i = 3; i < name.size(); i++) {
		if (name[i] < '0' || name[i] > '9')
			return 0;
		number = number * 10 + (name[i] - '0');
	}
	return number <= INT32_MAX ? (int32_t)number : 0;
}

bool sky_object_position(const QString &name, bool users_entry, const QList<CustomObject *> &custom, const sky_object_tables &tables,
	sky_object_target *out) {
	// A user match is kept in found while the tables are still searched, so a table row of the
	// same name replaces its position unless users_entry is set.
	bool found = false;
	for (const CustomObject *object : custom) {
		if (object->m_name == name) {
			*out = { object->m_name, object->m_ra, object->m_dec };
			found = true;
			break;
		}
	}
	if (found && users_entry)
		return true;
	// Deep-sky ids are compared byte for byte with the UTF-8 name, so case and spacing must agree
	// exactly.
	const QByteArray key = name.toUtf8();
	for (const indigo_dso_entry *row = tables.dso; row && row->id; row++) {
		if (key == row->id) {
			*out = { name, row->ra, row->dec };
			found = true;
			break;
		}
	}
	// 0 when the name is not an exact designation; the loop condition then skips the star table
	// entirely.
	const int32_t hip = designation_number(key);
	// A star with this HIP number overrides any user or deep-sky position found earlier and ends
	// the search at once.
	for (const indigo_star_entry *row = tables.stars; hip && row && row->hip; row++) {
		if (row->hip == hip) {
			*out = { name, row->ra, row->dec };
			return true;
		}
	}
	// True when a user object or a deep-sky row matched and no star did.
	return found;
}

QString sky_object_text(const sky_object_match &match) {
	switch (match.source) {
	case SKY_OBJECT_CUSTOM:
		return match.custom->m_name;
	case SKY_OBJECT_DSO:
		// The names are appended only when present and non-empty, so the text never ends in a bare
		// ", ".
		if (match.dso->names && match.dso->names[0])
			return QString::fromUtf8(match.dso->id) + ", " + QString::fromUtf8(match.dso->names);
		return QString::fromUtf8(match.dso->id);
	case SKY_OBJECT_STAR:
		break;
	}
	if (match.star->name && match.star->name[0])
		return star_designation(match.star->hip) + ", " + QString::fromUtf8(match.star->name);
	return star_designation(match.star->hip);
}

// The user's name and description are HTML-escaped before formatting; catalogue texts go into the
// rich text as they are.
QString sky_object_tooltip(const sky_object_match &match) {
	switch (match.source) {
	case SKY_OBJECT_CUSTOM: {
		const CustomObject *o = match.custom;
		return tooltip_text("<b>%s</b> (Custom DB object)<p>α: %s<br>δ: %s<br>Apparent magnitude: %.1f<sup>m</sup><br><nobr>Description: %s</nobr></p>\n",
			o->m_name.toHtmlEscaped().toUtf8().constData(), ra_text(o->m_ra), dec_text(o->m_dec), o->m_mag,
			o->m_description.toHtmlEscaped().toUtf8().constData());
	}
	case SKY_OBJECT_DSO: {
		const indigo_dso_entry *d = match.dso;
		// A type index outside the description table gives an empty type instead of an
		// out-of-range read.
		const char *type = d->type >= 0 && d->type < INDIGOCAT_DSO_TYPE_COUNT ? indigocat_dso_type_description[d->type] : "";
		return tooltip_text("<b>%s</b> (%s)<p>α: %s<br>δ: %s<br>Apparent size: %.1f' x %.1f'<br>Apparent magnitude: %.1f<sup>m</sup><br><nobr>Names: %s</nobr></p>\n",
			d->id, type, ra_text(d->ra), dec_text(d->dec), d->major, d->minor, d->mag, d->names ? d->names : "");
	}
	case SKY_OBJECT_STAR:
		break;
	}
	const indigo_star_entry *s = match.star;
	return tooltip_text("<b>HIP%d</b> (Star)<p>α: %s<br>δ: %s<br>Apparent magnitude: %.1f<sup>m</sup><br><nobr>Names: %s</nobr></p>\n",
		(int)s->hip, ra_text(s->ra), dec_text(s->dec), s->mag, s->name ? s->name : "");
}
