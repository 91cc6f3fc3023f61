// INDIGO layer, client side: incremental reader of the XML stream a server
// sends, one complete top-level element at a time, with size and depth limits.
#ifndef ZEL_INDIGO_XML_H
#define ZEL_INDIGO_XML_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

// In its own namespace: the XISF reader has a different xml_element.
namespace indigo_protocol {
struct xml_element {
	std::string tag;
	std::vector<std::pair<std::string, std::string>> attrs;
	std::string text;
	std::vector<xml_element> children;

	// Value of the attribute, or null when it is absent.
	const char *attr(const char *name) const;
};
}
using indigo_protocol::xml_element;

class xml_stream_parser {
public:
	explicit xml_stream_parser(size_t max_element_bytes) : m_max_element(max_element_bytes), m_max_default(max_element_bytes), m_max_large(max_element_bytes) {}
	// Top-level elements whose tag contains large_marker may grow to max_large
	// bytes, all others to max_element_bytes.
	xml_stream_parser(size_t max_element_bytes, const char *large_marker, size_t max_large)
		: m_max_element(max_large), m_max_default(max_element_bytes), m_max_large(max_large), m_large_marker(large_marker) {}

	// Parses size more bytes; calls on_element for each complete top-level
	// element (it returns false to stop), which is valid until the next call. Returns false on malformed or
	// oversized input, or when on_element stopped; error() says why.
	bool feed(const char *data, size_t size, const std::function<bool(xml_element &)> &on_element);
	const std::string &error() const { return m_error; }
	// With a handler, an element over its size limit no longer fails the
	// stream: it is read to its end without being kept, and handler gets its tag.
	void set_skip_handler(std::function<void(const std::string &tag)> handler) { m_on_skipped = std::move(handler); }
	// True while part of an element has been read.
	bool in_element() const { return !m_stack.empty() || m_state != TEXT; }

private:
	enum state_t { TEXT, LT, START_NAME, ATTRS, ATTR_NAME, ATTR_EQ, ATTR_VALUE, SELF_CLOSE, END_NAME, SKIP_PI, SKIP_COMMENT, SKIP_DECL };
	bool fail(const std::string &why);
	// Counts n bytes of the element being read; false when it grows too large.
	bool count_bytes(size_t n);
	bool too_large();
	bool open_element(const std::function<bool(xml_element &)> &on_element, bool self_closing);
	bool close_element(const std::function<bool(xml_element &)> &on_element);
	bool flush_text();

	size_t m_max_element;  // cap of the element being read
	size_t m_max_default, m_max_large;
	std::string m_large_marker;
	size_t m_element_bytes = 0;
	state_t m_state = TEXT;
	xml_element m_root;                 // the top-level element being read
	std::vector<xml_element *> m_stack; // open elements, m_root first
	std::string m_token;  // tag or attribute name being read
	std::string m_value;  // attribute value or text being read
	std::string m_attr_name;
	std::string m_pending_tag;
	std::vector<std::pair<std::string, std::string>> m_pending_attrs;
	char m_quote = 0;
	int m_skip_match = 0;
	std::string m_error;
	std::function<void(const std::string &)> m_on_skipped;
	bool m_discarding = false;  // reading an element that is skipped
};

// Replaces the five named entities and numeric references; false when the
// text holds a malformed reference.
bool xml_decode_entities(std::string &text);
// Escapes text for an attribute value or element text.
std::string xml_escape(const char *text);

#endif
