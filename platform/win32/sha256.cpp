// SHA-256 through BCrypt, loaded from System32 on first use so that a run which hashes nothing
// pays nothing for it, and so that no bcrypt.dll beside the installer can be the one loaded.
#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include "platform/errors.h"
#include "platform/sha256_blocks.h"
#include "platform/win32/system_library.h"

namespace wexo {
namespace {

struct BCryptCalls {
  decltype(&::BCryptOpenAlgorithmProvider) open = nullptr;
  decltype(&::BCryptCreateHash) create = nullptr;
  decltype(&::BCryptHashData) hash = nullptr;
  decltype(&::BCryptFinishHash) finish = nullptr;
  decltype(&::BCryptDestroyHash) destroy = nullptr;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  bool tried = false;
};

// The provider stays open for the rest of the process: opening one costs more than many hashes.
BCryptCalls& Calls() {
  static BCryptCalls calls;
  if (!calls.tried) {
    calls.tried = true;
    HMODULE module = win32::LoadSystemLibrary(L"bcrypt.dll");
    if (module != nullptr && win32::Resolve(module, "BCryptOpenAlgorithmProvider", calls.open) &&
        win32::Resolve(module, "BCryptCreateHash", calls.create) &&
        win32::Resolve(module, "BCryptHashData", calls.hash) &&
        win32::Resolve(module, "BCryptFinishHash", calls.finish) &&
        win32::Resolve(module, "BCryptDestroyHash", calls.destroy)) {
      if (calls.open(&calls.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
        calls.algorithm = nullptr;
      }
    }
  }
  if (calls.algorithm == nullptr) throw EInOutError(io_code::kFileNotFound);
  return calls;
}

BCRYPT_HASH_HANDLE NewHash() {
  BCryptCalls& calls = Calls();
  BCRYPT_HASH_HANDLE hash = nullptr;
  // No object buffer: the system allocates its own (Windows 7 and later).
  if (calls.create(calls.algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0) {
    throw EInOutError(io_code::kAccessDenied);
  }
  return hash;
}

// The stub hashes on its own (sha256_blocks.h says why); wexo.exe takes BCrypt where the
// processor has no SHA instructions.
bool UseBlocks() noexcept {
#ifdef WEXO_OWN_SHA256
  return true;
#else
  static const bool use = ProcessorHasSha();
  return use;
#endif
}

}  // namespace

Sha256::Sha256() : state_(nullptr), blocks_(UseBlocks()) {
  state_ = blocks_ ? static_cast<void*>(new Sha256Blocks) : NewHash();
}

Sha256::~Sha256() {
  if (blocks_) {
    delete static_cast<Sha256Blocks*>(state_);
  } else {
    Calls().destroy(static_cast<BCRYPT_HASH_HANDLE>(state_));
  }
}

void Sha256::Update(const void* data, std::size_t size) {
  if (blocks_) return static_cast<Sha256Blocks*>(state_)->Update(data, size);
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size != 0) {
    const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    if (Calls().hash(static_cast<BCRYPT_HASH_HANDLE>(state_), bytes, piece, 0) < 0) {
      throw EInOutError(io_code::kAccessDenied);
    }
    bytes += piece;
    size -= piece;
  }
}

Sha256Digest Sha256::Final() {
  if (blocks_) return static_cast<Sha256Blocks*>(state_)->Final();
  Sha256Digest digest{};
  BCRYPT_HASH_HANDLE done = static_cast<BCRYPT_HASH_HANDLE>(state_);
  const bool ok = Calls().finish(done, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
  Calls().destroy(done);
  state_ = NewHash();
  if (!ok) throw EInOutError(io_code::kAccessDenied);
  return digest;
}

}  // namespace wexo
