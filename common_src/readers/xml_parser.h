// Small non-validating XML parser: elements, attributes and text into a tree
// of slices that point back into the caller's buffer. Errors go to stderr with
// their line and column.
#ifndef ZEL_XML_PARSER_H
#define ZEL_XML_PARSER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Deepest element nesting accepted; deeper documents are refused.
#define XML_MAX_DEPTH 256

// A piece of the document buffer; never NUL-terminated in place.
struct xml_slice {
	const uint8_t *buffer;
	size_t length;
};

struct xml_attr {
	xml_slice *key;
	xml_slice *value;
};

struct xml_element {
	xml_slice *tag;
	xml_slice *text;                 // null for elements with children or empty ones
	xml_attr **attributes;           // null-terminated
	xml_element **children;          // null-terminated
};

struct xml_doc {
	const uint8_t *buffer;
	size_t length;
	xml_element *root;
};

// Parses one element tree from buffer; null (after messages on stderr) on failure.
xml_doc *xml_parse_document(const uint8_t *buffer, size_t length);
// Reads the whole open file, closes it and parses it; the document owns the buffer.
xml_doc *xml_parse_file(FILE *file);
// Frees the tree, the buffer too when free_buffer is set, and the document.
void xml_free_doc(xml_doc *doc, bool free_buffer);

xml_element *xml_doc_root(const xml_doc *doc);
xml_slice *xml_element_tag(const xml_element *element);
xml_slice *xml_element_text(const xml_element *element);
size_t xml_child_count(const xml_element *element);
xml_element *xml_child_at(const xml_element *element, size_t index);
size_t xml_attr_count(const xml_element *element);
xml_slice *xml_attr_key(const xml_element *element, size_t index);
xml_slice *xml_attr_value(const xml_element *element, size_t index);
// Descends one level per name (list ended by null) through the only child of
// that tag; null when a level has none or several.
xml_element *xml_find_path(xml_element *element, ...);

size_t xml_slice_len(const xml_slice *slice);
// Copies min(capacity, length) bytes; adds no terminator.
void xml_slice_copy(const xml_slice *slice, uint8_t *destination, size_t capacity);
// New NUL-terminated copies (calloc'd, caller frees); null for null.
char *xml_slice_dup(const xml_slice *slice);
char *xml_tag_dup(const xml_element *element);
char *xml_text_dup(const xml_element *element);

#endif
