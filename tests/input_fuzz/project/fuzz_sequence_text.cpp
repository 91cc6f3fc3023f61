// libFuzzer target: any text as a sequence file through the reader and the
// check, then the statements read written out again.

#include <stddef.h>
#include <stdint.h>

#include <QString>

#include "indigo_base.h"
#include "indigo_sequence_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool quiet = (indigo_set_log_level(INDIGO_LOG_PLAIN), true);
	(void)quiet;
	static IndigoSequenceParser parser;
	const QString text = QString::fromUtf8((const char *)data, (int)size);
	const QList<SequenceStatement> statements = parser.parse(text);
	parser.validate(statements);
	volatile int length = parser.generate(statements).size();
	(void)length;
	return 0;
}
