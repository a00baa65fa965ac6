// The processor's features as Windows reports them.
#include "platform/cpu.h"

#include <windows.h>

namespace wexo {

bool ProcessorHasSse2() noexcept {
#if defined(__SSE2__)
  return true;
#else
  // The system's answer rather than CPUID's: it is the system that must keep the vector registers
  // across task switches.
  return ::IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE;
#endif
}

bool ProcessorHasAvx2() noexcept {
  // Known to Windows 10 and later; an older system answers no, and the SSE2 sums serve.
  constexpr DWORD kAvx2Available = 40;  // PF_AVX2_INSTRUCTIONS_AVAILABLE
  return ::IsProcessorFeaturePresent(kAvx2Available) != FALSE;
}

}  // namespace wexo
