// Small non-validating XML parser: one element tree from a byte buffer.

#include "xml_parser.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

// Parse state shared by every reader below: position moves forward through buffer[0, length), and
// depth counts the elements currently open so that xml_parse_node can refuse nesting deeper than
// XML_MAX_DEPTH.
struct xml_cursor {
	const uint8_t *buffer;
	size_t position;
	size_t length;
	int depth;
};

// Prints one report at the cursor moved by offset (-1, 0 or +1), with line and column.
void xml_parser_error(const xml_cursor *cursor, int offset, const char *message) {
	// An offset of -1 at position 0 stays at 0, and the result is clamped to length so the line
	// scan below never reads past the buffer.
	size_t position = cursor->position;
	if (offset < 0)
		position = position > 0 ? position - 1 : 0;
	else
		position += (size_t)offset;
	if (position > cursor->length)
		position = cursor->length;
	int line = 1;
	size_t line_start = 0;
	for (size_t i = 0; i < position; i++) {
		if (cursor->buffer[i] == '\n') {
			line++;
			line_start = i + 1;
		}
	}
	int column = (int)(position - line_start);
	// The byte is shown only when it lies inside the buffer and the report is not for the previous
	// position.
	if (offset < 0 || position >= cursor->length)
		fprintf(stderr, "xml_parser_error at %i:%i: %s\n", line, column, message);
	else
		fprintf(stderr, "xml_parser_error at %i:%i (is %c): %s\n", line, column, cursor->buffer[position], message);
}

// Returns 0 past the end, so the callers' tests for '<' or '/' fail there instead of reading
// beyond the buffer.
uint8_t peek(const xml_cursor *cursor, size_t ahead) {
	size_t at = cursor->position + ahead;
	return at < cursor->length ? cursor->buffer[at] : 0;
}

void skip_whitespace(xml_cursor *cursor) {
	while (cursor->position < cursor->length && isspace(cursor->buffer[cursor->position]))
		cursor->position++;
}

// Index of the first byte equal to c at or after from, or length.
size_t find_byte(const xml_cursor *cursor, size_t from, uint8_t c) {
	// memchr only searches the bytes from `from` to the end; a start at or past length gives
	// length, the same "not found" result as a miss.
	const void *hit = from < cursor->length ? memchr(cursor->buffer + from, c, cursor->length - from) : nullptr;
	return hit ? (size_t)((const uint8_t *)hit - cursor->buffer) : cursor->length;
}

// End never moves below start, so a range that is all whitespace becomes empty rather than
// inverted.
size_t trim_end(const uint8_t *buffer, size_t start, size_t end) {
	while (end > start && isspace(buffer[end - 1]))
		end--;
	return end;
}

// Only the slice header is allocated; it points into the caller's buffer, so that buffer must
// outlive the tree.
xml_slice *new_slice(const uint8_t *buffer, size_t length) {
	xml_slice *slice = (xml_slice *)calloc(1, sizeof(xml_slice));
	if (slice) {
		slice->buffer = buffer;
		slice->length = length;
	}
	return slice;
}

void free_attr(xml_attr *attr) {
	if (!attr)
		return;
	free(attr->key);
	free(attr->value);
	free(attr);
}

// Recursion depth is bounded by XML_MAX_DEPTH. Partly built elements are released too, because
// calloc leaves their unset fields null.
void free_element(xml_element *element) {
	if (!element)
		return;
	free(element->tag);
	free(element->text);
	if (element->attributes) {
		for (xml_attr **a = element->attributes; *a; a++)
			free_attr(*a);
		free(element->attributes);
	}
	if (element->children) {
		for (xml_element **c = element->children; *c; c++)
			free_element(*c);
		free(element->children);
	}
	free(element);
}

// A null-terminated malloc'd copy of the pointers in items; null when out of memory.
template <typename T> T **terminated_array(const std::vector<T *> &items) {
	// The extra zeroed slot is the null terminator that the count functions walk to; an empty
	// vector yields an array holding only that null.
	T **array = (T **)calloc(items.size() + 1, sizeof(T *));
	if (array && !items.empty())
		memcpy(array, items.data(), items.size() * sizeof(T *));
	return array;
}

