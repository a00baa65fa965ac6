// The host processor's features, as the compiler's run-time check reports them.
#include "platform/cpu.h"

namespace wexo {

bool ProcessorHasSse2() noexcept {
#if defined(__SSE2__)
  return true;
#elif defined(__i386__)
  return __builtin_cpu_supports("sse2");
#else
  return false;
#endif
}

bool ProcessorHasAvx2() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace wexo
