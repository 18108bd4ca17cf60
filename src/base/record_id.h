// Row keys and session tokens: random version-4 UUIDs, 36 lower-case characters.
#pragma once

#include <string>

namespace korvel {

using RecordId = std::string;

// A fresh id from the operating system's cryptographic random source.
RecordId new_record_id();

// `count` bytes in base64url without padding.
std::string base64url(const unsigned char* bytes, std::size_t count);

// `byte_count` random bytes in base64url without padding (keys, PKCE verifiers).
std::string random_base64url(std::size_t byte_count);

}  // namespace korvel
