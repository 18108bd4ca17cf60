#include "backup/sealed_file.h"

#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>

#include "base/failure.h"

namespace korvel {
namespace {

// Fixed by the format: a file written with other values would not open anywhere else.
constexpr uint32_t kArgonTimeCost = 2;
constexpr uint32_t kArgonMemoryKib = 19456;
constexpr uint32_t kArgonParallelism = 1;
static_assert(ARGON2_VERSION_NUMBER == ARGON2_VERSION_13,
              "argon2id_hash_raw must derive with Argon2 version 19");

// RFC 8439 ChaCha20 has a 32-bit block counter and block 0 keys Poly1305, so 2^32 - 1 blocks of
// 64 bytes can be encrypted. libsodium would go further; other implementations would not open it.
constexpr uint64_t kMaxPlaintextBytes = 274877906880ULL - 1;  // 2^38 - 64 is already too long

constexpr std::size_t kSaltOffset = kBackupMagic.size();
constexpr std::size_t kNonceOffset = kSaltOffset + kBackupSaltBytes;

static_assert(kBackupKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kBackupNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kBackupTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kBackupHeaderBytes == kNonceOffset + kBackupNonceBytes);

void initialise_sodium() {
  if (sodium_init() < 0) throw Failure("libsodium could not be initialised");
}

}  // namespace

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void SecretBytes::wipe() {
  if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
}

void check_backup_passphrase(std::string_view passphrase) {
  if (passphrase.size() < kMinimumPassphraseBytes) {
    throw Failure("Backup passphrase must have at least 12 characters");
  }
}

SecretBytes derive_backup_key(std::string_view passphrase,
                              std::span<const unsigned char, kBackupSaltBytes> salt) {
  check_backup_passphrase(passphrase);
  SecretBytes key(kBackupKeyBytes);
  const int rc =
      argon2id_hash_raw(kArgonTimeCost, kArgonMemoryKib, kArgonParallelism, passphrase.data(),
                        passphrase.size(), salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) throw Failure(argon2_error_message(rc));
  return key;
}

Bytes seal_backup(std::span<const unsigned char> plaintext, std::string_view passphrase) {
  check_backup_passphrase(passphrase);
  if (plaintext.size() > kMaxPlaintextBytes) throw Failure("Backup encryption failed");
  initialise_sodium();
  Bytes file(kMinimumBackupBytes + plaintext.size());
  std::copy(kBackupMagic.begin(), kBackupMagic.end(), file.begin());
  unsigned char* salt = file.data() + kSaltOffset;
  unsigned char* nonce = file.data() + kNonceOffset;
  randombytes_buf(salt, kBackupSaltBytes);
  randombytes_buf(nonce, kBackupNonceBytes);
  const SecretBytes key = derive_backup_key(
      passphrase, std::span<const unsigned char, kBackupSaltBytes>(salt, kBackupSaltBytes));

  // The combined form writes ciphertext then tag, which is exactly the file's tail.
  unsigned long long sealed_bytes = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + kBackupHeaderBytes, &sealed_bytes,
                                                 plaintext.data(), plaintext.size(), nullptr, 0,
                                                 nullptr, nonce, key.data()) != 0 ||
      sealed_bytes != plaintext.size() + kBackupTagBytes) {
    throw Failure("Backup encryption failed");
  }
  return file;
}

SecretBytes open_backup(std::span<const unsigned char> file, std::string_view passphrase) {
  if (file.size() < kMinimumBackupBytes ||
      !std::equal(kBackupMagic.begin(), kBackupMagic.end(), file.begin())) {
    throw Failure("Not an encrypted Korvel backup");
  }
  check_backup_passphrase(passphrase);
  initialise_sodium();
  const SecretBytes key =
      derive_backup_key(passphrase, file.subspan<kSaltOffset, kBackupSaltBytes>());

  // libsodium verifies the tag (in constant time) before it decrypts anything.
  const std::span<const unsigned char> sealed = file.subspan(kBackupHeaderBytes);
  SecretBytes plaintext(sealed.size() - kBackupTagBytes);
  unsigned long long plaintext_bytes = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &plaintext_bytes, nullptr,
                                                 sealed.data(), sealed.size(), nullptr, 0,
                                                 file.data() + kNonceOffset, key.data()) != 0 ||
      plaintext_bytes != plaintext.size()) {
    throw Failure("Incorrect passphrase or damaged backup");
  }
  return plaintext;
}

}  // namespace korvel
