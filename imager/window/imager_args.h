// Command line of zel_imager: "-T"/"--master-token" TOKEN and "-a"/"--acl-file"
// FILE, each taking the next argument, applied in order; anything else is
// ignored and left for Qt. The master token may also come from a file
// ("-T @FILE", first line) or from the environment variable ZEL_MASTER_TOKEN,
// which is applied first, so a command-line token wins.
#ifndef ZEL_IMAGER_ARGS_H
#define ZEL_IMAGER_ARGS_H

#include <stddef.h>
#include <vector>

#define IMAGER_TOKEN_ENV "ZEL_MASTER_TOKEN"

enum imager_arg_kind {
	IMAGER_ARG_MASTER_TOKEN,
	IMAGER_ARG_ACL_FILE
};

struct imager_arg {
	imager_arg_kind kind;
	const char *value; // points into argv
};

// The options of argv[1..argc-1] in order. An option with no value after it is
// dropped; a value is never read as an option.
std::vector<imager_arg> walk_imager_args(int argc, const char *const *argv);

// The token text of a "-T" value: the value itself, or the first line of the
// file named after a leading "@". False (text empty) when the file cannot be
// read or the text does not fit size bytes.
bool master_token_text(const char *value, char *text, size_t size);

// Applies ZEL_MASTER_TOKEN, then the options of the command line, to the
// INDIGO layer. Token texts are never logged.
void apply_imager_args(int argc, const char *const *argv);

#endif
