// A bare Duktape context for the tests.
#include "js_eval.h"

#include <duktape.h>

// Decoding goes by the lead byte: it picks a length of one to four bytes. A lead byte that fits no
// form, or whose sequence runs past size, gives U+FFFD and advances one byte. Continuation bytes
// are masked, not checked. A surrogate half in three-byte form decodes to a value no higher than
// 0xFFFF and is appended as a single QChar, so two halves in a row form the pair. For example, ED
// A0 BD gives 0xD000 | 0x800 | 0x3D = 0xD83D.
QString from_cesu8(const char *text, size_t size) {
	QString out;
	const unsigned char *p = (const unsigned char *)text;
	for (size_t i = 0; i < size;) {
		const unsigned c = p[i];
		unsigned code = 0xFFFD;
		size_t length = 1;
		if (c < 0x80)
			code = c;
		else if ((c & 0xE0) == 0xC0 && i + 1 < size)
			code = (c & 0x1F) << 6 | (p[i + 1] & 0x3F), length = 2;
		else if ((c & 0xF0) == 0xE0 && i + 2 < size)
			code = (c & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F), length = 3;
		else if ((c & 0xF8) == 0xF0 && i + 3 < size)
			code = (c & 0x07) << 18 | (p[i + 1] & 0x3F) << 12 | (p[i + 2] & 0x3F) << 6 | (p[i + 3] & 0x3F), length = 4;
		// Only a four-byte UTF-8 form can exceed 0xFFFF, and fromUcs4 turns it into a surrogate
		// pair.
		if (code > 0xFFFF)
			out += QString::fromUcs4(&code, 1);
		else
			out += QChar((ushort)code);
		i += length;
	}
	return out;
}

js_context::js_context() : m_ctx(duk_create_heap_default()) {
}

js_context::~js_context() {
	duk_destroy_heap(m_ctx);
}

bool js_context::eval_string(const QString &code, QString *result, QString *error) {
	const QByteArray utf8 = code.toUtf8();
	// Whether the evaluation succeeds or throws, duk_peval_lstring leaves one value on top of the
	// stack: the result or the error. That is why each path ends with exactly one pop.
	const bool ok = duk_peval_lstring(m_ctx, utf8.constData(), (duk_size_t)utf8.size()) == 0;
	// When the code ran but gave a non-string value, control also reaches the else branch, and
	// error receives that value's text.
	if (ok && duk_is_string(m_ctx, -1)) {
		duk_size_t size = 0;
		const char *text = duk_get_lstring(m_ctx, -1, &size);
		if (result)
			*result = from_cesu8(text, size);
	} else if (error) {
		*error = QString::fromUtf8(duk_safe_to_string(m_ctx, -1));
	}
	const bool is_string = duk_is_string(m_ctx, -1);
	duk_pop(m_ctx);
	return ok && is_string;
}

bool js_context::run(const QString &code, QString *error) {
	const QByteArray utf8 = code.toUtf8();
	// The result of a successful run is discarded. Only a thrown error's text is kept.
	const bool ok = duk_peval_lstring(m_ctx, utf8.constData(), (duk_size_t)utf8.size()) == 0;
	if (!ok && error)
		*error = QString::fromUtf8(duk_safe_to_string(m_ctx, -1));
	duk_pop(m_ctx);
	return ok;
}
