// The host test hooks.
#include "platform/host/fault_injection.h"

#include "platform/host/fault_state.h"

namespace wexo::host {

FaultState& Faults() noexcept {
  static FaultState state;
  return state;
}

void RefuseAllocation(std::int64_t n) noexcept {
  Faults().refuseAllocation = n == 0 ? 0 : Faults().allocations + n;
}
void InjectReadFault(std::int64_t n, IoFault fault) noexcept {
  Faults().readFaultAt = Faults().reads + n;
  Faults().readFault = fault;
}
void InjectWriteFault(std::int64_t n, IoFault fault) noexcept {
  Faults().writeFaultAt = Faults().writes + n;
  Faults().writeFault = fault;
}
void InjectCloseFault(std::int64_t n) noexcept { Faults().closeFaultAt = Faults().closes + n; }
void ResetFaults() noexcept {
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
