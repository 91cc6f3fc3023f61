// Command-line options of zel_imager and the master token's sources.
#include "imager_args.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "indigo_client.h"

std::vector<imager_arg> walk_imager_args(int argc, const char *const *argv) {
	std::vector<imager_arg> args;
	// The loop bound leaves argv[i+1] in range for every match, and ++i skips the value. For
	// {"zel", "-T", "-a", "x"}: i=1 takes "-a" as the token and i becomes 2. The loop then moves
	// to 3, and 3+1<4 fails, so "x" is not read.
	for (int i = 1; i + 1 < argc; i++) {
		const char *a = argv[i];
		if (!strcmp(a, "-T") || !strcmp(a, "--master-token"))
			args.push_back({ IMAGER_ARG_MASTER_TOKEN, argv[++i] });
		else if (!strcmp(a, "-a") || !strcmp(a, "--acl-file"))
			args.push_back({ IMAGER_ARG_ACL_FILE, argv[++i] });
	}
	return args;
}

// First line of path into text, without its line end.
static bool read_first_line(const char *path, char *text, size_t size) {
	FILE *file = fopen(path, "r");
	if (!file)
		return false;
	bool ok = fgets(text, (int)size, file) != nullptr;
	fclose(file);
	if (!ok)
		return false;
	size_t n = strcspn(text, "\r\n");
	if (n == size - 1 && text[n] != 0)
		return false; // longer than the buffer
	// The text is cut at the first \r or \n, so "abc\r\n" gives "abc".
	text[n] = 0;
	return true;
}

bool master_token_text(const char *value, char *text, size_t size) {
	text[0] = 0;
	if (!value || size == 0)
		return false;
	bool ok;
	if (value[0] == '@') {
		ok = read_first_line(value + 1, text, size);
	} else {
		// The terminator must fit as well. With size 256, at most 255 characters are accepted.
		ok = strlen(value) < size;
		if (ok)
			strcpy(text, value);
	}
	if (!ok)
		text[0] = 0;
	return ok;
}

// Sets the master token from a "-T" value or the environment's text.
static void set_master_token(const char *value, const char *source) {
	char text[256];
	if (!master_token_text(value, text, sizeof(text))) {
		indigo_error("Master token from %s cannot be read", source);
		return;
	}
	indigo_token token = indigo_string_to_token(text);
	if (!token)
		indigo_error("Master token from %s is malformed", source);
	indigo_set_master_token(token);
	// The token text is zeroed so it does not stay in the stack buffer.
	memset(text, 0, sizeof(text));
}

void apply_imager_args(int argc, const char *const *argv) {
	// The environment is applied before the command line, so a later -T replaces its token.
	const char *env = getenv(IMAGER_TOKEN_ENV);
	if (env && *env)
		set_master_token(env, "the environment");
	for (const imager_arg &a : walk_imager_args(argc, argv)) {
		if (a.kind == IMAGER_ARG_MASTER_TOKEN)
			set_master_token(a.value, a.value[0] == '@' ? "its file" : "the command line");
		else
			indigo_load_device_tokens_from_file(a.value);
	}
}
