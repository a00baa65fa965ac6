// What the processor offers beyond the instruction set the program is built for.
#pragma once

namespace wexo {

/// Whether the processor runs SSE2 instructions; true without a question where every processor the
/// build targets has them.
bool ProcessorHasSse2() noexcept;
/// Whether the processor runs AVX2 instructions and the system keeps their registers.
bool ProcessorHasAvx2() noexcept;

}  // namespace wexo
