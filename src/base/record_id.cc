/*
 * Draws bytes from libsodium's random source, starting libsodium before every draw, and shapes
 * them into version-4 UUID text or unpadded base64url.
 */
#include "base/record_id.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <vector>

#include "base/sodium.h"

namespace korvel {
namespace {

void fill_random(unsigned char* bytes, std::size_t count) {
  ensure_sodium();
  randombytes_buf(bytes, count);
}

}  // namespace

RecordId new_record_id() {
  std::array<unsigned char, 16> bytes;
  fill_random(bytes.data(), bytes.size());
  // The mask keeps the low nibble random and forces the high nibble to 4; byte 8 keeps its low six
  // bits under the variant bits 10.
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // RFC 4122 variant
  // 36 characters plus the NUL that snprintf writes.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return RecordId(text, 36);
}

std::string base64url(const unsigned char* bytes, std::size_t count) {
  std::string text(sodium_base64_encoded_len(count, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                   '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, count,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length counts a terminating NUL, which this cuts off.
  text.resize(text.find('\0'));
  return text;
}

std::string random_base64url(std::size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  fill_random(bytes.data(), bytes.size());
  std::string text = base64url(bytes.data(), bytes.size());
  // Only the encoded text leaves; the raw random bytes are wiped first.
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

}  // namespace korvel