// Reads key="value" or key='value'; null when the token is not an attribute.
xml_attr *parse_attribute(const uint8_t *token, size_t length) {
	// Example: the token `a="1"` (length 5) finds '=' at 1, so key_length is 1 and the value
	// starts at token + 3 with rest 2. The closing quote found at value + 1 gives key "a" and
	// value "1". Without a closing quote, the value runs to the token's end.
	const uint8_t *equals = (const uint8_t *)memchr(token, '=', length);
	if (!equals || equals == token)
		return nullptr;
	size_t key_length = (size_t)(equals - token);
	// A key_length + 1 >= length means nothing follows the '=', so there is no quote to check.
	if (key_length + 1 >= length || (equals[1] != '"' && equals[1] != '\''))
		return nullptr;
	const uint8_t *value = equals + 2;
	size_t rest = length - key_length - 2;
	const uint8_t *close = (const uint8_t *)memchr(value, equals[1], rest);
	size_t value_length = close ? (size_t)(close - value) : rest;
	xml_attr *attr = (xml_attr *)calloc(1, sizeof(xml_attr));
	if (!attr)
		return nullptr;
	attr->key = new_slice(token, key_length);
	attr->value = new_slice(value, value_length);
	if (!attr->key || !attr->value) {
		free_attr(attr);
		return nullptr;
	}
	return attr;
}

// Splits the tag text at spaces: the first token names the element, the
// others that read as attributes become its attributes.
bool split_tag(xml_element *element, const uint8_t *text, size_t length) {
	std::vector<xml_attr *> attributes;
	size_t i = 0;
	bool first = true;
	// The `|| first` makes the loop run once even for length 0, so an element always gets a tag
	// slice, possibly empty. Only spaces separate tokens.
	while (i < length || first) {
		while (i < length && text[i] == ' ')
			i++;
		size_t start = i;
		while (i < length && text[i] != ' ')
			i++;
		if (first) {
			element->tag = new_slice(text + start, i - start);
			if (!element->tag)
				return false;
			first = false;
		} else if (i > start) {
			xml_attr *attr = parse_attribute(text + start, i - start);
			if (attr)
				attributes.push_back(attr);
		}
	}
	element->attributes = terminated_array(attributes);
	// The element does not yet own these attributes, so they are freed here; the tag is released
	// by the caller's free_element.
	if (!element->attributes) {
		for (xml_attr *a : attributes)
			free_attr(a);
		return false;
	}
	return true;
}

// Declared ahead because children are parsed by recursing into xml_parse_node.
xml_element *xml_parse_node(xml_cursor *cursor);

// Reads children until the next closing tag; false after reporting a failed child.
bool parse_children(xml_cursor *cursor, xml_element *element) {
	std::vector<xml_element *> children;
	bool ok = true;
	for (;;) {
		skip_whitespace(cursor);
		// A '/' after the '<' marks the closing tag "</". The cursor is left on its '<' for
		// parse_tag_close.
		if (peek(cursor, 1) == '/')
			break;
		xml_element *child = xml_parse_node(cursor);
		if (!child) {
			xml_parser_error(cursor, 1, "xml_parse_node::child");
			ok = false;
			break;
		}
		children.push_back(child);
	}
	// Children read so far are stored even after a failure, so the caller's free_element releases
	// them with the element.
	element->children = terminated_array(children);
	if (!element->children) {
		for (xml_element *c : children)
			free_element(c);
		return false;
	}
	return ok;
}

// Reads text up to the next "<", trailing whitespace removed.
bool parse_content(xml_cursor *cursor, xml_element *element) {
	// Leading whitespace is skipped and trailing whitespace trimmed; entities are kept as written.
	// Example: "<a>  12 </a>" gives the text "12".
	skip_whitespace(cursor);
	size_t start = cursor->position;
	size_t lt = find_byte(cursor, start, '<');
	if (lt >= cursor->length) {
		cursor->position = cursor->length;
		xml_parser_error(cursor, 0, "xml_parse_content::expected <");
		xml_parser_error(cursor, 0, "xml_parse_node::content");
		return false;
	}
	element->text = new_slice(cursor->buffer + start, trim_end(cursor->buffer, start, lt) - start);
	cursor->position = lt;
	return element->text != nullptr;
}

