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

}  // namespace wexo
