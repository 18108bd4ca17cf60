/*
 * A strict UTF-8 decoder, decode_at, underlies trimming, validation and replacement, and
 * decode_before lets trimming walk backwards by retrying decode_at from up to four starting
 * points. The remaining functions wrap libsodium for base64 and SHA-256 and ask the kernel for
 * huge pages under a reserved string.
 */
#include "base/text.h"

#include <sodium.h>
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <optional>

namespace korvel {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes consumed
};

// Decodes one well-formed UTF-8 sequence at `pos`; nullopt when the bytes there are not one.
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length;
  char32_t code_point;
  char32_t minimum;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, code_point = lead & 0x1f, minimum = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, code_point = lead & 0x0f, minimum = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is invalid, which also keeps byte(i) inside the
  // view.
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (byte(i) & 0x3f);
  }
  // Overlong forms, values past U+10FFFF and UTF-16 surrogates are refused; the bytes C0 AF, for
  // instance, build 0x2F, below the 0x80 minimum.
  if (code_point < minimum || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff)) {
    return std::nullopt;
  }
  return Decoded{code_point, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Start of the last well-formed sequence ending at `end`, or nullopt.
std::optional<Decoded> decode_before(std::string_view text, std::size_t end) {
  // Shortest first, and only a decode whose length reaches exactly `end` counts, so a continuation
  // byte just before `end` is passed over until the lead byte of its sequence is tried.
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const auto decoded = decode_at(text, end - length);
    if (decoded && decoded->length == length) return decoded;
  }
  return std::nullopt;
}

}  // namespace

std::string trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_at(text, begin);
    // Trimming stops at the first invalid sequence from either side, so stray bytes at an edge,
    // and any white space beyond them, stay in the result.
    if (!decoded || !is_white_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const auto decoded = decode_before(text, end);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    end -= decoded->length;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const auto decoded = decode_at(text, pos)) {
      out.append(text.substr(pos, decoded->length));
      pos += decoded->length;
    } else {
      out.append("\xef\xbf\xbd");
      // Each rejected byte gets its own U+FFFD, so a three-byte sequence cut off after two bytes
      // becomes two replacement characters.
      ++pos;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else if (const auto decoded = decode_at(text, pos)) {
      pos += decoded->length;
    } else {
      return false;
    }
  }
  return true;
}

void reserve_text(std::string& text, std::size_t capacity) {
  text.reserve(capacity);
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  // Only whole 2 MiB pages inside the buffer are advised, start rounded up and end rounded down:
  // with the data 1 MiB past a boundary and capacity 3 MiB one page is advised, and with less than
  // 2 MiB of aligned room no call is made.
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + text.capacity()) & ~(kHugePage - 1);
  // Advice only: where huge pages are switched off, the text keeps ordinary pages.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::string base64_encode(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Each 4 characters give at most 3 bytes, and the extra 3 cover a length that is not a multiple
  // of 4; 8 characters get a 9-byte buffer for at most 6 bytes.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  // Two digits per byte plus the NUL that sodium_bin2hex writes.
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();  // the terminating NUL
  return hex;
}

}  // namespace korvel
