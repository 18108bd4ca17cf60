#include "backup/sealed_file.h"

#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace korvel {
namespace {

// Argon2 costs tens of milliseconds per call: the tests below keep the number of derivations small.

constexpr std::string_view kPassphrase = "correct horse battery staple";
constexpr const char* kNotABackup = "Not an encrypted Korvel backup";
constexpr const char* kDamaged = "Incorrect passphrase or damaged backup";
constexpr const char* kShortPassphrase = "Backup passphrase must have at least 12 characters";

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string hex(std::span<const unsigned char> bytes) {
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  return text;
}

Bytes from_hex(std::string_view text) {
  Bytes bytes(text.size() / 2);
  std::size_t length = 0;
  EXPECT_EQ(sodium_hex2bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                           nullptr),
            0);
  bytes.resize(length);
  return bytes;
}

Bytes plaintext_of(const SecretBytes& secret) {
  return Bytes(secret.data(), secret.data() + secret.size());
}

// The message `open_backup` fails with, or "" when it opens.
std::string open_failure(std::span<const unsigned char> file, std::string_view passphrase) {
  try {
    open_backup(file, passphrase);
    return "";
  } catch (const Failure& failure) {
    return failure.what();
  }
}

std::string seal_failure(std::span<const unsigned char> plaintext, std::string_view passphrase) {
  try {
    seal_backup(plaintext, passphrase);
    return "";
  } catch (const Failure& failure) {
    return failure.what();
  }
}

// The key the format prescribes, computed with libargon2 directly rather than through our code.
Bytes library_key(std::string_view passphrase, std::span<const unsigned char> salt) {
  Bytes key(32);
  EXPECT_EQ(argon2_hash(2, 19456, 1, passphrase.data(), passphrase.size(), salt.data(), salt.size(),
                        key.data(), key.size(), nullptr, 0, Argon2_id, ARGON2_VERSION_13),
            ARGON2_OK);
  return key;
}

// A file put together from the layout with libsodium and libargon2 alone.
Bytes library_seal(std::span<const unsigned char> salt, std::span<const unsigned char> nonce,
                   std::string_view passphrase, std::span<const unsigned char> plaintext) {
  const Bytes key = library_key(passphrase, salt);
  Bytes file = bytes_of("KORVEL01");
  file.insert(file.end(), salt.begin(), salt.end());
  file.insert(file.end(), nonce.begin(), nonce.end());
  file.resize(48 + plaintext.size() + 16);
  EXPECT_EQ(crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + 48, nullptr, plaintext.data(),
                                                       plaintext.size(), nullptr, 0, nullptr,
                                                       nonce.data(), key.data()),
            0);
  return file;
}

// Supplies `bytes` in pieces of at most `piece` bytes, as a file or a pipe may.
ReadBytes read_in_pieces(std::span<const unsigned char> bytes, std::size_t piece) {
  return [bytes, piece](std::span<unsigned char> buffer) mutable {
    const std::size_t n = std::min({buffer.size(), bytes.size(), piece});
    std::copy_n(bytes.begin(), n, buffer.begin());
    bytes = bytes.subspan(n);
    return n;
  };
}

WriteBytes append_to(Bytes& bytes) {
  return [&bytes](std::span<const unsigned char> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
  };
}

// A file recorded once from libsodium and libargon2 (ciphertext and tag after the 48-byte header),
// so that a change of parameters on both sides of a test still shows.
struct TestVector {
  Bytes salt = from_hex("000102030405060708090a0b0c0d0e0f");
  Bytes nonce = from_hex("404142434445464748494a4b4c4d4e4f5051525354555657");
  Bytes plaintext = bytes_of("Korvel backup test vector");
  std::string tail =
      "952daa85f8bbfe715f99b152479be5ffc68bb770753b3f75300944b57321aa26edd906aa15c457ed6e";
};

