// Browser-side timers: their rules (see TUnimTimer), and the starts and stops they owe the
// browser.
#include <stdexcept>
#include <string>
#include <utility>

#include "rtl/Settings.h"
#include "web/Framework.h"
#include "web/Render.h"

namespace web {

namespace {

using rtl::Expected;
using rtl::PropertyValue;
using rtl::ReadBool;
using rtl::ReadInt;
using rtl::ReadString;
using rtl::Setting;

}  // namespace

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
  return Setting(*this, name,
                 [&] {
                   if (name == "Interval") {
                     const int ms = ReadInt(value);
                     if (ms <= 0) Expected("a positive interval", value);
                     SetInterval(ms);
                   } else if (name == "Enabled") {
                     SetEnabled(ReadBool(value));
                   } else if (name == "RunOnce") {
                     RunOnce = ReadBool(value);
                   } else if (name == "ClientEvent") {
                     ClientEvent = ReadString(value);
                   } else {
                     return false;
                   }
                   return true;
                 }) ||
         rtl::TComponent::SetProperty(name, value);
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
