// Test hooks of the host backend: refuse the n-th allocation, fail or shorten the n-th read or
// write, and count what is open. Counting starts anew with ResetFaults().
#pragma once

#include <cstdint>

namespace wexo::host {

enum class IoFault { kNone, kFail, kShort };

/// The n-th heap allocation from now (1 for the next one) is refused; 0 refuses none.
void RefuseAllocation(std::int64_t n) noexcept;
/// The n-th ReadExact / WriteExact from now fails with an I/O error or comes up short.
void InjectReadFault(std::int64_t n, IoFault fault) noexcept;
void InjectWriteFault(std::int64_t n, IoFault fault) noexcept;
/// The n-th ByteFile::Close from now closes the file and then reports an I/O error.
void InjectCloseFault(std::int64_t n) noexcept;
/// Clears every injected fault and the counters below.
void ResetFaults() noexcept;

std::int64_t AllocationCount() noexcept;  // allocations made since ResetFaults
std::int64_t LiveAllocations() noexcept;  // blocks not yet released (all time)
std::int64_t ReadCount() noexcept;
std::int64_t WriteCount() noexcept;
std::int64_t CloseCount() noexcept;     // ByteFile::Close calls on an open file
std::int64_t OpenByteFiles() noexcept;  // byte files open right now

/// The code an injected failure raises.
inline constexpr int kInjectedFailureCode = 30;

}  // namespace wexo::host
