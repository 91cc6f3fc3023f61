// The table texts of resources/catalog/, assembled into the library as read-only data.
#include "indigocat_internal.h"

// Places the file's bytes in read-only data under symbol and puts symbol_end right after them. One
// zero byte follows symbol_end, so the text is terminated but its size leaves that byte out.
// .previous returns to the section that was in use before.
#define INDIGOCAT_EMBED(symbol, file) \
	".section .rodata\n" \
	".global " #symbol "\n" \
	".type " #symbol ", @object\n" \
	#symbol ":\n" \
	".incbin \"" ZEL_CATALOG_DIR "/" file "\"\n" \
	".global " #symbol "_end\n" \
	#symbol "_end:\n" \
	".byte 0\n" \
	".previous\n"

// Both tables are embedded at build time; ZEL_CATALOG_DIR must expand to a string literal so the
// path can be joined.
__asm__(INDIGOCAT_EMBED(zel_indigocat_stars, "stars.tsv") INDIGOCAT_EMBED(zel_indigocat_dso, "dso.tsv"));

extern "C" const char zel_indigocat_stars[], zel_indigocat_stars_end[];
extern "C" const char zel_indigocat_dso[], zel_indigocat_dso_end[];

const char *indigocat_star_text(size_t *size) {
	*size = (size_t)(zel_indigocat_stars_end - zel_indigocat_stars);
	return zel_indigocat_stars;
}

const char *indigocat_dso_text(size_t *size) {
	*size = (size_t)(zel_indigocat_dso_end - zel_indigocat_dso);
	return zel_indigocat_dso;
}
