/* The guard that stack_guard.c defines, for the load configuration that names it. */
#pragma once

#include <stdint.h>

extern uintptr_t __stack_chk_guard;
