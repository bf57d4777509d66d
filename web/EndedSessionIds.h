#pragma once
// The ids of ended sessions that event requests have named: the page of an ended session is told
// once to load itself anew, and events naming the id again soon after are answered with nothing.
// Every operation takes constant time, however many ids are remembered: a flood of unknown ids
// costs each request the same. Thread-safe, with a lock of its own.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "web/Clock.h"

namespace web {

// How long an id is remembered after the last event request naming it, and how many at most.
inline constexpr std::chrono::milliseconds kEndedIdMemory{300000};
inline constexpr std::size_t kMaxEndedIds = 10000;

class EndedSessionIds {
 public:
  explicit EndedSessionIds(ClockFunction now);

  // An event request names `sid` (32 lower-case hex digits), which belongs to no live session.
  // True when an event named it less than kEndedIdMemory ago. Either way it is now the most
  // recently named id; past kMaxEndedIds the least recently named one is forgotten.
  bool Named(std::string_view sid);
  // Forgets the ids no event has named for kEndedIdMemory.
  void Expire();
  void Clear();

 private:
  // The id's 128 bits.
  struct Key {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const Key&) const = default;
  };
  // Keyed by a secret of this process, so that ids chosen to collide cannot be made to.
  struct KeyHash {
    std::uint64_t seed_high;
    std::uint64_t seed_low;
    std::size_t operator()(const Key& key) const;
  };
  struct Entry {
    Key key;
    TimePoint named;
  };
  using Order = std::list<Entry>;  // least recently named first

  static Key KeyOf(std::string_view sid);

  const ClockFunction now_;
  std::mutex mutex_;
  Order order_;
  std::unordered_map<Key, Order::iterator, KeyHash> index_;
};

}  // namespace web
