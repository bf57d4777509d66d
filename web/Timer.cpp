// Browser-side timers: their rules (see TUnimTimer), and the starts and stops they owe the
// browser.
#include <stdexcept>
#include <string>
#include <utility>

#include "rtl/Settings.h"
#include "web/Framework.h"
#include "web/Internal.h"
#include "web/Render.h"

namespace web {

void TUnimTimer::SetInterval(int ms) {
  if (ms <= 0) throw std::runtime_error("Timer interval must be positive: " + std::to_string(ms));
  if (ms == interval_) return;
  interval_ = ms;
  // A running timer takes a new interval only by starting again.
  if (enabled_) restart_ = true;
}

void TUnimTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  restart_ = enabled;
}

bool TUnimTimer::Tick() {
  if (!enabled_) {
    resend_stop_ = true;
    return false;
  }
  if (RunOnce) enabled_ = browser_enabled_ = false;
  return true;
}

bool TUnimTimer::SetProperty(std::string_view name, const PropertyValue& value) {
  const auto read_interval = [this](const PropertyValue& interval) {
    const int ms = ReadInt(interval);
    if (ms <= 0) Expected("a positive interval", interval);
    SetInterval(ms);
  };
  const auto apply = [&] {
    return ReadNamed(name, value,
                     {{"Interval", read_interval},
                      {"Enabled", [this](const PropertyValue& on) { SetEnabled(ReadBool(on)); }},
                      {"RunOnce", Into(RunOnce, ReadBool)},
                      {"ClientEvent", Into(ClientEvent, ReadString)}});
  };
  return Setting(*this, name, apply) || rtl::TComponent::SetProperty(name, value);
}

bool TUnimTimer::SetEvent(std::string_view event, rtl::TNotifyEvent handler) {
  if (event != "OnTimer") return rtl::TComponent::SetEvent(event, std::move(handler));
  OnTimer = std::move(handler);
  return true;
}

void TUnimTimer::Render(Renderer& out) {
  // Setting the value a timer already has owes nothing (restart_ stays false), so a running
  // interval is kept; a tick that came while off owes its stop again.
  if (enabled_ && (out.Whole() || restart_))
    out.Operations().TimerStart(Name(), interval_, RunOnce, ClientEvent);
  else if (!enabled_ && !out.Whole() && (browser_enabled_ || resend_stop_))
    out.Operations().TimerStop(Name());
  browser_enabled_ = enabled_;
  restart_ = resend_stop_ = false;
}

}  // namespace web
