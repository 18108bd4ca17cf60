/*
 * Keeps a numbered, in-memory log of committed writes, capped at kKeptChanges, and serves it to
 * polling readers. publish appends under the mutex and wakes every waiter. since copies the
 * changes after a reader's number, or tells the reader to reset. wait_after blocks a long poll
 * until the number moves or close is called. The epoch is random for each instance, so numbers a
 * reader carries over from another instance only make sense alongside the epoch returned with
 * them.
 */
#include "sharing/change_feed.h"

#include <sodium.h>

#include "base/record_id.h"
#include "base/sodium.h"

namespace korvel {

std::string session_mark(std::string_view token) {
  // An empty token gives an empty mark, and since never calls a change "mine" for an empty
  // session.
  if (token.empty()) return "";
  ensure_sodium();
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return base64url(hash, sizeof hash);
}

ChangeFeed::ChangeFeed() : epoch_(random_base64url(12)) {}

void ChangeFeed::publish(std::string action, std::vector<std::string> ids, std::string session) {
  {
    std::lock_guard lock(mutex_);
    changes_.push_back({++sequence_, std::move(action), std::move(ids), std::move(session)});
    if (changes_.size() > kKeptChanges) changes_.pop_front();
  }
  published_.notify_all();
}

json ChangeFeed::since(std::optional<uint64_t> after, std::string_view session) const {
  std::lock_guard lock(mutex_);
  json changes = json::array();
  // Behind what is kept, or ahead of this epoch's numbers: the reader missed something.
  const uint64_t oldest_known = changes_.empty() ? sequence_ : changes_.front().sequence - 1;
  const bool reset = after && (*after > sequence_ || *after < oldest_known);
  if (after && !reset) {
    for (const Change& change : changes_) {
      if (change.sequence <= *after) continue;
      changes.push_back({{"sequence", change.sequence},
                         {"action", change.action},
                         {"ids", change.ids},
                         {"mine", !session.empty() && change.session == session}});
    }
  }
  return {{"epoch", epoch_},
          {"sequence", sequence_},
          {"reset", reset},
          {"connected", true},
          {"changes", std::move(changes)}};
}

void ChangeFeed::wait_after(uint64_t after, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate tests != rather than >, so a reader whose number is ahead of this feed, as from
  // another epoch, wakes at once.
  published_.wait_for(lock, limit, [&] { return closed_ || sequence_ != after; });
}

uint64_t ChangeFeed::sequence() const {
  std::lock_guard lock(mutex_);
  return sequence_;
}

void ChangeFeed::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  published_.notify_all();
}

}  // namespace korvel
