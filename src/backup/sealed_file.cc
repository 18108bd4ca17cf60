#include "backup/sealed_file.h"

#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "base/failure.h"
#include "base/sodium.h"

namespace korvel {
namespace {

// Fixed by the format: a file written with other values would not open anywhere else.
constexpr uint32_t kArgonTimeCost = 2;
constexpr uint32_t kArgonMemoryKib = 19456;
constexpr uint32_t kArgonParallelism = 1;
static_assert(ARGON2_VERSION_NUMBER == ARGON2_VERSION_13,
              "argon2id_hash_raw must derive with Argon2 version 19");

constexpr std::size_t kSaltOffset = kBackupMagic.size();
constexpr std::size_t kNonceOffset = kSaltOffset + kBackupSaltBytes;
constexpr std::size_t kBlockBytes = 64;  // one ChaCha20 block

constexpr const char* kNotABackup = "Not an encrypted Korvel backup";
constexpr const char* kDamaged = "Incorrect passphrase or damaged backup";
constexpr const char* kEncryptionFailed = "Backup encryption failed";

static_assert(kBackupKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kBackupNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kBackupTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kBackupHeaderBytes == kNonceOffset + kBackupNonceBytes);
static_assert(kBackupChunkBytes % kBlockBytes == 0 && kBackupChunkBytes > kBackupTagBytes);

using Header = std::array<unsigned char, kBackupHeaderBytes>;
using Tag = std::array<unsigned char, kBackupTagBytes>;

// XChaCha20-Poly1305 (IETF, no associated data) a chunk at a time, giving the bytes libsodium's
// one-call crypto_aead_xchacha20poly1305_ietf functions give for the whole message:
//   subkey         = HChaCha20(key, nonce[0..16))
//   IETF nonce     = 4 zero bytes || nonce[16..24)
//   Poly1305 key   = the first 32 bytes of ChaCha20(subkey, IETF nonce) block 0
//   ciphertext     = plaintext XOR the ChaCha20 stream from block 1 on
//   tag            = Poly1305(ciphertext || zeros to a multiple of 16 || le64(0) || le64(length))
// Invariant: every chunk but the last is a whole number of 64-byte blocks, so each chunk's block
// counter starts where the previous chunk's stream ended.
class ChunkCipher {
 public:
  ChunkCipher(const SecretBytes& key, std::span<const unsigned char, kBackupNonceBytes> nonce) {
    crypto_core_hchacha20(subkey_.data(), nonce.data(), key.data(), nullptr);
    std::copy(nonce.begin() + crypto_core_hchacha20_INPUTBYTES, nonce.end(),
              ietf_nonce_.begin() + 4);
    std::array<unsigned char, kBlockBytes> block0{};
    crypto_stream_chacha20_ietf(block0.data(), block0.size(), ietf_nonce_.data(), subkey_.data());
    crypto_onetimeauth_poly1305_init(&mac_, block0.data());
    sodium_memzero(block0.data(), block0.size());
  }
  ~ChunkCipher() {
    sodium_memzero(subkey_.data(), subkey_.size());
    sodium_memzero(&mac_, sizeof mac_);
  }
  ChunkCipher(const ChunkCipher&) = delete;
  ChunkCipher& operator=(const ChunkCipher&) = delete;

  // Whether `length` more bytes stay below 2^38 - 64 in all. RFC 8439 ChaCha20 has a 32-bit block
  // counter and block 0 keys Poly1305, so 2^32 - 1 blocks can be encrypted; libsodium would go
  // further, other implementations would not, and past it libsodium aborts the process.
  bool has_room_for(std::size_t length) const {
    return length <= kMaxMessageBytes - message_bytes_;
  }

  // Encrypts `chunk` in place, then authenticates the ciphertext.
  void encrypt(std::span<unsigned char> chunk) {
    apply_stream(chunk);
    crypto_onetimeauth_poly1305_update(&mac_, chunk.data(), chunk.size());
  }

