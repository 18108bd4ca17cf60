// libsodium's start-up, shared by every user of its random bytes, hashes, ciphers and signatures.
#pragma once

namespace korvel {

// Starts libsodium unless it already runs (cheap after the first call; thread-safe). Call it before
// any other libsodium function. Failure("libsodium could not be initialised") when it cannot start
// (no entropy source): an expected failure of this request, not a bug that leaves the state in
// doubt.
void ensure_sodium();

}  // namespace korvel
