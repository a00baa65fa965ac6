// The counters behind the host test hooks, shared by the host heap and byte files.
#pragma once

#include <cstdint>

#include "platform/host/fault_injection.h"

namespace wexo::host {

struct FaultState {
  std::int64_t allocations = 0;
  std::int64_t refuseAllocation = 0;
  std::int64_t liveAllocations = 0;
  std::int64_t reads = 0;
  std::int64_t readFaultAt = 0;
  IoFault readFault = IoFault::kNone;
  std::int64_t writes = 0;
  std::int64_t writeFaultAt = 0;
  IoFault writeFault = IoFault::kNone;
  std::int64_t closes = 0;
  std::int64_t closeFaultAt = 0;
  std::int64_t openFiles = 0;
};

FaultState& Faults() noexcept;

}  // namespace wexo::host
