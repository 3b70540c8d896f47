// Reads settings.toml key by key: a value that does not fit its field is reported and that field
// alone takes its default; keys of a newer version are kept for the next save.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "keymap_toml.h"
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

// What a value in the file is, for a problem line: short values as written, others by kind.
std::string found_text(const toml::node& node) {
  constexpr std::size_t kShownBytes = 40;
  if (const auto* s = node.as_string()) {
    const std::string& text = s->get();
    if (text.size() <= kShownBytes) return debug_quoted(text);
    std::size_t cut = kShownBytes;  // never inside a UTF-8 sequence
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return debug_quoted(text.substr(0, cut)) + "\u2026";
  }
  if (node.is_integer() || node.is_floating_point() || node.is_boolean()) {
    return toml_inline_value(node);
  }
  if (const auto* array = node.as_array()) {
    return array->empty() ? "an empty array" : fmt::format("an array of {}", array->size());
  }
  if (node.is_table()) return "a table";
  return "a date or time";
}

template <typename I>
std::string whole_number_range() {
  return fmt::format("a whole number from {} to {}", std::int64_t{std::numeric_limits<I>::min()},
                     std::int64_t{std::numeric_limits<I>::max()});
}

// Reads the keys of one table into a record, key by key: a key that is missing keeps the field's
// current value (its default), a value that does not fit leaves the default in place and is
// reported; the keys it was asked for are remembered, so the others can be kept as unknown.
class FieldReader {
 public:
  FieldReader(const toml::table& table, std::string prefix, std::vector<std::string>& problems)
      : table_(table), prefix_(std::move(prefix)), problems_(problems) {}

  template <typename T>
  void operator()(std::string_view key, T& field) {
    known_.emplace_back(key);
    const toml::node* node = table_.get(key);
    if (!node) return;
    if (const auto expected = read(*node, field)) {
      problems_.push_back(fmt::format("{}{} (line {}): expected {}, found {}; using the default",
                                      prefix_, key, node->source().begin.line, *expected,
                                      found_text(*node)));
    }
  }

  // Whether the table's key is one this reader was asked for.
  bool knows(std::string_view key) const { return std::ranges::find(known_, key) != known_.end(); }

 private:
  // Each read stores the value and gives nothing, or leaves the field untouched and gives what
  // the field takes.
  using Miss = std::optional<std::string>;

  static Miss read(const toml::node& node, bool& out) {
    const auto* b = node.as_boolean();
    if (!b) return "true or false";
    out = b->get();
    return std::nullopt;
  }
  template <typename I>
  requires std::is_integral_v<I>
  static Miss read(const toml::node& node, I& out) {
    const auto value = integer<I>(node);
    if (!value) return whole_number_range<I>();
    out = *value;
    return std::nullopt;
  }
  static Miss read(const toml::node& node, float& out) {
    const auto value = number(node);
    if (!value) return "a number";
    out = narrow(*value);
    return std::nullopt;
  }
  static Miss read(const toml::node& node, double& out) {
    const auto value = number(node);
    if (!value) return "a number";
    out = *value;
    return std::nullopt;
  }
  static Miss read(const toml::node& node, std::string& out) {
    const auto* s = node.as_string();
    if (!s) return "a string";
    out = s->get();
    return std::nullopt;
  }
  static Miss read(const toml::node& node, std::optional<std::string>& out) {
    std::string text;
    if (auto miss = read(node, text)) return miss;
    out = std::move(text);
    return std::nullopt;
  }
  static Miss read(const toml::node& node, std::optional<std::filesystem::path>& out) {
    std::string text;
    if (auto miss = read(node, text)) return miss;
    out = rk::platform::path_from_utf8(text);
    return std::nullopt;
  }
  template <SettingsEnum E>
  static Miss read(const toml::node& node, E& out) {
    const auto& words = EnumSpellings<E>::words;
    if (const auto* s = node.as_string()) {
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (s->get() == words[i]) {
          out = static_cast<E>(i);
          return std::nullopt;
        }
      }
    }
    std::string choices = "one of";
    for (std::size_t i = 0; i < words.size(); ++i) {
      choices += fmt::format("{} \"{}\"", i == 0 ? "" : ",", words[i]);
    }
    return choices;
  }
  // Colours: exactly N integers 0..255.
  template <std::size_t N>
  static Miss read(const toml::node& node, std::array<std::uint8_t, N>& out) {
    const auto* array = node.as_array();
    const Miss miss = fmt::format("an array of {} whole numbers from 0 to 255", N);
    if (!array || array->size() != N) return miss;
    std::array<std::uint8_t, N> colour{};
    for (std::size_t i = 0; i < N; ++i) {
      const auto value = integer<std::uint8_t>((*array)[i]);
      if (!value) return miss;
      colour[i] = *value;
    }
    out = colour;
    return std::nullopt;
  }
  // Panel positions: exactly two numbers.
  static Miss read(const toml::node& node, std::optional<PanelPosition>& out) {
    const auto* array = node.as_array();
    if (!array || array->size() != 2) return "an array of 2 numbers";
    const auto x = number((*array)[0]);
    const auto y = number((*array)[1]);
    if (!x || !y) return "an array of 2 numbers";
    out = PanelPosition{narrow(*x), narrow(*y)};
    return std::nullopt;
  }

  const toml::table& table_;
  std::string prefix_;  // "window." for the keys of a nested table
  std::vector<std::string>& problems_;
  std::vector<std::string_view> known_;
};

