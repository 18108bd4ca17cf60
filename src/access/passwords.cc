#include "access/passwords.h"

#include <argon2.h>
#include <sodium.h>

#include <array>
#include <optional>
#include <stdexcept>

#include "base/failure.h"
#include "base/sodium.h"

namespace korvel {
namespace {

constexpr uint32_t kIterations = 2;
constexpr uint32_t kMemoryKib = 19456;
constexpr uint32_t kParallelism = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kMinPasswordBytes = 12;
constexpr std::size_t kMaxPasswordBytes = 256;

// The variant a PHC string names, or nullopt for anything that is not an Argon2 string.
std::optional<argon2_type> variant_of(std::string_view stored) {
  if (stored.starts_with("$argon2id$")) return Argon2_id;
  if (stored.starts_with("$argon2i$")) return Argon2_i;
  if (stored.starts_with("$argon2d$")) return Argon2_d;
  return std::nullopt;
}

}  // namespace

std::string hash_password(std::string_view password) {
  if (password.size() < kMinPasswordBytes || password.size() > kMaxPasswordBytes) {
    throw Failure(kPasswordLength);
  }
  ensure_sodium();
  std::array<unsigned char, kSaltBytes> salt;
  randombytes_buf(salt.data(), salt.size());
  std::string encoded(
      argon2_encodedlen(kIterations, kMemoryKib, kParallelism, kSaltBytes, kHashBytes, Argon2_id),
      '\0');
  const int rc =
      argon2id_hash_encoded(kIterations, kMemoryKib, kParallelism, password.data(), password.size(),
                            salt.data(), salt.size(), kHashBytes, encoded.data(), encoded.size());
  // Only resource exhaustion can fail here; the parameters are fixed and valid.
  if (rc != ARGON2_OK) throw std::runtime_error(argon2_error_message(rc));
  encoded.resize(encoded.find('\0'));
  return encoded;
}

bool verify_password(std::string_view password, const std::string& stored) {
  const std::optional<argon2_type> variant = variant_of(stored);
  if (!variant) return false;
  // argon2_verify parses the parameters, salt and hash from the string and compares in constant
  // time; every error it reports (bad encoding, out-of-range parameters) counts as a mismatch.
  return argon2_verify(stored.c_str(), password.data(), password.size(), *variant) == ARGON2_OK;
}

}  // namespace korvel
