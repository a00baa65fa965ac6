/* The stub's load configuration: it names the stack guard (stack_guard.c) as the image's security
 * cookie. The toolchain's linker leaves the directory entry empty; set_load_config.py fills it
 * from the link map. */
#include <windows.h>

#include "stack_guard.h"

const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = {
    .Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY),
    .SecurityCookie = (ULONG_PTR)&__stack_chk_guard,
};
