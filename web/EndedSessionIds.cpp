#include "web/EndedSessionIds.h"

#include <charconv>
#include <iterator>
#include <random>
#include <utility>

namespace web {

namespace {

// The finaliser of splitmix64: every bit of the input reaches every bit of the output.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t RandomSeed() {
  std::random_device random;
  return (static_cast<std::uint64_t>(random()) << 32) ^ random();
}

}  // namespace

std::size_t EndedSessionIds::KeyHash::operator()(const Key& key) const {
  return static_cast<std::size_t>(Mix(key.high ^ seed_high ^ Mix(key.low ^ seed_low)));
}

EndedSessionIds::EndedSessionIds(ClockFunction now)
    : now_(std::move(now)), index_(kMaxEndedIds + 1, KeyHash{RandomSeed(), RandomSeed()}) {}

EndedSessionIds::Key EndedSessionIds::KeyOf(std::string_view sid) {
  Key key;
  std::from_chars(sid.data(), sid.data() + 16, key.high, 16);
  std::from_chars(sid.data() + 16, sid.data() + 32, key.low, 16);
  return key;
}

bool EndedSessionIds::Named(std::string_view sid) {
  const Key key = KeyOf(sid);
  std::lock_guard lock(mutex_);
  // Read under the lock: the order of the list is the order of these times.
  const TimePoint now = now_();
  if (auto it = index_.find(key); it != index_.end()) {
    const bool recent = now - it->second->named < kEndedIdMemory;
    it->second->named = now;
    order_.splice(order_.end(), order_, it->second);
    return recent;
  }
  if (order_.size() >= kMaxEndedIds) {
    // The least recently named id makes room; its node is used again.
    index_.erase(order_.front().key);
    order_.front() = {key, now};
    order_.splice(order_.end(), order_, order_.begin());
  } else {
    order_.push_back({key, now});
  }
  index_.emplace(key, std::prev(order_.end()));
  return false;
}

void EndedSessionIds::Expire() {
  std::lock_guard lock(mutex_);
  const TimePoint now = now_();
  while (!order_.empty() && now - order_.front().named >= kEndedIdMemory) {
    index_.erase(order_.front().key);
    order_.pop_front();
  }
}

void EndedSessionIds::Clear() {
  std::lock_guard lock(mutex_);
  index_.clear();
  order_.clear();
}

}  // namespace web