// The table's keys that no reader asked for, kept for the next save in the order the reader
// holds them. `own` names the nested tables read apart from the reader.
void keep_unknown_keys(const toml::table& table, const FieldReader& reader,
                       std::initializer_list<std::string_view> own, std::string_view table_name,
                       std::vector<UnknownSetting>& kept) {
  for (const auto& [key, value] : table) {
    const std::string_view name = key.str();
    if (reader.knows(name) || std::ranges::find(own, name) != own.end()) continue;
    kept.push_back({std::string(table_name), toml_key(name) + " = " + toml_inline_value(value)});
  }
}

// The table under key, or none (with a problem when the value is something else).
const toml::table* nested_table(const toml::table& parent, std::string_view key,
                                std::string_view shown, std::vector<std::string>& problems) {
  const toml::node* node = parent.get(key);
  if (!node) return nullptr;
  const auto* table = node->as_table();
  if (!table) {
    problems.push_back(fmt::format("{} (line {}): expected a table, found {}; using the default",
                                   shown, node->source().begin.line, found_text(*node)));
  }
  return table;
}

void read_window(const toml::table& table, Settings& settings, std::vector<std::string>& problems) {
  for (const char* key : {"x", "y", "w", "h"}) {
    if (!table.contains(key)) {
      problems.push_back(fmt::format("window (line {}): the key {} is missing; using the default",
                                     table.source().begin.line, key));
      return;
    }
  }
  WindowGeometry window;
  const std::size_t problems_before = problems.size();
  FieldReader reader(table, "window.", problems);
  for_each_window_field(window, reader);
  // A place with one coordinate wrong is no place: the window keeps its default placement.
  if (problems.size() != problems_before) return;
  settings.window = window;
  keep_unknown_keys(table, reader, {}, "window", settings.unknown_keys);
}

void read_subtitle_style(const toml::table& table, Settings& settings,
                         std::vector<std::string>& problems) {
  SubtitleStyle& style = settings.subtitle_style;
  FieldReader reader(table, "subtitle_style.", problems);
  for_each_subtitle_field(style, reader);
  keep_unknown_keys(table, reader, {"shadow"}, "subtitle_style", settings.unknown_keys);
  const auto* shadow_table = nested_table(table, "shadow", "subtitle_style.shadow", problems);
  if (!shadow_table) return;
  Shadow shadow;
  FieldReader shadow_reader(*shadow_table, "subtitle_style.shadow.", problems);
  for_each_shadow_field(shadow, shadow_reader);
  style.shadow = shadow;
  keep_unknown_keys(*shadow_table, shadow_reader, {}, "subtitle_style.shadow",
                    settings.unknown_keys);
}

void read_settings(const toml::table& root, SettingsRead& out) {
  Settings& settings = out.settings;
  FieldReader reader(root, "", out.problems);
  for_each_root_field(settings, reader);
  keep_unknown_keys(root, reader, {"window", "subtitle_style"}, "", settings.unknown_keys);
  if (const auto* table = nested_table(root, "window", "window", out.problems)) {
    read_window(*table, settings, out.problems);
  }
  if (const auto* table = nested_table(root, "subtitle_style", "subtitle_style", out.problems)) {
    read_subtitle_style(*table, settings, out.problems);
  }
}

}  // namespace

SettingsRead settings_from_toml(std::string_view text) {
  SettingsRead out;
  auto root = parse_preference_toml_salvaging(text);
  if (!root) {
    out.syntax_error = std::move(root.error());
    return out;
  }
  if (!root->lines_left_out.empty()) out.syntax_error = root->lines_left_out.front();
  out.problems = std::move(root->lines_left_out);
  try {
    read_settings(root->root, out);
  } catch (const std::bad_alloc&) {
    // A failed allocation: nothing of the file is trusted.
    out.settings = Settings{};
    out.problems.push_back("out of memory while reading; every setting takes its default");
  }
  return out;
}

}  // namespace rk::app
