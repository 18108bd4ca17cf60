/*
 * Maps a negative sodium_init result to Failure; 1 means already running.
 */
#include "base/sodium.h"

#include <sodium.h>

#include "base/failure.h"

namespace korvel {

void ensure_sodium() {
  if (sodium_init() < 0) throw Failure("libsodium could not be initialised");
}

}  // namespace korvel
