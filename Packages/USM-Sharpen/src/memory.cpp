/*
 * Forwards to malloc and free, so blocks come back uninitialised.
 */
#include "memory.h"

#include <stdlib.h>

namespace pxfocus {

void *Allocate(size_t bytes) { return malloc(bytes); }

void Release(void *block) { free(block); }

}  // namespace pxfocus
