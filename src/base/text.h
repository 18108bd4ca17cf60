// Text helpers shared by the payload readers and the row reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// `text` without leading and trailing Unicode white space (the White_Space property).
std::string trim_unicode(std::string_view text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);
// Whether replace_invalid_utf8 would give `text` back unchanged.
bool is_valid_utf8(std::string_view text);

// Makes room for `capacity` bytes in `text`, asking the system to back it with huge pages: the tens
// of megabytes of a whole list then cost a few dozen page faults instead of one per 4 KiB page.
void reserve_text(std::string& text, std::size_t capacity);

// `bytes` in standard, padded base64 (alphabet A-Z a-z 0-9 + /), as files travel in payloads.
std::string base64_encode(std::string_view bytes);
// The bytes of standard, padded base64 text; nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text);

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace korvel
