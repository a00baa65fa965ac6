// The host's SHA-256: libcrypto's EVP interface, which picks the processor's SHA or vector
// instructions itself.
#include "platform/sha256.h"

#include <openssl/evp.h>

#include "platform/errors.h"

namespace wexo {
namespace {

EVP_MD_CTX* Context(void* state) { return static_cast<EVP_MD_CTX*>(state); }

// EVP calls return 1 for success; every other value becomes the error.
void Require(int ok) {
  if (ok != 1) throw EInOutError(io_code::kAccessDenied);
}

}  // namespace

Sha256::Sha256() : state_(EVP_MD_CTX_new()) {
  if (state_ == nullptr) throw EOutOfMemory();
  if (EVP_DigestInit_ex(Context(state_), EVP_sha256(), nullptr) != 1) {
    // The destructor does not run for a constructor that throws, so the context must be freed
    // here.
    EVP_MD_CTX_free(Context(state_));
    throw EInOutError(io_code::kAccessDenied);
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(Context(state_)); }

void Sha256::Update(const void* data, std::size_t size) {
  if (size != 0) Require(EVP_DigestUpdate(Context(state_), data, size));
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  unsigned int length = 0;
  Require(EVP_DigestFinal_ex(Context(state_), digest.data(), &length));
  Require(length == digest.size() ? 1 : 0);
  // A finalised context takes no more data until it is initialised again; if that fails, the call
  // raises and the computed digest is lost.
  Require(EVP_DigestInit_ex(Context(state_), EVP_sha256(), nullptr));
  return digest;
}

}  // namespace wexo
