// Imager client: the Logger singleton.
#include "client_logger.h"

#include <mutex>

Logger *Logger::instance() {
	static std::once_flag once;
	static Logger *logger = nullptr;
	std::call_once(once, [] { logger = new Logger; });
	return logger;
}