// The plaintext of a file opened with libsodium and libargon2 alone, or nullopt.
std::optional<Bytes> library_open(std::span<const unsigned char> file,
                                  std::string_view passphrase) {
  const Bytes key = library_key(passphrase, file.subspan(8, 16));
  Bytes plaintext(file.size() - 64);
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), nullptr, nullptr,
                                                 file.data() + 48, file.size() - 48, nullptr, 0,
                                                 file.data() + 24, key.data()) != 0) {
    return std::nullopt;
  }
  return plaintext;
}

class SealedFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(SealedFile, OpensAFileSealedIndependentlyWithTheStandardPrimitives) {
  const TestVector vector;
  const Bytes file = library_seal(vector.salt, vector.nonce, kPassphrase, vector.plaintext);
  ASSERT_EQ(hex(std::span(file).subspan(48)), vector.tail);
  EXPECT_EQ(plaintext_of(open_backup(file, kPassphrase)), vector.plaintext);
}

TEST_F(SealedFile, StreamedSealWritesTheRecordedFileByteForByte) {
  const TestVector vector;
  Bytes file;
  seal_backup_stream_for_testing(read_in_pieces(vector.plaintext, 7), append_to(file), kPassphrase,
                                 std::span<const unsigned char, 16>(vector.salt),
                                 std::span<const unsigned char, 24>(vector.nonce));
  EXPECT_EQ(hex(file),
            hex(bytes_of("KORVEL01")) + hex(vector.salt) + hex(vector.nonce) + vector.tail);
}

// Chunks never line up with the pieces read, and the last one ends anywhere in a block: the file
// is still the one the standard primitives seal in one call, and opens to the same image.
TEST_F(SealedFile, StreamsImagesOfSeveralChunksReadInPiecesOfAnySize) {
  struct Case {
    const char* name;
    std::size_t image_bytes;
  };
  const Case cases[] = {
      {"one whole chunk: the tag follows a full buffer", kBackupChunkBytes},
      {"one chunk and a byte", kBackupChunkBytes + 1},
      {"three chunks and a partial block", 3 * kBackupChunkBytes + 1007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image(c.image_bytes);
    randombytes_buf(image.data(), image.size());

    Bytes file;
    seal_backup_stream(read_in_pieces(image, 4093), append_to(file), kPassphrase);
    ASSERT_EQ(file.size(), image.size() + 64);
    // Not EXPECT_EQ: a failure would print megabytes.
    const Bytes sealed_by_library = library_seal(
        std::span(file).subspan(8, 16), std::span(file).subspan(24, 24), kPassphrase, image);
    EXPECT_TRUE(sealed_by_library == file);
    Bytes opened;
    open_backup_stream(read_in_pieces(file, 4093), append_to(opened), kPassphrase);
    EXPECT_TRUE(opened == image);
  }
}

TEST_F(SealedFile, WritesFilesTheStandardPrimitivesOpen) {
  const Bytes plaintext = bytes_of("SQLite format 3 and some pages");
  const Bytes file = seal_backup(plaintext, kPassphrase);

  ASSERT_EQ(file.size(), plaintext.size() + 64);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "KORVEL01");
  const std::optional<Bytes> opened = library_open(file, kPassphrase);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, plaintext);
}

TEST_F(SealedFile, DerivesTheKeyTheFormatPrescribes) {
  const Bytes salt = from_hex("000102030405060708090a0b0c0d0e0f");
  const SecretBytes key =
      derive_backup_key(kPassphrase, std::span<const unsigned char, 16>(salt.data(), 16));
  EXPECT_EQ(hex(key.view()), "818259b6310026a8e0dbac5d2e6927abcfdb07b32258fac4f61b18b80f929085");
}

TEST_F(SealedFile, RoundTripsEmptyAndLargerImages) {
  Bytes larger(100000);
  randombytes_buf(larger.data(), larger.size());
  for (const Bytes& plaintext : {Bytes{}, larger}) {
    SCOPED_TRACE(plaintext.size());
    const Bytes file = seal_backup(plaintext, kPassphrase);
    EXPECT_EQ(file.size(), plaintext.size() + 64);  // the empty image gives the 64-byte minimum
    EXPECT_EQ(plaintext_of(open_backup(file, kPassphrase)), plaintext);
  }
}

