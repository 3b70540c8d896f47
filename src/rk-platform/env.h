#pragma once
// Environment switches. Each switch reads its variable once, on first use, under a once-only
// guard (concurrent first users wait for the one that reads) and never changes afterwards.
//
//   namespace { rk::platform::EnvSwitch perf_switch("RK_PERF"); }
//   if (perf_switch.is_set()) ...

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace rk::platform {

// The variable's current value, read now; nullopt when unset.
std::optional<std::string> env_value(const char* name);

class EnvSwitch {
 public:
  explicit EnvSwitch(const char* name) : name_(name) {}
  EnvSwitch(const EnvSwitch&) = delete;
  EnvSwitch& operator=(const EnvSwitch&) = delete;

  const char* name() const { return name_; }
  // The value as read on first use.
  const std::optional<std::string>& value() const;
  // Set to anything, the empty text included.
  bool is_set() const { return value().has_value(); }
  // Set to exactly this text.
  bool equals(std::string_view text) const { return value() && *value() == text; }

 private:
  const char* name_;
  mutable std::once_flag once_;
  mutable std::optional<std::string> value_;  // written once under once_
};

}  // namespace rk::platform
