// A bare Duktape context for the tests: evaluates JavaScript and hands back text.
#ifndef ZEL_TEST_JS_EVAL_H
#define ZEL_TEST_JS_EVAL_H

#include <QString>

#include <cstddef>

struct duk_hthread;

// Duktape hands strings out in CESU-8: characters beyond U+FFFF come as two
// three-byte surrogates, which a strict UTF-8 decoder refuses.
QString from_cesu8(const char *text, size_t size);

class js_context {
public:
	js_context();
	~js_context();
	js_context(const js_context &) = delete;
	js_context &operator=(const js_context &) = delete;

	// Evaluates code; true when it ran. result gets the value as a string (the
	// value must be one), error the thrown error's text.
	bool eval_string(const QString &code, QString *result, QString *error = nullptr);
	// Evaluates code; true when it ran without throwing.
	bool run(const QString &code, QString *error = nullptr);

private:
	duk_hthread *m_ctx;
};

#endif