// Reads the closing tag and checks that it names the element.
bool parse_tag_close(xml_cursor *cursor, const xml_element *element) {
	skip_whitespace(cursor);
	if (peek(cursor, 0) != '<') {
		xml_parser_error(cursor, 0, "xml_parse_tag_close::expected closing tag `<'");
		if (peek(cursor, 1) != '/')
			xml_parser_error(cursor, 1, "xml_parse_tag_close::expected closing tag `/'");
		xml_parser_error(cursor, -1, "xml_parse_node::tag_close");
		return false;
	}
	if (peek(cursor, 1) != '/') {
		xml_parser_error(cursor, 1, "xml_parse_tag_close::expected closing tag `/'");
		xml_parser_error(cursor, -1, "xml_parse_node::tag_close");
		return false;
	}
	// Steps over "</". The name runs to the next '>' with trailing whitespace trimmed, so "</Image
	// >" still matches the tag "Image".
	cursor->position += 2;
	size_t start = cursor->position;
	size_t gt = find_byte(cursor, start, '>');
	if (gt >= cursor->length) {
		cursor->position = cursor->length;
		xml_parser_error(cursor, -1, "xml_parse_node::tag_close");
		return false;
	}
	size_t end = trim_end(cursor->buffer, start, gt);
	cursor->position = gt + 1;
	const xml_slice *tag = element->tag;
	// The match is exact and byte for byte, so it is case sensitive.
	if (end - start != tag->length || memcmp(cursor->buffer + start, tag->buffer, tag->length) != 0) {
		xml_parser_error(cursor, -1, "xml_parse_node::tag missmatch");
		return false;
	}
	return true;
}

// Reads one element with its attributes, then its children or its text.
xml_element *xml_parse_node(xml_cursor *cursor) {
	skip_whitespace(cursor);
	// The depth is checked before anything is consumed. It is raised only while the children or
	// content are read, so the root is at depth 0.
	if (cursor->depth >= XML_MAX_DEPTH) {
		xml_parser_error(cursor, 0, "xml_parse_node::nesting too deep");
		return nullptr;
	}
	if (peek(cursor, 0) != '<') {
		xml_parser_error(cursor, 0, "xml_parse_tag_open::expected opening tag");
		xml_parser_error(cursor, -1, "xml_parse_node::tag_open");
		return nullptr;
	}
	cursor->position++;
	size_t start = cursor->position;
	size_t gt = find_byte(cursor, start, '>');
	if (gt >= cursor->length) {
		cursor->position = cursor->length;
		xml_parser_error(cursor, 0, "xml_parse_tag_end::expected tag end");
		xml_parser_error(cursor, -1, "xml_parse_node::tag_open");
		return nullptr;
	}
	size_t end = trim_end(cursor->buffer, start, gt);
	cursor->position = gt + 1;
	// A '/' just before '>' makes the element self-closing: "<br/>" gives the tag "br", an
	// attributes array, and no text or children.
	bool empty = end > start && cursor->buffer[end - 1] == '/';
	if (empty)
		end--;
	xml_element *element = (xml_element *)calloc(1, sizeof(xml_element));
	if (!element || !split_tag(element, cursor->buffer + start, end - start)) {
		free_element(element);
		return nullptr;
	}
	if (empty)
		return element;
	cursor->depth++;
	skip_whitespace(cursor);
	// After the opening tag, a '<' selects children and anything else selects text, so an element
	// holds one or the other, never both. "<a></a>" takes the children path, which stops at once
	// and leaves an empty children array.
	bool ok = peek(cursor, 0) == '<' ? parse_children(cursor, element) : parse_content(cursor, element);
	cursor->depth--;
	// A failure frees the whole partial subtree here, so callers only ever see null.
	if (!ok || !parse_tag_close(cursor, element)) {
		free_element(element);
		return nullptr;
	}
	return element;
}

} // namespace

// Only the first element is parsed; bytes after the root's closing tag are not examined. The
// document keeps the buffer pointer without copying it, because every slice points into it.
xml_doc *xml_parse_document(const uint8_t *buffer, size_t length) {
	xml_cursor cursor = { buffer, 0, length, 0 };
	if (length == 0 || !buffer) {
		xml_parser_error(&cursor, -1, "xml_parse_document::length equals zero");
		return nullptr;
	}
	xml_element *root = xml_parse_node(&cursor);
	if (!root) {
		xml_parser_error(&cursor, -1, "xml_parse_document::parsing document failed");
		return nullptr;
	}
	xml_doc *doc = (xml_doc *)calloc(1, sizeof(xml_doc));
	if (!doc) {
		free_element(root);
		return nullptr;
	}
	doc->buffer = buffer;
	doc->length = length;
	doc->root = root;
	return doc;
}

