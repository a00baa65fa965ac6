/* The setup program's load configuration: its DependentLoadFlags, so that the DLLs its imports
 * pull in are looked for in System32 only (Windows 10 on), never in the temp folder or the
 * installed folder it starts from; and the stub's stack guard (stub/stack_guard.c) as the image's
 * security cookie. zstd's decoder in the SDK is built with -fstack-protector-strong; libssp's
 * guard, which it would bring otherwise, made a planted bcrypt.dll beside the installed
 * uninstaller load before main. The toolchain's linker leaves the directory entry empty; the
 * stub's set_load_config.py fills it from the link map, as for the stub. */
#include <windows.h>

#include "stack_guard.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

/* The toolchain's headers still call DependentLoadFlags by its old name, Reserved1. */
const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = {
    .Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY),
    .SecurityCookie = (ULONG_PTR)&__stack_chk_guard,
    .Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32,
};
