// A bare Duktape context for the tests: evaluates JavaScript and hands back text.
#ifndef ZEL_TEST_JS_EVAL_H
#define ZEL_TEST_JS_EVAL_H

#include <QString>

struct duk_hthread;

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
