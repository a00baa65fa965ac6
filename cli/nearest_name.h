// Suggestions for a mistyped name: the known name nearest to what was written.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace wexo::cli {

/// Whether a and b are the same name when the case of ASCII letters is ignored.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) noexcept;

/// The known name nearest to written (case ignored, a swap of two neighbours counted as one edit),
/// if it is near enough to be what was meant; none when nothing is, or two names are equally near.
std::optional<std::string_view> NearestName(std::string_view written,
                                            std::span<const std::string_view> known);

}  // namespace wexo::cli