// The buffer starts at 4096 bytes and doubles whenever a read fills it. For a 5000-byte file, the
// first read fills 4096 bytes, the buffer grows to 8192, and the next read adds 904; since 5000 <
// 8192 the loop ends.
xml_doc *xml_parse_file(FILE *file) {
	if (!file)
		return nullptr;
	size_t capacity = 4096, length = 0;
	uint8_t *buffer = (uint8_t *)malloc(capacity);
	while (buffer) {
		length += fread(buffer + length, 1, capacity - length, file);
		if (length < capacity)
			break;
		uint8_t *grown = (uint8_t *)realloc(buffer, capacity * 2);
		if (!grown) {
			free(buffer);
			buffer = nullptr;
			break;
		}
		buffer = grown;
		capacity *= 2;
	}
	// The file is closed on every path after the null check, including when allocation fails.
	fclose(file);
	if (!buffer)
		return nullptr;
	xml_doc *doc = xml_parse_document(buffer, length);
	// After a successful parse the document holds the buffer, and the caller releases it through
	// xml_free_doc with free_buffer set.
	if (!doc)
		free(buffer);
	return doc;
}

void xml_free_doc(xml_doc *doc, bool free_buffer) {
	if (!doc)
		return;
	// The buffer is freed only on request, because xml_parse_document leaves ownership with its
	// caller.
	free_element(doc->root);
	if (free_buffer)
		free((void *)doc->buffer);
	free(doc);
}

xml_element *xml_doc_root(const xml_doc *doc) {
	return doc ? doc->root : nullptr;
}

xml_slice *xml_element_tag(const xml_element *element) {
	return element ? element->tag : nullptr;
}

xml_slice *xml_element_text(const xml_element *element) {
	return element ? element->text : nullptr;
}

// Walks to the null terminator on every call, so xml_child_at and the attribute accessors cost
// time linear in the list length.
size_t xml_child_count(const xml_element *element) {
	size_t n = 0;
	if (element && element->children)
		while (element->children[n])
			n++;
	return n;
}

xml_element *xml_child_at(const xml_element *element, size_t index) {
	return index < xml_child_count(element) ? element->children[index] : nullptr;
}

size_t xml_attr_count(const xml_element *element) {
	size_t n = 0;
	if (element && element->attributes)
		while (element->attributes[n])
			n++;
	return n;
}

xml_slice *xml_attr_key(const xml_element *element, size_t index) {
	return index < xml_attr_count(element) ? element->attributes[index]->key : nullptr;
}

xml_slice *xml_attr_value(const xml_element *element, size_t index) {
	return index < xml_attr_count(element) ? element->attributes[index]->value : nullptr;
}

xml_element *xml_find_path(xml_element *element, ...) {
	va_list names;
	va_start(names, element);
	const char *name;
	// The name list must end with a null pointer. For example, xml_find_path(root, "Image",
	// "Property", nullptr) descends two levels, and at either level two children with the same tag
	// give null.
	while (element && (name = va_arg(names, const char *)) != nullptr) {
		size_t length = strlen(name);
		xml_element *found = nullptr;
		int matches = 0;
		for (size_t i = 0, n = xml_child_count(element); i < n; i++) {
			xml_slice *tag = element->children[i]->tag;
			if (tag->length == length && memcmp(tag->buffer, name, length) == 0) {
				found = element->children[i];
				matches++;
			}
		}
		element = matches == 1 ? found : nullptr;
	}
	va_end(names);
	return element;
}

size_t xml_slice_len(const xml_slice *slice) {
	return slice ? slice->length : 0;
}

void xml_slice_copy(const xml_slice *slice, uint8_t *destination, size_t capacity) {
	if (!slice || !destination)
		return;
	// No terminator is written, and a slice longer than capacity is cut to capacity bytes.
	memcpy(destination, slice->buffer, capacity < slice->length ? capacity : slice->length);
}

char *xml_slice_dup(const xml_slice *slice) {
	if (!slice)
		return nullptr;
	// calloc zeroes the byte after the copied text, which terminates the string; an empty slice
	// yields "".
	char *copy = (char *)calloc(slice->length + 1, 1);
	if (copy && slice->length)
		memcpy(copy, slice->buffer, slice->length);
	return copy;
}

char *xml_tag_dup(const xml_element *element) {
	return xml_slice_dup(xml_element_tag(element));
}

char *xml_text_dup(const xml_element *element) {
	return xml_slice_dup(xml_element_text(element));
}
