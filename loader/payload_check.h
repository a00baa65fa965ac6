// The loader's checks of its own file against the digest record in its mapped image.
#pragma once

#include <cstdint>
#include <span>

#include "loader/loader_state.h"

namespace wexo {

/// Takes the running image's digest record into state. A record that is reserved but never filled
/// (all zero) counts as none; one that is damaged, or that lacks a digest of a part the loader
/// reads, is a damaged payload.
void LoadDigestRecord(LoaderState& state);
/// Compares bytes already read (the index) with the part's digest; a mismatch is a damaged payload.
void CheckDigestOfBytes(const LoaderState& state, DigestPart part, std::span<const std::uint8_t> bytes);
/// Reads the part's byte range (as long as the record says) at offset through the own file and
/// compares its digest, before anything in it is used. The held file admits no writer, so what a
/// later read of the range yields is what was hashed here.
void CheckDigestOfRange(LoaderState& state, DigestPart part, std::int32_t offset);

}  // namespace wexo
