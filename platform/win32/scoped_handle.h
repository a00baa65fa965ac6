// ScopedHandle: the one owner of every Win32 handle the backend takes, closed on every way out.
#pragma once

#include <windows.h>

namespace wexo::win32 {

/// What a kind of handle holds when it holds nothing, and how it is closed.
struct KernelHandleTraits {
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool Close(HANDLE h) noexcept { return ::CloseHandle(h) != 0; }
};
/// Process and thread handles: CreateProcess gives null for none.
struct ProcessHandleTraits {
  static HANDLE Invalid() noexcept { return nullptr; }
  static bool Close(HANDLE h) noexcept { return ::CloseHandle(h) != 0; }
};
struct FindHandleTraits {
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool Close(HANDLE h) noexcept { return ::FindClose(h) != 0; }
};

/// Owns one handle: closes it quietly when it goes; Close() reports a failed close.
template <typename Traits>
class ScopedHandle {
 public:
  ScopedHandle() noexcept = default;
  explicit ScopedHandle(HANDLE h) noexcept : handle_(h) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool Valid() const noexcept { return handle_ != Traits::Invalid(); }
  HANDLE Get() const noexcept { return handle_; }
  /// Gives the handle up without closing it.
  HANDLE Release() noexcept {
    const HANDLE h = handle_;
    handle_ = Traits::Invalid();
    return h;
  }
  /// Closes the handle held, if any, and takes h.
  void Reset(HANDLE h = Traits::Invalid()) noexcept {
    if (Valid()) Traits::Close(handle_);
    handle_ = h;
  }
  /// Closes the handle; false when the close failed (it counts as closed all the same).
  bool Close() noexcept {
    if (!Valid()) return true;
    return Traits::Close(Release());
  }

 private:
  HANDLE handle_ = Traits::Invalid();
};

using FileHandle = ScopedHandle<KernelHandleTraits>;
using ProcessHandle = ScopedHandle<ProcessHandleTraits>;
using FindHandle = ScopedHandle<FindHandleTraits>;

}  // namespace wexo::win32
