// The heap blocks of one call. Every block the library uses is obtained and
// released here, so a build of these sources for tests can make any one of
// them fail.
#ifndef PXFOCUS_MEMORY_H
#define PXFOCUS_MEMORY_H

#include <stddef.h>

namespace pxfocus {

// A block of `bytes` bytes (at least 1), or nullptr if it cannot be obtained.
void *Allocate(size_t bytes);
void Release(void *block);

}  // namespace pxfocus

#endif
