// INDIGO client layer: the incremental XML reader.
#include "indigo_xml.h"

#include <gtest/gtest.h>

namespace {

// Feeds one parser in slices of piece bytes and stops at the first refused slice; returns every
// element handed to the callback, sets ok and copies the parser's error text. The 1 << 20 cap is
// far above these inputs.
std::vector<xml_element> parse_in_pieces(const std::string &text, size_t piece, bool *ok, std::string *error) {
	xml_stream_parser parser(1 << 20);
	std::vector<xml_element> out;
	*ok = true;
	for (size_t i = 0; i < text.size() && *ok; i += piece)
		*ok = parser.feed(text.data() + i, std::min(piece, text.size() - i), [&](xml_element &e) {
			out.push_back(e);
			return true;
		});
	*error = parser.error();
	return out;
}

// Slicing at 1, 2 and 7 bytes splits entity references, quotes and tags across feeds; the
// declaration and comment yield no element, and defText comes back as a child, so three elements
// remain.
TEST(IndigoXml, SameElementsWhateverTheChunking) {
	std::string text = "<?xml version='1.0'?>\n<!-- c -- x -->"
		"<defTextVector device=\"D &amp; E\" name='N' label = 'a&lt;b'>\n  <defText name='T'>  x &#65;&#x42; &quot;q&apos; </defText>\n</defTextVector>"
		"<message device='D' message='m'/><switchProtocol version='2.0'/>";
	for (size_t piece : { (size_t)1, (size_t)2, (size_t)7, text.size() }) {
		bool ok;
		std::string error;
		auto elements = parse_in_pieces(text, piece, &ok, &error);
		ASSERT_TRUE(ok) << piece << " " << error;
		ASSERT_EQ(elements.size(), 3u) << piece;
		EXPECT_STREQ(elements[0].attr("device"), "D & E");
		EXPECT_STREQ(elements[0].attr("label"), "a<b");
		EXPECT_EQ(elements[0].attr("group"), nullptr);
		ASSERT_EQ(elements[0].children.size(), 1u);
		// Whitespace around the text is kept, and decimal and hex character references are
		// decoded.
		EXPECT_EQ(elements[0].children[0].text, "  x AB \"q' ");
		EXPECT_EQ(elements[1].tag, "message");
		EXPECT_STREQ(elements[2].attr("version"), "2.0");
	}
}

// Each case is fed in 3-byte slices and must fail with a non-empty error: mismatched or stray
// close tags, unquoted or unterminated values, a space after the bracket, nesting five deep,
// unknown or zero references, bad hex, and broken tag or comment syntax.
TEST(IndigoXml, MalformedInputIsRefused) {
	const char *cases[] = {
		"<a></b>", "<a x=1/>", "<a x='1></a>", "< a/>", "<a><b><c><d><e/></d></c></b></a>",
		"<a>&unknown;</a>", "<a>&#0;</a>", "<a x='&#xZZ;'/>", "</a>", "<a/ >", "<!-x>",
	};
	for (const char *c : cases) {
		bool ok;
		std::string error;
		parse_in_pieces(c, 3, &ok, &error);
		EXPECT_FALSE(ok) << c;
		EXPECT_FALSE(error.empty()) << c;
	}
}

TEST(IndigoXml, ElementSizeIsCapped) {
	xml_stream_parser parser(100);
	// The small element is 3 + 80 + 4 = 87 bytes, under the 100-byte cap; the big one is 207.
	std::string small = "<a>" + std::string(80, 'x') + "</a>";
	std::string big = "<a>" + std::string(200, 'x') + "</a>";
	int seen = 0;
	auto count = [&](xml_element &) { seen++; return true; };
	// The cap is per element: many small ones pass.
	for (int i = 0; i < 10; i++)
		ASSERT_TRUE(parser.feed(small.data(), small.size(), count));
	EXPECT_EQ(seen, 10);
	// With no skip handler an oversized element fails the feed and sets the error text.
	EXPECT_FALSE(parser.feed(big.data(), big.size(), count));
	EXPECT_EQ(parser.error(), "element too large");
	// With a skip handler, the big one is read to its end and left out, in
	// whatever pieces it comes; the reader goes on.
	std::string nested = "<a x='" + std::string(300, 'v') + "'><b>" + std::string(300, 'y') + "</b><c/></a>";
	for (size_t piece : { (size_t)1, (size_t)7, (size_t)1000 }) {
		xml_stream_parser skipping(100);
		std::vector<std::string> skipped, seen_tags;
		skipping.set_skip_handler([&](const std::string &tag) { skipped.push_back(tag); });
		std::string stream = small + big + nested + "<d>ok</d>";
		for (size_t i = 0; i < stream.size(); i += piece)
			ASSERT_TRUE(skipping.feed(stream.data() + i, std::min(piece, stream.size() - i), [&](xml_element &e) { seen_tags.push_back(e.tag + ":" + e.text.substr(0, 3)); return true; })) << piece << " " << skipping.error();
		EXPECT_EQ(skipped, (std::vector<std::string>{ "a", "a" })) << piece;
		// The small element before and d after the skipped ones still arrive, so skipping keeps
		// the stream in step.
		EXPECT_EQ(seen_tags, (std::vector<std::string>{ "a:xxx", "d:ok" })) << piece;
	}
}

TEST(IndigoXml, KnowsWhenItStopsMidElement) {
	xml_stream_parser parser(1000);
	auto none = [](xml_element &) { return true; };
	ASSERT_TRUE(parser.feed("<a>", 3, none));
	EXPECT_TRUE(parser.in_element());
	// The trailing newline after the close tag leaves the parser outside any element.
	ASSERT_TRUE(parser.feed("</a>\n", 5, none));
	EXPECT_FALSE(parser.in_element());
	// All five special characters become entity references.
	EXPECT_EQ(xml_escape("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&apos;");
}

} // namespace