  // Authenticates `chunk` as it is, then decrypts it in place.
  void decrypt(std::span<unsigned char> chunk) {
    crypto_onetimeauth_poly1305_update(&mac_, chunk.data(), chunk.size());
    apply_stream(chunk);
  }

  // The tag over everything encrypted or decrypted so far. Call once, after the last chunk.
  Tag tag() {
    static constexpr std::array<unsigned char, 16> kZeros{};
    crypto_onetimeauth_poly1305_update(&mac_, kZeros.data(), (16 - message_bytes_ % 16) % 16);
    std::array<unsigned char, 16> lengths{};  // le64(associated data length = 0), le64(length)
    for (std::size_t i = 0; i < 8; ++i) {
      lengths[8 + i] = static_cast<unsigned char>(message_bytes_ >> (8 * i));
    }
    crypto_onetimeauth_poly1305_update(&mac_, lengths.data(), lengths.size());
    Tag tag{};
    crypto_onetimeauth_poly1305_final(&mac_, tag.data());
    return tag;
  }

 private:
  static constexpr uint64_t kMaxMessageBytes = 274877906880ULL - 1;  // 2^38 - 64 is too long

  void apply_stream(std::span<unsigned char> chunk) {
    assert(message_bytes_ % kBlockBytes == 0);  // the previous chunk ended on a block boundary
    assert(has_room_for(chunk.size()));
    if (chunk.empty()) return;
    const auto counter = static_cast<uint32_t>(1 + message_bytes_ / kBlockBytes);
    // In place: libsodium's ChaCha20 reads each block of input before it writes that block.
    crypto_stream_chacha20_ietf_xor_ic(chunk.data(), chunk.data(), chunk.size(), ietf_nonce_.data(),
                                       counter, subkey_.data());
    message_bytes_ += chunk.size();
  }

