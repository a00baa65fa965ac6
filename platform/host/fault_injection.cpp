// The host test hooks: the counters and injected faults behind the POSIX backend's fault points.
#include "platform/host/fault_injection.h"

#include "platform/errors.h"
#include "platform/host/fault_state.h"
#include "platform/host/os_double.h"
#include "platform/posix/fault_hooks.h"

namespace wexo::host {

// Counts allocations, reads, writes and closes, and makes a chosen one fail. The functions in
// wexo::host turn "the n-th from now" into an absolute count and store it; the hooks in
// posix_hooks advance the matching counter and strike when it equals that count. Both sides share
// the one FaultState returned here, without locking. A counter only rises until ResetFaults, so a
// fault strikes once and needs no disarming.
FaultState& Faults() noexcept {
  static FaultState state;
  return state;
}

void RefuseAllocation(std::int64_t n) noexcept {
  // After 5 allocations, n = 1 stores 6. Zero is stored as it is, since it stands for no refusal.
  Faults().refuseAllocation = n == 0 ? 0 : Faults().allocations + n;
}
void InjectReadFault(std::int64_t n, IoFault fault) noexcept {
  // Each kind has a single slot, so a second call replaces a fault still waiting.
  Faults().readFaultAt = Faults().reads + n;
  Faults().readFault = fault;
}
void InjectWriteFault(std::int64_t n, IoFault fault) noexcept {
  Faults().writeFaultAt = Faults().writes + n;
  Faults().writeFault = fault;
}
void InjectCloseFault(std::int64_t n) noexcept { Faults().closeFaultAt = Faults().closes + n; }
void ResetFaults() noexcept {
  // liveAllocations and openFiles are left alone: they follow blocks and files still held, and
  // zeroing them would send the count below zero at the next release.
  auto& s = Faults();
  s.allocations = s.refuseAllocation = 0;
  s.reads = s.readFaultAt = 0;
  s.writes = s.writeFaultAt = 0;
  s.closes = s.closeFaultAt = 0;
  s.readFault = s.writeFault = IoFault::kNone;
}

std::int64_t AllocationCount() noexcept { return Faults().allocations; }
std::int64_t LiveAllocations() noexcept { return Faults().liveAllocations; }
std::int64_t ReadCount() noexcept { return Faults().reads; }
std::int64_t WriteCount() noexcept { return Faults().writes; }
std::int64_t CloseCount() noexcept { return Faults().closes; }
std::int64_t OpenByteFiles() noexcept { return Faults().openFiles; }

}  // namespace wexo::host

namespace wexo::posix_hooks {

void BeforeOpen(const std::string& path) {
  if (const auto& onOpen = host::Os().onOpen) onOpen(path);
}
void BeforeHoldForReading() {
  if (const auto& onHold = host::Os().onHoldForReading) onHold();
}
void FileOpened() noexcept { ++host::Faults().openFiles; }
void FileClosed() noexcept { --host::Faults().openFiles; }

void BeforeRead() {
  auto& faults = host::Faults();
  // The count moves before the test, so a read that is made to fail is counted too.
  if (++faults.reads != faults.readFaultAt) return;
  if (faults.readFault == host::IoFault::kFail) throw EInOutError(host::kInjectedFailureCode);
  // Raises the code of a read past the end without any data having been read.
  if (faults.readFault == host::IoFault::kShort) throw EInOutError(io_code::kReadBeyondEnd);
}

void BeforeWrite() {
  auto& faults = host::Faults();
  if (++faults.writes != faults.writeFaultAt) return;
  if (faults.writeFault == host::IoFault::kFail) throw EInOutError(host::kInjectedFailureCode);
  if (faults.writeFault == host::IoFault::kShort) throw EInOutError(io_code::kDiskFull);
}

void AfterClose() {
  auto& faults = host::Faults();
  // With no fault set closeFaultAt is 0, which the count, at least 1 by now, does not match.
  if (++faults.closes == faults.closeFaultAt) throw EInOutError(host::kInjectedFailureCode);
}

bool RefuseAllocation() noexcept {
  auto& faults = host::Faults();
  ++faults.allocations;
  // Equality refuses this one allocation only; the next is granted again.
  return faults.refuseAllocation != 0 && faults.allocations == faults.refuseAllocation;
}
void Allocated() noexcept { ++host::Faults().liveAllocations; }
void Released() noexcept { --host::Faults().liveAllocations; }

}  // namespace wexo::posix_hooks
