// INDIGO layer, client side: incremental XML reader for the server stream.
#include "indigo_xml.h"

#include <cstring>

namespace {

// open_element fails once four elements are already open, so documents nest at most four levels
// deep.
const size_t max_depth = 4;
// Element and attribute names longer than 256 characters fail the stream.
const size_t max_name = 256;

bool is_space(char c) {
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_name_char(char c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
}

// Writes one code point as 1 to 4 UTF-8 bytes; for example 233 (0xE9) becomes 0xC3 (0xC0 | 3)
// followed by 0xA9 (0x80 | 0x29). Callers keep the code at or below 0x10FFFF.
void append_utf8(std::string &out, unsigned long code) {
	if (code < 0x80) {
		out += (char)code;
	} else if (code < 0x800) {
		out += (char)(0xC0 | (code >> 6));
		out += (char)(0x80 | (code & 0x3F));
	} else if (code < 0x10000) {
		out += (char)(0xE0 | (code >> 12));
		out += (char)(0x80 | ((code >> 6) & 0x3F));
		out += (char)(0x80 | (code & 0x3F));
	} else {
		out += (char)(0xF0 | (code >> 18));
		out += (char)(0x80 | ((code >> 12) & 0x3F));
		out += (char)(0x80 | ((code >> 6) & 0x3F));
		out += (char)(0x80 | (code & 0x3F));
	}
}

} // namespace

// Linear search in which the first matching attribute wins if a name repeats; the returned pointer
// refers into the element's own storage and is null when the attribute is absent.
const char *xml_element::attr(const char *name) const {
	size_t length = strlen(name);
	for (auto &a : attrs)
		if (a.first.size() == length && memcmp(a.first.data(), name, length) == 0)
			return a.second.c_str();
	return nullptr;
}

// Decodes in place, returning at once when there is no '&'. On any bad reference it returns false
// and leaves text unchanged, because the result only replaces text at the end.
bool xml_decode_entities(std::string &text) {
	size_t amp = text.find('&');
	if (amp == std::string::npos)
		return true;
	std::string out;
	out.reserve(text.size());
	out.append(text, 0, amp);
	for (size_t i = amp; i < text.size(); i++) {
		char c = text[i];
		if (c != '&') {
			out += c;
			continue;
		}
		size_t semi = text.find(';', i);
		// An '&' with no ';' fails, and so does a ';' more than 12 characters after it, which
		// limits a reference to 11 characters.
		if (semi == std::string::npos || semi - i > 12)
			return false;
		std::string ref = text.substr(i + 1, semi - i - 1);
		if (ref == "lt")
			out += '<';
		else if (ref == "gt")
			out += '>';
		else if (ref == "amp")
			out += '&';
		else if (ref == "quot")
			out += '"';
		else if (ref == "apos")
			out += '\'';
		else if (ref.size() > 1 && ref[0] == '#') {
			bool hex = ref[1] == 'x' || ref[1] == 'X';
			const char *digits = ref.c_str() + (hex ? 2 : 1);
			if (!*digits)
				return false;
			char *end;
			unsigned long code = strtoul(digits, &end, hex ? 16 : 10);
			// Trailing characters after the digits, a code of zero, or a code beyond the Unicode
			// range fail. For example "&#233;" yields 233, written as two UTF-8 bytes.
			if (*end || code == 0 || code > 0x10FFFF)
				return false;
			append_utf8(out, code);
		} else
			return false;
		i = semi;
	}
	text.swap(out);
	return true;
}

// A null pointer gives an empty string. All five special characters are replaced, so the result
// can sit inside either single- or double-quoted attributes.
std::string xml_escape(const char *text) {
	std::string out;
	if (!text)
		return out;
	for (const char *p = text; *p; p++) {
		switch (*p) {
		case '<': out += "&lt;"; break;
		case '>': out += "&gt;"; break;
		case '&': out += "&amp;"; break;
		case '"': out += "&quot;"; break;
		case '\'': out += "&apos;"; break;
		default: out += *p;
		}
	}
	return out;
}

// Length of the run of name characters at data[from], at most to size.
static size_t name_run(const char *data, size_t from, size_t size) {
	size_t end = from;
	while (end < size && is_name_char(data[end]))
		end++;
	return end - from;
}

// Adds n to the current element's byte count; going past the limit hands the decision to
// too_large.
bool xml_stream_parser::count_bytes(size_t n) {
	m_element_bytes += n;
	return m_element_bytes <= m_max_element || too_large();
}

// The element passed its size limit: without a skip handler the stream
// fails; with one, the rest of the element is read without keeping it.
bool xml_stream_parser::too_large() {
	if (!m_on_skipped)
		return fail("element too large");
	// m_discarding stays set until the top-level element closes, and close_element clears it
	// there.
	m_discarding = true;
	m_value.clear();
	return true;
}

bool xml_stream_parser::fail(const std::string &why) {
	m_error = why;
	return false;
}

bool xml_stream_parser::flush_text() {
	// Text outside every element, or inside a skipped one, is dropped.
	if (m_stack.empty() || m_discarding) {
		m_value.clear();
		return true;
	}
	if (!xml_decode_entities(m_value))
		return fail("malformed character reference");
	std::string &text = m_stack.back()->text;
	// Text broken up by child elements is joined into the parent's text; the first piece is
	// swapped in rather than copied.
	if (text.empty())
		text.swap(m_value);
	else
		text += m_value;
	m_value.clear();
	return true;
}

// Opens an element in place: the top-level one in m_root (reused, so its
// buffers are kept), the others at the end of their parent's children.
bool xml_stream_parser::open_element(const std::function<bool(xml_element &)> &on_element, bool self_closing) {
	// The depth check runs before anything is changed, so a failure leaves the open elements as
	// they were.
	if (m_stack.size() >= max_depth)
		return fail("elements nested too deep");
	xml_element *element;
	if (m_stack.empty()) {
		// A top-level tag name that contains m_large_marker raises the limit to m_max_large. The
		// bytes already counted for this tag are checked again against the limit just chosen.
		bool large = !m_large_marker.empty() && m_pending_tag.find(m_large_marker) != std::string::npos;
		m_max_element = large ? m_max_large : m_max_default;
		if (m_element_bytes > m_max_element && !too_large())
			return false;
		element = &m_root;
		m_root.text.clear();
		m_root.children.clear();
	} else {
		// Pointers on m_stack remain valid: a children vector grows only when none of its elements
		// is still open.
		m_stack.back()->children.emplace_back();
		element = &m_stack.back()->children.back();
	}
	// The swaps move the pending name and attributes into the element and leave the element's old
	// buffers in the pending slots for reuse.
	element->tag.swap(m_pending_tag);
	element->attrs.swap(m_pending_attrs);
	m_stack.push_back(element);
	if (self_closing)
		return close_element(on_element);
	return true;
}

bool xml_stream_parser::close_element(const std::function<bool(xml_element &)> &on_element) {
	xml_element *element = m_stack.back();
	m_stack.pop_back();
	// Closing a nested element only pops it; when skipping, the child is also removed from its
	// parent.
	if (!m_stack.empty()) {
		if (m_discarding)
			m_stack.back()->children.pop_back();  // what is skipped is not kept
		return true;
	}
	// 1u << 20 is 1048576 bytes; at that point the count still covers the whole top-level element.
	bool large = m_element_bytes > (1u << 20);
	m_element_bytes = 0;
	// A skipped element is not delivered; the handler receives only its tag name, and m_root is
	// reset.
	if (m_discarding) {
		m_discarding = false;
		std::string tag;
		tag.swap(m_root.tag);
		m_root = xml_element();
		m_on_skipped(tag);
		return true;
	}
	// The callback sees m_root by reference, and the next top-level element reuses it, so data
	// must be taken out before returning.
	bool ok = on_element(*element);
	if (large)
		m_root = xml_element();  // a large element's buffers are not kept
	// A callback that returns false ends the stream with the error "stopped".
	return ok || fail("stopped");
}

// Resumable state machine: all progress lives in members, so a tag, name or value split across two
// feed calls picks up where it stopped. It returns false with m_error set on the first error.
bool xml_stream_parser::feed(const char *data, size_t size, const std::function<bool(xml_element &)> &on_element) {
	size_t i = 0;
	while (i < size) {
		// Bytes are counted only inside a top-level element or its markup; text between top-level
		// elements is neither counted nor kept.
		if (!m_stack.empty() || m_state != TEXT) {
			if (m_state == TEXT) {
				// Element text is copied up to the next '<' in one step instead of byte by byte.
				const char *lt = (const char *)memchr(data + i, '<', size - i);
				size_t n = lt ? (size_t)(lt - (data + i)) : size - i;
				m_element_bytes += n;
				if (m_element_bytes > m_max_element && !too_large())
					return false;
				if (!m_discarding)
					m_value.append(data + i, n);
				i += n;
				if (i == size)
					break;
			}
			// Counts the markup byte about to be read.
			if (++m_element_bytes > m_max_element && !too_large())
				return false;
		}
		char c = data[i++];
		switch (m_state) {
		case TEXT:
			if (c == '<') {
				if (!flush_text())
					return false;
				m_state = LT;
				m_element_bytes++;
			}
			// text between top-level elements is ignored
			break;
		case LT:
			if (c == '/') {
				m_state = END_NAME;
				m_token.clear();
			} else if (c == '?') {
				m_state = SKIP_PI;
				m_skip_match = 0;
			} else if (c == '!') {
				m_state = SKIP_DECL;
				m_skip_match = 0;
			} else if (is_name_char(c)) {
				m_state = START_NAME;
				m_token.assign(1, c);
			} else
				return fail("malformed tag");
			break;
		case START_NAME:
			if (is_name_char(c)) {
				// The rest of the name is taken in one run starting at c (at i-1). Only n-1 bytes
				// are added to the count because c was already counted.
				size_t n = name_run(data, i - 1, size);
				if (m_token.size() + n > max_name)
					return fail("name too long");
				m_token.append(data + i - 1, n);
				if (!count_bytes(n - 1))
					return false;
				i += n - 1;
			} else {
				m_pending_tag.swap(m_token);
				m_pending_attrs.clear();
				m_state = ATTRS;
				// Steps back so that ATTRS sees the character that ended the name, such as '>' or
				// a space.
				i--;
			}
			break;
		case ATTRS:
			if (is_space(c))
				break;
			if (c == '>') {
				m_state = TEXT;
				if (!open_element(on_element, false))
					return false;
			} else if (c == '/')
				m_state = SELF_CLOSE;
			else if (is_name_char(c)) {
				m_state = ATTR_NAME;
				m_token.assign(1, c);
			} else
				return fail("malformed attribute");
			break;
		case SELF_CLOSE:
			if (c != '>')
				return fail("malformed empty element");
			m_state = TEXT;
			if (!open_element(on_element, true))
				return false;
			break;
		case ATTR_NAME:
			if (is_name_char(c)) {
				size_t n = name_run(data, i - 1, size);
				if (m_token.size() + n > max_name)
					return fail("name too long");
				m_token.append(data + i - 1, n);
				if (!count_bytes(n - 1))
					return false;
				i += n - 1;
			} else if (c == '=' || is_space(c)) {
				// m_quote doubles as a marker here: '=' means the equals sign was seen, 0 means
				// ATTR_EQ must still find it.
				m_attr_name.swap(m_token);
				m_state = ATTR_EQ;
				if (c == '=')
					m_quote = '=';
				else
					m_quote = 0;
			} else
				return fail("malformed attribute");
			break;
		case ATTR_EQ:
			if (is_space(c))
				break;
			if (c == '=' && m_quote == 0) {
				m_quote = '=';
			} else if ((c == '"' || c == '\'') && m_quote == '=') {
				m_quote = c;
				m_value.clear();
				m_state = ATTR_VALUE;
			} else
				return fail("malformed attribute");
			break;
		case ATTR_VALUE:
			if (c == m_quote) {
				// Entities are decoded once the whole value is read; while skipping, the attribute
				// is dropped.
				if (!xml_decode_entities(m_value))
					return fail("malformed character reference");
				if (!m_discarding)
					m_pending_attrs.emplace_back(std::move(m_attr_name), std::move(m_value));
				m_attr_name.clear();
				m_value.clear();
				m_state = ATTRS;
			} else if (c == '<') {
				return fail("malformed attribute value");
			} else {
				// The rest of the value up to its quote (or a '<') in one piece.
				size_t end = i;
				while (end < size && data[end] != m_quote && data[end] != '<')
					end++;
				// c was counted before the switch, so only the bytes after it are counted. The run
				// may stop at the end of the chunk, and the next feed continues in ATTR_VALUE.
				if (!count_bytes(end - i))
					return false;
				if (!m_discarding) {
					m_value += c;
					m_value.append(data + i, end - i);
				}
				i = end;
			}
			break;
		case END_NAME:
			if (c == '>') {
				// Trailing spaces are trimmed so that "</tag >" matches "tag".
				while (!m_token.empty() && is_space(m_token.back()))
					m_token.pop_back();
				// The end tag must name the innermost open element; the error message quotes at
				// most 64 characters of it.
				if (m_stack.empty() || m_stack.back()->tag != m_token)
					return fail("unmatched end tag </" + m_token.substr(0, 64) + ">");
				m_state = TEXT;
				if (!close_element(on_element))
					return false;
			} else {
				if (m_token.size() >= max_name)
					return fail("name too long");
				m_token += c;
			}
			break;
		case SKIP_PI:
			// m_skip_match holds whether the previous character was '?', so the instruction ends
			// only at "?>".
			if (c == '>' && m_skip_match)
				m_state = TEXT;
			// At top level the count restarts, so a skipped instruction does not count toward the
			// next element.
			if (m_state == TEXT && m_stack.empty())
				m_element_bytes = 0;
			m_skip_match = c == '?';
			break;
		case SKIP_DECL:
			// comments "<!-- ... -->" and declarations "<!...>"
			if (m_skip_match == 0 && c == '-') {
				// m_skip_match is 0 at the start, 1 after a first '-', and 2 once any other
				// character is seen. A '-' after that point cannot open a comment, and "<!-"
				// followed by anything but '-' fails.
				m_skip_match = 1;
			} else if (m_skip_match == 1) {
				if (c != '-')
					return fail("malformed comment");
				m_state = SKIP_COMMENT;
				m_skip_match = 0;
			} else if (c == '>') {
				m_state = TEXT;
				if (m_stack.empty())
					m_element_bytes = 0;
			} else
				m_skip_match = 2;
			break;
		case SKIP_COMMENT:
			// Counts consecutive dashes, so "-->" ends the comment: two dashes, then '>'. Any
			// other character resets the count.
			if (c == '-')
				m_skip_match++;
			else if (c == '>' && m_skip_match >= 2) {
				m_state = TEXT;
				if (m_stack.empty())
					m_element_bytes = 0;
			} else
				m_skip_match = 0;
			break;
		}
	}
	return true;
}
