// XML parser: the tree it builds, its error reports and its limits.

#include <gtest/gtest.h>

#include <string.h>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "xml_parser.h"

namespace {

// Parses a copy of text kept alive for the rest of the test program (the tree points into it).
xml_doc *parse(const std::string &text) {
	// The tree points into the text, so every copy lives until the program ends. Each string sits
	// behind a unique_ptr so its characters do not move when the vector grows.
	static std::vector<std::unique_ptr<std::string>> kept;
	kept.push_back(std::make_unique<std::string>(text));
	return xml_parse_document((const uint8_t *)kept.back()->data(), text.size());
}

std::string str(const xml_slice *slice) {
	// "(null)" lets a missing slice show up in an equality failure instead of crashing.
	return slice ? std::string((const char *)slice->buffer, slice->length) : std::string("(null)");
}

} // namespace

TEST(XmlParser, AttributesTextAndChildren) {
	std::string text = "<a x=\"1\" y='two'>hi  </a>";
	xml_doc *doc = parse(text);
	ASSERT_NE(doc, nullptr);
	xml_element *a = xml_doc_root(doc);
	EXPECT_EQ(str(xml_element_tag(a)), "a");
	// Trailing spaces of the text are dropped. Attributes keep their order, and an index past the
	// last gives null.
	EXPECT_EQ(str(xml_element_text(a)), "hi");
	ASSERT_EQ(xml_attr_count(a), 2u);
	EXPECT_EQ(str(xml_attr_key(a, 0)), "x");
	EXPECT_EQ(str(xml_attr_value(a, 0)), "1");
	EXPECT_EQ(str(xml_attr_key(a, 1)), "y");
	EXPECT_EQ(str(xml_attr_value(a, 1)), "two");
	EXPECT_EQ(xml_attr_key(a, 2), nullptr);
	EXPECT_EQ(xml_child_count(a), 0u);
	// false: the text belongs to the test, not to the document.
	xml_free_doc(doc, false);

	doc = parse("<a>\n <b/>\n <c >t</c >\n</a>");
	ASSERT_NE(doc, nullptr);
	a = xml_doc_root(doc);
	// Whitespace-only content gives null text, and a space before '>' is accepted.
	EXPECT_EQ(xml_element_text(a), nullptr);
	ASSERT_EQ(xml_child_count(a), 2u);
	EXPECT_EQ(str(xml_element_tag(xml_child_at(a, 0))), "b");
	EXPECT_EQ(xml_element_text(xml_child_at(a, 0)), nullptr);
	EXPECT_EQ(str(xml_element_text(xml_child_at(a, 1))), "t");
	EXPECT_EQ(xml_child_at(a, 2), nullptr);
	// The path is a list of child tags ended by nullptr.
	EXPECT_EQ(xml_find_path(a, "c", nullptr), xml_child_at(a, 1));
	EXPECT_EQ(xml_find_path(a, "d", nullptr), nullptr);
	// Both copies are terminated and allocated for the caller, who frees them.
	char *tag = xml_tag_dup(xml_child_at(a, 1)), *t = xml_text_dup(xml_child_at(a, 1));
	EXPECT_STREQ(tag, "c");
	EXPECT_STREQ(t, "t");
	free(tag);
	free(t);
	xml_free_doc(doc, false);
}

TEST(XmlParser, TokensAndPaths) {
	// A quoted value stops at its first space; the rest of it is dropped.
	xml_doc *doc = parse("<a x=\"big value\" junk geo='1'><p><q>1</q></p><p/></a>");
	ASSERT_NE(doc, nullptr);
	xml_element *a = xml_doc_root(doc);
	// The bare `junk` token becomes no attribute.
	ASSERT_EQ(xml_attr_count(a), 2u);
	EXPECT_EQ(str(xml_attr_value(a, 0)), "big");
	EXPECT_EQ(str(xml_attr_key(a, 1)), "geo");
	// The path fails at the first step where a name matches more than one child.
	EXPECT_EQ(xml_find_path(a, "p", "q", nullptr), nullptr) << "two children named p";
	xml_free_doc(doc, false);

	doc = parse("<r><p><q>1</q></p></r> trailing text is ignored");
	ASSERT_NE(doc, nullptr);
	xml_element *q = xml_find_path(xml_doc_root(doc), "p", "q", nullptr);
	ASSERT_NE(q, nullptr);
	EXPECT_EQ(str(xml_element_text(q)), "1");
	uint8_t copy[4] = { 9, 9, 9, 9 };
	// Only the slice's bytes are copied, up to the given size.
	xml_slice_copy(xml_element_tag(q), copy, sizeof(copy));
	EXPECT_EQ(copy[0], 'q');
	EXPECT_EQ(copy[1], 9) << "no terminator added";
	EXPECT_EQ(xml_slice_len(nullptr), 0u);
	EXPECT_EQ(xml_slice_dup(nullptr), nullptr);
	xml_free_doc(doc, false);
}

