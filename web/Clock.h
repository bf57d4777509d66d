#pragma once
// The framework's clock: the steady clock, or one a test moves by hand.
#include <chrono>
#include <functional>

namespace web {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using ClockFunction = std::function<TimePoint()>;

}  // namespace web
