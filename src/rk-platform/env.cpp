/*
 * Copies environment variables out of the C library's storage, which later changes may overwrite;
 * a switch keeps its first reading.
 */
#include "env.h"

#include <cstdlib>

namespace rk::platform {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

const std::optional<std::string>& EnvSwitch::value() const {
  std::call_once(once_, [this] { value_ = env_value(name_); });
  return value_;
}

}  // namespace rk::platform
