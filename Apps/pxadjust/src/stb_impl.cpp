// The one translation unit that compiles the stb image reader and writer.
// Files are read and written by pxadjust itself; stb only decodes and
// encodes memory, and only the four formats pxadjust accepts.
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
// Every block the reader allocates starts zeroed. It does not fill all of
// its memory from the file: a JPEG whose scans stop before the end of the
// frame (or leave a component out) keeps the parts it never decoded, and
// those would otherwise show whatever the memory held before.
#include <stdlib.h>
#define STBI_MALLOC(size) calloc(1, size)
#define STBI_REALLOC(p, size) realloc(p, size)
#define STBI_FREE(p) free(p)
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