TEST(XmlParser, ErrorsNameLineAndColumn) {
	// Each failure prints messages from the innermost function outward, as line:column, with "(is
	// c)" naming the character found. A document that opens with an XML declaration is refused by
	// this parser.
	struct { const char *text; const char *messages; } cases[] = {
		{ "", "xml_parser_error at 1:0: xml_parse_document::length equals zero\n" },
		{ "x", "xml_parser_error at 1:0 (is x): xml_parse_tag_open::expected opening tag\n"
			"xml_parser_error at 1:0: xml_parse_node::tag_open\n"
			"xml_parser_error at 1:0: xml_parse_document::parsing document failed\n" },
		{ "<a", "xml_parser_error at 1:2: xml_parse_tag_end::expected tag end\n"
			"xml_parser_error at 1:1: xml_parse_node::tag_open\n"
			"xml_parser_error at 1:1: xml_parse_document::parsing document failed\n" },
		{ "<a>t</b>", "xml_parser_error at 1:7: xml_parse_node::tag missmatch\n"
			"xml_parser_error at 1:7: xml_parse_document::parsing document failed\n" },
		{ "<a>text<b/></a>", "xml_parser_error at 1:8 (is b): xml_parse_tag_close::expected closing tag `/'\n"
			"xml_parser_error at 1:6: xml_parse_node::tag_close\n"
			"xml_parser_error at 1:6: xml_parse_document::parsing document failed\n" },
		{ "<a>\n  <b>\n</a>", "xml_parser_error at 3:3: xml_parse_node::tag missmatch\n"
			"xml_parser_error at 3:4: xml_parse_node::child\n"
			"xml_parser_error at 3:3: xml_parse_document::parsing document failed\n" },
		{ "<a>text", "xml_parser_error at 1:7: xml_parse_content::expected <\n"
			"xml_parser_error at 1:7: xml_parse_node::content\n"
			"xml_parser_error at 1:6: xml_parse_document::parsing document failed\n" },
		{ "<a><b>x</b>y/", "xml_parser_error at 1:11 (is y): xml_parse_tag_close::expected closing tag `<'\n"
			"xml_parser_error at 1:10: xml_parse_node::tag_close\n"
			"xml_parser_error at 1:10: xml_parse_document::parsing document failed\n" },
		{ "<?xml version=\"1.0\"?><a/>", "xml_parser_error at 1:25: xml_parse_tag_open::expected opening tag\n"
			"xml_parser_error at 1:24: xml_parse_node::tag_open\n"
			"xml_parser_error at 1:25: xml_parse_node::child\n"
			"xml_parser_error at 1:24: xml_parse_document::parsing document failed\n" },
	};
	for (auto &c : cases) {
		xml_doc *doc = nullptr;
		std::string err = capture_stderr([&]() { doc = parse(c.text); });
		EXPECT_EQ(doc, nullptr) << c.text;
		EXPECT_EQ(err, c.messages) << c.text;
		xml_free_doc(doc, false);
	}
}

TEST(XmlParser, NestingDepthIsLimited) {
	auto nested = [](int depth) {
		std::string s;
		for (int i = 0; i < depth; i++)
			s += "<e>";
		s += "<leaf/>";
		for (int i = 0; i < depth; i++)
			s += "</e>";
		return s;
	};
	// One level below XML_MAX_DEPTH is accepted. 100000 levels are refused with a nesting message.
	xml_doc *doc = parse(nested(XML_MAX_DEPTH - 1));
	EXPECT_NE(doc, nullptr);
	xml_free_doc(doc, false);
	std::string err = capture_stderr([&]() { doc = parse(nested(100000)); });
	EXPECT_EQ(doc, nullptr);
	EXPECT_NE(err.find("xml_parse_node::nesting too deep"), std::string::npos);
}

TEST(XmlParser, ParsesAnOpenFileAndOwnsItsBuffer) {
	FILE *file = tmpfile();
	ASSERT_NE(file, nullptr);
	std::string text = "<root>" + std::string(10000, ' ') + "<k v='1'/></root>";
	fwrite(text.data(), 1, text.size(), file);
	rewind(file);
	// The document keeps the whole file, whose 10000 spaces make it long. true frees the buffer
	// the parser read it into.
	xml_doc *doc = xml_parse_file(file);
	ASSERT_NE(doc, nullptr);
	EXPECT_EQ(doc->length, text.size());
	EXPECT_NE(xml_find_path(xml_doc_root(doc), "k", nullptr), nullptr);
	xml_free_doc(doc, true);

	file = tmpfile();
	fputs("<broken>", file);
	rewind(file);
	// A file with an unclosed tag gives null, with its messages captured.
	capture_stderr([&]() { doc = xml_parse_file(file); });
	EXPECT_EQ(doc, nullptr);
}
