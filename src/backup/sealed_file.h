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
// Sealing and opening stream: they take their input and hand on their output a chunk at a time
// through functions the caller supplies, so neither an image nor a file is ever held whole and
// memory stays the same for any size. Nothing here touches files: that is the caller's business.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "base/files.h"

namespace korvel {

constexpr std::string_view kBackupMagic = "KORVEL01";
constexpr std::size_t kBackupSaltBytes = 16;
constexpr std::size_t kBackupNonceBytes = 24;
constexpr std::size_t kBackupTagBytes = 16;
constexpr std::size_t kBackupKeyBytes = 32;
constexpr std::size_t kBackupHeaderBytes = 8 + kBackupSaltBytes + kBackupNonceBytes;  // 48
constexpr std::size_t kMinimumBackupBytes = kBackupHeaderBytes + kBackupTagBytes;     // 64
constexpr std::size_t kMinimumPassphraseBytes = 12;
// How much is encrypted or decrypted per step. Not part of the format (a file does not show its
// chunks); a whole number of the cipher's 64-byte blocks, so the block counter runs on across them.
constexpr std::size_t kBackupChunkBytes = std::size_t{1} << 20;

using Bytes = std::vector<unsigned char>;

// Where a streamed seal or open takes its input: puts the next bytes at the start of `buffer` and
// returns how many, fewer than asked only when the input is used up (0 at its end). It is not
// called again after it returned 0. Its Failure passes through unchanged.
using ReadBytes = std::function<std::size_t(std::span<unsigned char> buffer)>;
// A streamed seal or open hands on its output, in order, through a WriteBytes (base/files.h):
// it takes all of the bytes or throws.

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

// Seals everything `read_plaintext` supplies and hands the complete file to `write_file`: the
// 48-byte header (magic, new salt, new nonce), the ciphertext chunk by chunk, the tag last.
// Fails with the passphrase rule's message before reading or writing anything, or with "Backup
// encryption failed" once the plaintext reaches 2^38 - 64 bytes (the cipher's block counter would
// run out); after a failure what `write_file` received is no backup and must be discarded.
void seal_backup_stream(const ReadBytes& read_plaintext, const WriteBytes& write_file,
                        std::string_view passphrase);

// Opens the file `read_file` supplies, handing the plaintext to `write_plaintext` as it is
// decrypted. Fails like open_backup, having read at least 64 bytes before it looks at the
// passphrase. The tag covers the whole file and is its last 16 bytes, so it can only be checked
// after the last chunk: everything `write_plaintext` received is unverified until this returns
// normally. On a throw the caller must discard all of it unread.
void open_backup_stream(const ReadBytes& read_file, const WriteBytes& write_plaintext,
                        std::string_view passphrase);

// The complete file for `plaintext`, held in memory: magic, new salt, new nonce, ciphertext, tag.
// Fails like seal_backup_stream.
Bytes seal_backup(std::span<const unsigned char> plaintext, std::string_view passphrase);

// The plaintext of a complete file held in memory. Fails with "Not an encrypted Korvel backup" for
// a file under 64 bytes or with another magic, then with the passphrase rule's message, then with
// "Incorrect passphrase or damaged backup" when the tag does not verify (a wrong passphrase and an
// altered file cannot be told apart); in every failure no plaintext is returned.
SecretBytes open_backup(std::span<const unsigned char> file, std::string_view passphrase);

// seal_backup_stream with the given salt and nonce instead of fresh ones, so that a recorded file
// can be reproduced. Never for real backups: a nonce used twice under one key gives content away.
void seal_backup_stream_for_testing(const ReadBytes& read_plaintext, const WriteBytes& write_file,
                                    std::string_view passphrase,
                                    std::span<const unsigned char, kBackupSaltBytes> salt,
                                    std::span<const unsigned char, kBackupNonceBytes> nonce);

}  // namespace korvel
