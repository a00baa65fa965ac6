// Byte buffers for the writers (header-only helpers; this unit keeps the library non-empty).
#include "pack/bytes.h"
