// The encrypted backup file: a whole SQLite image sealed under a passphrase.
//
// Layout, byte for byte (written to files; never change without a new magic):
//   0   8   magic "KORVEL01" (its last two characters are the format version)
//   8   16  salt for Argon2id (v19, m=19456 KiB, t=2, p=1, 32-byte key)
//   24  24  nonce for XChaCha20-Poly1305 (IETF construction, no associated data)
//   48  n   ciphertext, as long as the plaintext
//   48+n 16 tag
// Salt and nonce are fresh random bytes for every file. The derivation parameters are fixed by the
// format, so any implementation of the two primitives opens these files.
//
// All functions here are pure computations: reading and writing files is the caller's business.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace korvel {

constexpr std::string_view kBackupMagic = "KORVEL01";
constexpr std::size_t kBackupSaltBytes = 16;
constexpr std::size_t kBackupNonceBytes = 24;
constexpr std::size_t kBackupTagBytes = 16;
constexpr std::size_t kBackupKeyBytes = 32;
constexpr std::size_t kBackupHeaderBytes = 8 + kBackupSaltBytes + kBackupNonceBytes;  // 48
constexpr std::size_t kMinimumBackupBytes = kBackupHeaderBytes + kBackupTagBytes;     // 64
constexpr std::size_t kMinimumPassphraseBytes = 12;

using Bytes = std::vector<unsigned char>;

// Bytes that must not outlive their use (derived keys, decrypted database images). Wiped with
// sodium_memzero on destruction and before being overwritten by a move: a plain memset of memory
// about to be freed is a dead store the optimiser may remove. Move-only, so no stray copy exists.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  ~SecretBytes() { wipe(); }
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  std::span<const unsigned char> view() const { return bytes_; }

 private:
  void wipe();

  std::vector<unsigned char> bytes_;
};

// Fails with "Backup passphrase must have at least 12 characters" when the passphrase's UTF-8
// bytes are fewer than 12. The passphrase is otherwise used byte for byte (no trimming).
void check_backup_passphrase(std::string_view passphrase);

// The 32-byte Argon2id key for `passphrase` and `salt`. Applies the passphrase rule first;
// a failure of the derivation itself is reported with libargon2's own text.
SecretBytes derive_backup_key(std::string_view passphrase,
                              std::span<const unsigned char, kBackupSaltBytes> salt);

// The complete file for `plaintext`: magic, new salt, new nonce, ciphertext, tag.
// Fails with the passphrase rule's message, or "Backup encryption failed" for a plaintext of
// 2^38 - 64 bytes or more (the cipher's block counter would run out).
Bytes seal_backup(std::span<const unsigned char> plaintext, std::string_view passphrase);

// The plaintext of a complete file. Fails with "Not an encrypted Korvel backup" for a file under
// 64 bytes or with another magic, then with the passphrase rule's message, then with "Incorrect
// passphrase or damaged backup" when the tag does not verify (a wrong passphrase and an altered
// file cannot be told apart); in every failure no plaintext is returned.
SecretBytes open_backup(std::span<const unsigned char> file, std::string_view passphrase);

}  // namespace korvel