  std::array<unsigned char, crypto_core_hchacha20_OUTPUTBYTES> subkey_{};
  std::array<unsigned char, crypto_stream_chacha20_ietf_NONCEBYTES> ietf_nonce_{};
  crypto_onetimeauth_poly1305_state mac_{};
  uint64_t message_bytes_ = 0;  // encrypted or decrypted so far
};

// Fills `buffer` from `read` as far as the input goes; fewer bytes than its size only at the end.
std::size_t read_up_to(const ReadBytes& read, std::span<unsigned char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t n = read(buffer.subspan(filled));
    if (n == 0) break;
    filled += n;
  }
  return filled;
}

void seal_stream(const ReadBytes& read_plaintext, const WriteBytes& write_file,
                 std::string_view passphrase, std::span<const unsigned char, kBackupSaltBytes> salt,
                 std::span<const unsigned char, kBackupNonceBytes> nonce) {
  const SecretBytes key = derive_backup_key(passphrase, salt);
  Header header{};
  std::copy(kBackupMagic.begin(), kBackupMagic.end(), header.begin());
  std::copy(salt.begin(), salt.end(), header.begin() + kSaltOffset);
  std::copy(nonce.begin(), nonce.end(), header.begin() + kNonceOffset);
  write_file(header);

  ChunkCipher cipher(key, nonce);
  SecretBytes chunk(kBackupChunkBytes);  // plaintext until it is encrypted in place
  std::size_t length = 0;
  do {
    length = read_up_to(read_plaintext, std::span(chunk.data(), chunk.size()));
    if (!cipher.has_room_for(length)) throw Failure(kEncryptionFailed);
    const std::span<unsigned char> part(chunk.data(), length);
    cipher.encrypt(part);
    if (!part.empty()) write_file(part);
  } while (length == chunk.size());
  write_file(cipher.tag());
}

// Appends what it is given to `bytes`.
WriteBytes append_to(Bytes& bytes) {
  return [&bytes](std::span<const unsigned char> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
  };
}

// Supplies `bytes` from the first to the last.
ReadBytes read_from(std::span<const unsigned char> bytes) {
  return [bytes](std::span<unsigned char> buffer) mutable {
    const std::size_t n = std::min(buffer.size(), bytes.size());
    std::copy_n(bytes.begin(), n, buffer.begin());
    bytes = bytes.subspan(n);
    return n;
  };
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

void seal_backup_stream(const ReadBytes& read_plaintext, const WriteBytes& write_file,
                        std::string_view passphrase) {
  check_backup_passphrase(passphrase);
  ensure_sodium();
  std::array<unsigned char, kBackupSaltBytes> salt{};
  std::array<unsigned char, kBackupNonceBytes> nonce{};
  randombytes_buf(salt.data(), salt.size());
  randombytes_buf(nonce.data(), nonce.size());
  seal_stream(read_plaintext, write_file, passphrase, salt, nonce);
}

void open_backup_stream(const ReadBytes& read_file, const WriteBytes& write_plaintext,
                        std::string_view passphrase) {
  Header header{};
  if (read_up_to(read_file, header) < header.size() ||
      !std::equal(kBackupMagic.begin(), kBackupMagic.end(), header.begin())) {
    throw Failure(kNotABackup);
  }
  // The tag is the file's last 16 bytes, which only the end of the input tells: the buffer holds
  // a chunk and the 16 bytes after it, and a chunk is decrypted only once those have been read.
  SecretBytes buffer(kBackupChunkBytes + kBackupTagBytes);
  const std::span<unsigned char> whole(buffer.data(), buffer.size());
  std::size_t held = read_up_to(read_file, whole);
  if (held < kBackupTagBytes) throw Failure(kNotABackup);  // the file is under 64 bytes
  check_backup_passphrase(passphrase);
  ensure_sodium();
  const SecretBytes key =
      derive_backup_key(passphrase, std::span(header).subspan<kSaltOffset, kBackupSaltBytes>());
  ChunkCipher cipher(key, std::span(header).subspan<kNonceOffset, kBackupNonceBytes>());

  const auto decrypt = [&](std::span<unsigned char> part) {
    // No file this long was ever sealed, and the cipher could not go on.
    if (!cipher.has_room_for(part.size())) throw Failure(kDamaged);
    cipher.decrypt(part);
    if (!part.empty()) write_plaintext(part);
  };
  while (held == whole.size()) {
    decrypt(whole.first(kBackupChunkBytes));
    std::copy(whole.begin() + kBackupChunkBytes, whole.end(), whole.begin());
    held = kBackupTagBytes + read_up_to(read_file, whole.subspan(kBackupTagBytes));
  }
  decrypt(whole.first(held - kBackupTagBytes));
  const Tag tag = cipher.tag();
  if (crypto_verify_16(tag.data(), whole.data() + held - kBackupTagBytes) != 0) {
    throw Failure(kDamaged);
  }
}

Bytes seal_backup(std::span<const unsigned char> plaintext, std::string_view passphrase) {
  Bytes file;
  file.reserve(kMinimumBackupBytes + plaintext.size());
  seal_backup_stream(read_from(plaintext), append_to(file), passphrase);
  return file;
}

SecretBytes open_backup(std::span<const unsigned char> file, std::string_view passphrase) {
  SecretBytes plaintext(file.size() - std::min(file.size(), kMinimumBackupBytes));
  std::size_t filled = 0;
  open_backup_stream(
      read_from(file),
      [&](std::span<const unsigned char> bytes) {
        std::copy(bytes.begin(), bytes.end(), plaintext.data() + filled);
        filled += bytes.size();
      },
      passphrase);
  return plaintext;
}

void seal_backup_stream_for_testing(const ReadBytes& read_plaintext, const WriteBytes& write_file,
                                    std::string_view passphrase,
                                    std::span<const unsigned char, kBackupSaltBytes> salt,
                                    std::span<const unsigned char, kBackupNonceBytes> nonce) {
  check_backup_passphrase(passphrase);
  ensure_sodium();
  seal_stream(read_plaintext, write_file, passphrase, salt, nonce);
}

}  // namespace korvel
