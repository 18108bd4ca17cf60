// Password hashing for local accounts: Argon2 in the PHC string format, as stored in
// users.password_hash and in the remembered sign-in.
#pragma once

#include <string>
#include <string_view>

namespace korvel {

constexpr const char* kPasswordLength = "Password must have 12–256 characters";

// A new "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" string for `password`, with a fresh
// 16-byte random salt and a 32-byte hash. Failure(kPasswordLength) unless the password has 12 to
// 256 bytes in UTF-8.
std::string hash_password(std::string_view password);

// True when `password` matches `stored`, recomputed with the variant (argon2i, argon2d or
// argon2id), version, memory, iterations, parallelism and salt that `stored` names. A string that
// cannot be parsed is a mismatch, never an error. No length rule applies here.
bool verify_password(std::string_view password, const std::string& stored);

}  // namespace korvel