TEST_F(SealedFile, DrawsFreshSaltAndNonceForEveryFile) {
  const Bytes plaintext = bytes_of("the same image twice");
  const Bytes first = seal_backup(plaintext, kPassphrase);
  const Bytes second = seal_backup(plaintext, kPassphrase);
  const auto part = [](const Bytes& file, std::size_t offset, std::size_t length) {
    return Bytes(file.begin() + offset, file.begin() + offset + length);
  };
  EXPECT_EQ(part(first, 0, 8), part(second, 0, 8));
  EXPECT_NE(part(first, 8, 16), part(second, 8, 16));    // salt
  EXPECT_NE(part(first, 24, 24), part(second, 24, 24));  // nonce
  EXPECT_NE(part(first, 48, first.size() - 48), part(second, 48, second.size() - 48));
}

TEST_F(SealedFile, RefusesEverySingleByteChangeOfSaltNonceCiphertextOrTag) {
  const Bytes file = seal_backup(bytes_of("x"), kPassphrase);
  ASSERT_EQ(file.size(), 65u);
  for (std::size_t offset = 8; offset < file.size(); ++offset) {
    SCOPED_TRACE(offset);
    Bytes altered = file;
    altered[offset] ^= 0x01;
    EXPECT_EQ(open_failure(altered, kPassphrase), kDamaged);
  }
}

TEST_F(SealedFile, RefusesWhatIsNotAKorvelContainerBeforeLookingAtThePassphrase) {
  const Bytes file = seal_backup(Bytes{}, kPassphrase);
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases = {
      {"63 bytes", Bytes(file.begin(), file.end() - 1)},
      {"empty", Bytes{}},
      {"format version 02", file},
  };
  cases.back().file[7] = '2';
  for (std::size_t offset = 0; offset < 8; ++offset) {
    Case altered{"magic byte changed", file};
    altered.file[offset] ^= 0x20;
    cases.push_back(altered);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_failure(c.file, kPassphrase), kNotABackup);
    EXPECT_EQ(open_failure(c.file, "short"), kNotABackup);
  }
}

TEST_F(SealedFile, AppliesThePassphraseRuleToUtf8BytesBeforeDerivingAKey) {
  struct Case {
    const char* passphrase;
    bool accepted;
  };
  const Case cases[] = {
      {"", false},
      {"abcdefghijk", false},                          // 11 ASCII bytes
      {"abcdefghijkl", true},                          // 12
      {"\u00e9\u00e9\u00e9\u00e9\u00e9a", false},      // five two-byte characters and one byte: 11
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true},  // six two-byte characters: 12 bytes
  };
  const Bytes plaintext = bytes_of("image");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passphrase);
    if (c.accepted) {
      const Bytes file = seal_backup(plaintext, c.passphrase);
      EXPECT_EQ(plaintext_of(open_backup(file, c.passphrase)), plaintext);
    } else {
      EXPECT_EQ(seal_failure(plaintext, c.passphrase), kShortPassphrase);
    }
  }
  // Opening checks the rule before the tag: a valid file reports the rule, not damage.
  const Bytes file = seal_backup(plaintext, kPassphrase);
  EXPECT_EQ(open_failure(file, "abcdefghijk"), kShortPassphrase);
}

TEST_F(SealedFile, UsesThePassphraseByteForByte) {
  const Bytes file = seal_backup(bytes_of("image"), "passphrase-12 ");
  EXPECT_EQ(open_failure(file, "passphrase-12"), kDamaged);
  EXPECT_EQ(open_failure(file, "Passphrase-12 "), kDamaged);
  EXPECT_EQ(open_failure(file, "passphrase-12 "), "");
}

}  // namespace
}  // namespace korvel
