/*
 * Hashes one buffer through a temporary Sha256, whose errors pass through.
 */
#include "platform/sha256.h"

namespace wexo {

Sha256Digest Sha256Of(const void* data, std::size_t size) {
  Sha256 hash;
  hash.Update(data, size);
  return hash.Final();
}

}  // namespace wexo
