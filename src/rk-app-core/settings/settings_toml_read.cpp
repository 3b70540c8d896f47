// Reads settings.toml strictly: one value that does not fit its field discards the document.
#include <cmath>
#include <limits>
#include <new>

#include "preference_toml.h"
#include "rk-platform/utf8_text.h"
#include "settings_fields.h"
#include "settings_toml.h"

namespace rk::app {

namespace {

// The nearest 32-bit float, with infinity beyond the largest one (the conversion itself would be
// undefined there). NaN and infinities pass through; sanitising replaces them later.
float narrow(double value) {
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

std::optional<double> number(const toml::node& node) {
  if (const auto* f = node.as_floating_point()) return f->get();
  if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
  return std::nullopt;
}

template <typename I>
std::optional<I> integer(const toml::node& node) {
  const auto* i = node.as_integer();
  if (!i) return std::nullopt;
  const std::int64_t value = i->get();
  if (value < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
      value > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
    return std::nullopt;
  }
  return static_cast<I>(value);
}

// Reads the keys of one table into a record; a key that is missing keeps the field's current
// value (its default), an unknown key is never asked for.
class FieldReader {
 public:
  explicit FieldReader(const toml::table& table) : table_(table) {}

  bool ok() const { return ok_; }

  template <typename T>
  void operator()(std::string_view key, T& field) {
    if (!ok_) return;
    if (const toml::node* node = table_.get(key)) ok_ = read(*node, field);
  }

 private:
  static bool read(const toml::node& node, bool& out) {
    const auto* b = node.as_boolean();
    if (b) out = b->get();
    return b != nullptr;
  }
  template <typename I>
  requires std::is_integral_v<I>
  static bool read(const toml::node& node, I& out) {
    const auto value = integer<I>(node);
    if (value) out = *value;
    return value.has_value();
  }
  static bool read(const toml::node& node, float& out) {
    const auto value = number(node);
    if (value) out = narrow(*value);
    return value.has_value();
  }
  static bool read(const toml::node& node, double& out) {
    const auto value = number(node);
    if (value) out = *value;
    return value.has_value();
  }
  static bool read(const toml::node& node, std::string& out) {
    const auto* s = node.as_string();
    if (s) out = s->get();
    return s != nullptr;
  }
  static bool read(const toml::node& node, std::optional<std::string>& out) {
    std::string text;
    if (!read(node, text)) return false;
    out = std::move(text);
    return true;
  }
  static bool read(const toml::node& node, std::optional<std::filesystem::path>& out) {
    std::string text;
    if (!read(node, text)) return false;
    out = rk::platform::path_from_utf8(text);
    return true;
  }
  template <SettingsEnum E>
  static bool read(const toml::node& node, E& out) {
    const auto* s = node.as_string();
    if (!s) return false;
    const auto& words = EnumSpellings<E>::words;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (s->get() == words[i]) {
        out = static_cast<E>(i);
        return true;
      }
    }
    return false;
  }
  // Colours: exactly N integers 0..255.
  template <std::size_t N>
  static bool read(const toml::node& node, std::array<std::uint8_t, N>& out) {
    const auto* array = node.as_array();
    if (!array || array->size() != N) return false;
    std::array<std::uint8_t, N> colour{};
    for (std::size_t i = 0; i < N; ++i) {
      const auto value = integer<std::uint8_t>((*array)[i]);
      if (!value) return false;
      colour[i] = *value;
    }
    out = colour;
    return true;
  }
  // Panel positions: exactly two numbers.
  static bool read(const toml::node& node, std::optional<PanelPosition>& out) {
    const auto* array = node.as_array();
    if (!array || array->size() != 2) return false;
    const auto x = number((*array)[0]);
    const auto y = number((*array)[1]);
    if (!x || !y) return false;
    out = PanelPosition{narrow(*x), narrow(*y)};
    return true;
  }

  const toml::table& table_;
  bool ok_ = true;
};

std::optional<WindowGeometry> read_window(const toml::table& table) {
  for (const char* key : {"x", "y", "w", "h"}) {
    if (!table.contains(key)) return std::nullopt;
  }
  WindowGeometry window;
  FieldReader reader(table);
  for_each_window_field(window, reader);
  if (!reader.ok()) return std::nullopt;
  return window;
}

std::optional<SubtitleStyle> read_subtitle_style(const toml::table& table) {
  SubtitleStyle style;
  FieldReader reader(table);
  for_each_subtitle_field(style, reader);
  if (!reader.ok()) return std::nullopt;
  if (const toml::node* node = table.get("shadow")) {
    const auto* shadow_table = node->as_table();
    if (!shadow_table) return std::nullopt;
    Shadow shadow;
    FieldReader shadow_reader(*shadow_table);
    for_each_shadow_field(shadow, shadow_reader);
    if (!shadow_reader.ok()) return std::nullopt;
    style.shadow = shadow;
  }
  return style;
}

std::optional<Settings> read_settings(const toml::table& root) {
  Settings settings;
  FieldReader reader(root);
  for_each_root_field(settings, reader);
  if (!reader.ok()) return std::nullopt;
  if (const toml::node* node = root.get("window")) {
    const auto* table = node->as_table();
    if (!table) return std::nullopt;
    auto window = read_window(*table);
    if (!window) return std::nullopt;
    settings.window = *window;
  }
  if (const toml::node* node = root.get("subtitle_style")) {
    const auto* table = node->as_table();
    if (!table) return std::nullopt;
    auto style = read_subtitle_style(*table);
    if (!style) return std::nullopt;
    settings.subtitle_style = std::move(*style);
  }
  return settings;
}

}  // namespace

std::optional<Settings> settings_from_toml(std::string_view text) {
  // A syntax error (a key given twice included) or a failed allocation: the file is unusable.
  const auto root = parse_preference_toml(text);
  if (!root) return std::nullopt;
  try {
    return read_settings(*root);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace rk::app
