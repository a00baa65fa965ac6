// The points where the test double of the host platform counts and injects faults. The shipped tool
// builds the POSIX backend without them (the calls below are empty and vanish); the tests' build of
// the same sources defines WEXO_FAULT_HOOKS and links platform/host/fault_injection.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace wexo::posix_hooks {

#if defined(WEXO_FAULT_HOOKS)
/// Runs the test's hook before an existing file is opened, and before a written file is held.
void BeforeOpen(const std::string& path);
void BeforeHoldForReading();
void FileOpened() noexcept;
void FileClosed() noexcept;
/// Raise the injected error of this read or write, if one is due.
void BeforeRead();
void BeforeWrite();
/// Counts a close of an open file; raises the injected error when one is due.
void AfterClose();
/// Counts an allocation; true when this one is to be refused.
bool RefuseAllocation() noexcept;
void Allocated() noexcept;
void Released() noexcept;
#else
inline void BeforeOpen(const std::string&) noexcept {}
inline void BeforeHoldForReading() noexcept {}
inline void FileOpened() noexcept {}
inline void FileClosed() noexcept {}
inline void BeforeRead() noexcept {}
inline void BeforeWrite() noexcept {}
inline void AfterClose() noexcept {}
inline bool RefuseAllocation() noexcept { return false; }
inline void Allocated() noexcept {}
inline void Released() noexcept {}
#endif

}  // namespace wexo::posix_hooks
