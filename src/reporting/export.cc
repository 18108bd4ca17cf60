/*
 * Writes a client-made export to disk: export_file refuses desk clients and hands over to
 * save_export, which checks the path's final extension, strictly decodes the payload's base64
 * text, caps the decoded size and creates the file. decode_base64 checks every symbol, the padding
 * and the unused bits before it produces any byte.
 */
#include "reporting/export.h"

#include <array>
#include <cstdint>

#include "base/failure.h"
#include "base/files.h"
#include "base/payload.h"
#include "sharing/sharing.h"

namespace korvel {
namespace {

// Marks bytes outside the alphabet; real values are 0 to 63, so -1 can't collide with one.
constexpr int kNotBase64 = -1;

constexpr std::array<int, 256> make_base64_values() {
  std::array<int, 256> values{};
  values.fill(kNotBase64);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return values;
}

constexpr std::array<int, 256> kBase64Values = make_base64_values();

}  // namespace

std::string final_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name like ".csv" has no extension; "a." gives an empty one, which save_export refuses.
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

std::string decode_base64(std::string_view text) {
  std::size_t symbols = 0;
  while (symbols < text.size() && text[symbols] != '=') {
    const unsigned char byte = static_cast<unsigned char>(text[symbols]);
    if (kBase64Values[byte] == kNotBase64) {
      throw Failure("Invalid byte " + std::to_string(byte) + ", offset " + std::to_string(symbols) +
                    ".");
    }
    ++symbols;
  }
  // Once a '=' appears only '=' may follow, so "QQ=A" fails here.
  for (std::size_t i = symbols; i < text.size(); ++i) {
    if (text[i] != '=') throw Failure("Invalid padding");
  }
  const std::size_t remainder = symbols % 4;
  if (remainder == 1) throw Failure("Encoded text cannot have a 6-bit remainder.");
  const std::size_t padding = text.size() - symbols;
  // With 6 symbols the remainder is 2 and exactly two '=' must follow; a multiple of 4 takes none.
  if (padding != (4 - remainder) % 4) throw Failure("Invalid padding");
  if (remainder != 0) {
    // The last symbol of a short group carries bits beyond the final byte; they must be zero,
    // or two different texts would decode to the same bytes.
    const std::size_t last = symbols - 1;
    // Two symbols give 12 bits for one byte, leaving 4 spare; three give 18 bits for two bytes,
    // leaving 2.
    const int unused_mask = remainder == 2 ? 0x0f : 0x03;
    const unsigned char byte = static_cast<unsigned char>(text[last]);
    if ((kBase64Values[byte] & unused_mask) != 0) {
      throw Failure("Invalid last symbol " + std::to_string(byte) + ", offset " +
                    std::to_string(last) + ".");
    }
  }

  std::string bytes;
  bytes.reserve(symbols / 4 * 3 + 2);
  uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    buffer =
        (buffer << 6) | static_cast<uint32_t>(kBase64Values[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // The 8 oldest pending bits form the byte: after two symbols 12 bits wait, one byte leaves
      // and 4 remain.
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return bytes;
}

json export_file(Context& ctx, const json& payload) {
  if (is_desk_client(ctx.client)) throw Failure("A desk saves its files on its own computer");
  return save_export(payload);
}

json save_export(const json& payload) {
  const std::string path = required_text(payload, "path");
  const std::string extension = final_extension(path);
  // The comparison is case-sensitive, so "report.PDF" is refused.
  if (extension != "pdf" && extension != "csv" && extension != "json") {
    throw Failure("Export must be PDF, CSV or JSON");
  }
  const auto encoded = payload.find("base64");
  if (encoded == payload.end() || !encoded->is_string()) {
    throw Failure("Export bytes are required");
  }
  const std::string bytes = decode_base64(encoded->get_ref<const std::string&>());
  // The limit applies to the decoded bytes, after the whole text has been decoded.
  if (bytes.size() > kMaxExportBytes) throw Failure("Export too large");
  write_new_file(path, 0666, [&](const WriteBytes& write) {
    write({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
  });
  return {{"ok", true}};
}

}  // namespace korvel
