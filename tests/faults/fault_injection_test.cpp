// Fault injection over whole runs: the n-th heap allocation refused, and the n-th read or write
// failing or coming up short, for every n a run reaches. Each run must end in the one error box
// with the fault's own text, with the temporary file removed, no file open and no block held.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>

#include "faults/fault_run.h"

namespace wexo {
namespace {

using host::IoFault;
using test::Bytes;

const std::string kOutOfMemory = "Out of memory.";
const std::string kInjectedFailure = "I/O error " + std::to_string(host::kInjectedFailureCode) + ".";
const std::string kReadBeyond = "Read beyond end of file.";
const std::string kDiskFull = "Disk full.";

// What a fault-free run reaches, counted from the start of the run.
struct Reach {
  std::int64_t allocations = 0, reads = 0, writes = 0;
};

class FaultInjection : public test::FaultRunTest {
 protected:
  Reach FaultFreeRun(const Bytes& installer) {
    EXPECT_EQ(RunOnce(installer), "") << "the fault-free run starts the setup program";
    return {host::AllocationCount(), host::ReadCount(), host::WriteCount()};
  }
};

// Deflated blocks allocate through zlib, stored ones do not; both are swept.
struct Variant {
  const char* name;
  pack::BlockKind blocks;
};
constexpr Variant kVariants[] = {{"deflated blocks", pack::BlockKind::kDeflated},
                                 {"stored blocks", pack::BlockKind::kStored}};

Bytes InstallerWith(pack::BlockKind blocks) {
  test::InstallerFixture fixture;  // its setup program takes several reads and writes
  fixture.parts.MessagesBlock = blocks;
  fixture.parts.SetupDataBlock = blocks;
  return fixture.Build();
}

TEST_F(FaultInjection, EveryRefusedAllocationIsOutOfMemory) {
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    const Bytes installer = InstallerWith(variant.blocks);
    const Reach reach = FaultFreeRun(installer);
    ASSERT_GT(reach.allocations, 0);
    for (std::int64_t n = 1; n <= reach.allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      EXPECT_EQ(RunOnce(installer, [n] { host::RefuseAllocation(n); }), kOutOfMemory);
    }
    EXPECT_EQ(RunOnce(installer, [&] { host::RefuseAllocation(reach.allocations + 1); }), "")
        << "a refusal past the last allocation changes nothing";
    std::cout << variant.name << ": " << reach.allocations << " allocations refused in turn\n";
  }
}

TEST_F(FaultInjection, EveryFailedOrShortReadAndWriteEndsInItsText) {
  const struct {
    const char* name;
    std::int64_t Reach::*count;
    void (*inject)(std::int64_t, IoFault);
    IoFault fault;
    const std::string& text;
  } kFaults[] = {
      {"failed read", &Reach::reads, host::InjectReadFault, IoFault::kFail, kInjectedFailure},
      {"short read", &Reach::reads, host::InjectReadFault, IoFault::kShort, kReadBeyond},
      {"failed write", &Reach::writes, host::InjectWriteFault, IoFault::kFail, kInjectedFailure},
      {"short write", &Reach::writes, host::InjectWriteFault, IoFault::kShort, kDiskFull},
  };
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    const Bytes installer = InstallerWith(variant.blocks);
    const Reach reach = FaultFreeRun(installer);
    ASSERT_GT(reach.writes, 1) << "the extraction writes more than once";
    for (const auto& f : kFaults) {
      SCOPED_TRACE(f.name);
      const std::int64_t last = reach.*f.count;
      for (std::int64_t n = 1; n <= last; ++n) {
        SCOPED_TRACE(std::to_string(n));
        EXPECT_EQ(RunOnce(installer, [&] { f.inject(n, f.fault); }), f.text);
      }
      EXPECT_EQ(RunOnce(installer, [&] { f.inject(last + 1, f.fault); }), "");
      std::cout << variant.name << ": " << last << " runs with a " << f.name << "\n";
    }
  }
}

}  // namespace
}  // namespace wexo
