/* What Windows itself reads of an installer's identity: the version resource through
 * GetFileVersionInfoW and VerQueryValueW, and the MAINICON group through the resource calls, each
 * image picked for its size as Explorer would, compared byte for byte with the .ico it came from
 * and decoded on its own.
 *
 *   identity_probe INSTALLER ICON.ico REPORT
 *
 * REPORT gets key=value lines (UTF-8): fileversion, productversion, translation, one string.NAME
 * per field asked for, images (the group's count), and image.N=WIDTH same|differs|missing DECODED
 * for image N of the .ico. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const wchar_t* const kFields[] = {L"CompanyName",    L"FileDescription",  L"FileVersion",
                                         L"LegalCopyright", L"OriginalFilename", L"ProductName",
                                         L"ProductVersion"};

static void PutUtf8(FILE* out, const wchar_t* text) {
  char buffer[1024];
  /* Length -1 converts the terminator too, so buffer ends up a proper string. Text needing more
     than 1024 bytes of UTF-8 makes the call return 0 and is written as "?". */
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  fputs(n > 0 ? buffer : "?", out);
}

static void Version(const wchar_t* file, FILE* out) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  void* data;
  VS_FIXEDFILEINFO* fixed;
  UINT length = 0;
  WORD* translation;
  size_t i;
  if (size == 0) {
    fprintf(out, "version=none %lu\n", GetLastError());
    return;
  }
  data = malloc(size);
  if (!GetFileVersionInfoW(file, 0, size, data)) {
    fprintf(out, "version=unreadable %lu\n", GetLastError());
    free(data);
    return;
  }
  if (VerQueryValueW(data, L"\\", (void**)&fixed, &length) && length >= sizeof *fixed) {
    fprintf(out, "fileversion=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
            HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    fprintf(out, "productversion=%u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
            LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
            LOWORD(fixed->dwProductVersionLS));
  }
  if (VerQueryValueW(data, L"\\VarFileInfo\\Translation", (void**)&translation, &length) && length >= 4) {
    fprintf(out, "translation=%04x%04x\n", translation[0], translation[1]);
    for (i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
      wchar_t query[128];
      wchar_t* value;
      swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], kFields[i]);
      if (VerQueryValueW(data, query, (void**)&value, &length)) {
        fputs("string.", out);
        PutUtf8(out, kFields[i]);
        fputs("=", out);
        PutUtf8(out, value);
        fputs("\n", out);
      }
    }
  }
  free(data);
}

static unsigned char* ReadWhole(const wchar_t* path, DWORD* size) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  unsigned char* bytes;
  DWORD got = 0;
  if (file == INVALID_HANDLE_VALUE) return NULL;
  *size = GetFileSize(file, NULL);
  bytes = (unsigned char*)malloc(*size ? *size : 1);
  /* A short read counts as a failure too. On success the caller owns the buffer. */
  if (!ReadFile(file, bytes, *size, &got, NULL) || got != *size) {
    free(bytes);
    bytes = NULL;
  }
  CloseHandle(file);
  return bytes;
}

/* The width of an icon image decoded on its own, 0 when Windows cannot read it. */
static int DecodedWidth(PBYTE bytes, DWORD size) {
  HICON icon = CreateIconFromResourceEx(bytes, size, TRUE, 0x00030000, 0, 0, 0);
  ICONINFO info;
  BITMAP bitmap;
  int width = 0;
  if (icon == NULL) return 0;
  if (GetIconInfo(icon, &info)) {
    if (GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap))
      width = bitmap.bmWidth;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  DestroyIcon(icon);
  return width;
}

/* The .ico is the reference: the loop runs over its entries, so a surplus image in the group shows
   only in the images= count. */
static void Icons(const wchar_t* file, const wchar_t* icoPath, FILE* out) {
  /* Mapped as data, the installer's resources can be read without running its code. */
  HMODULE module = LoadLibraryExW(file, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  HRSRC group;
  PBYTE directory;
  DWORD icoSize = 0;
  unsigned char* ico = ReadWhole(icoPath, &icoSize);
  unsigned count, i;
  if (module == NULL || ico == NULL) {
    fprintf(out, "images=unreadable %lu\n", GetLastError());
    return;
  }
  group = FindResourceW(module, L"MAINICON", MAKEINTRESOURCEW(14)); /* RT_GROUP_ICON */
  if (group == NULL) {
    fputs("images=none\n", out);
    return;
  }
  directory = (PBYTE)LockResource(LoadResource(module, group));
  fprintf(out, "images=%u\n", *(WORD*)(directory + 4));
  count = *(WORD*)(ico + 4);
  for (i = 0; i < count; ++i) {
    /* A 6-byte header precedes 16-byte entries, so the second entry starts at 22. */
    const unsigned char* entry = ico + 6 + 16 * i;
    /* One byte cannot hold 256, so 0 stands for it. */
    int width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
    DWORD imageSize = *(DWORD*)(entry + 8), imageAt = *(DWORD*)(entry + 12);
    /* This returns the closest match, so a size absent from the group usually ends as "differs",
       not "missing". */
    int id = LookupIconIdFromDirectoryEx(directory, TRUE, width, height, 0);
    HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)); /* RT_ICON */
    if (image == NULL) {
      fprintf(out, "image.%u=%d missing 0\n", i + 1, width);
      continue;
    }
    PBYTE bytes = (PBYTE)LockResource(LoadResource(module, image));
    DWORD size = SizeofResource(module, image);
    /* Lengths are compared first, since memcmp reads size bytes from both sides. */
    int same = size == imageSize && imageAt + imageSize <= icoSize && memcmp(bytes, ico + imageAt, size) == 0;
    fprintf(out, "image.%u=%d %s %d\n", i + 1, width, same ? "same" : "differs", DecodedWidth(bytes, size));
  }
  free(ico);
  FreeLibrary(module);
}

int wmain(int argc, wchar_t** argv) {
  FILE* out;
  if (argc != 4) {
    fputs("usage: identity_probe INSTALLER ICON.ico REPORT\n", stderr);
    return 2;
  }
  out = _wfopen(argv[3], L"wb");
  if (out == NULL) return 1;
  /* What Version and Icons fail to read shows only in the report; the exit code stays 0. */
  Version(argv[1], out);
  Icons(argv[1], argv[2], out);
  fclose(out);
  return 0;
}
