// Writes settings.toml in its exact layout.
#include <fmt/format.h>

#include "rk-platform/product.h"
#include "rk-platform/utf8_text.h"
#include "settings_fields.h"
#include "settings_toml.h"
#include "toml_writer.h"

namespace rk::app {

namespace {

// A path or text that is not valid UTF-8 has no TOML form: its key alone is left out, so the
// rest of the record is still saved.
class FieldWriter {
 public:
  explicit FieldWriter(TomlWriter& out) : out_(out) {}

  void operator()(std::string_view key, bool value) {
    out_.key_value(key, value ? "true" : "false");
  }
  // All three integer widths go through one helper that widens to 64 signed bits, which holds both
  // -2147483648 and 4294967295 unchanged.
  void operator()(std::string_view key, std::uint8_t value) { integer(key, value); }
  void operator()(std::string_view key, std::uint32_t value) { integer(key, value); }
  void operator()(std::string_view key, std::int32_t value) { integer(key, value); }
  // 32-bit floats as the user set them: 0.04f is written 0.04 and reads back exactly.
  void operator()(std::string_view key, float value) {
    out_.key_value(key, TomlWriter::float_value(value));
  }
  void operator()(std::string_view key, double value) {
    out_.key_value(key, TomlWriter::float_value(value));
  }
  void operator()(std::string_view key, const std::string& text) {
    if (!rk::platform::is_valid_utf8(text)) return;
    out_.key_value(key, TomlWriter::string_value(text));
  }
  void operator()(std::string_view key, const std::optional<std::string>& text) {
    // TOML has no null, so an unset optional writes no key. A set one goes to the string overload
    // and gets its UTF-8 check.
    if (text) (*this)(key, *text);
  }
  void operator()(std::string_view key, const std::optional<std::filesystem::path>& path) {
    if (!path) return;
    const auto text = rk::platform::path_utf8(*path);
    if (!text) return;
    out_.key_value(key, TomlWriter::string_value(*text));
  }
  template <SettingsEnum E>
  void operator()(std::string_view key, E value) {
    // The enumerator's number is the index into its spellings, so both must stay in the same
    // order, counted from 0; at() throws for a number past the end.
    out_.key_value(
        key, TomlWriter::string_value(EnumSpellings<E>::words.at(static_cast<std::size_t>(value))));
  }
  template <std::size_t N>
  void operator()(std::string_view key, const std::array<std::uint8_t, N>& colour) {
    std::array<std::string, N> elements;
    // Each byte becomes decimal text: {0, 120, 212} gives "0", "120" and "212", which array_value
    // then puts on lines of their own.
    for (std::size_t i = 0; i < N; ++i) elements[i] = fmt::format("{}", unsigned{colour[i]});
    out_.key_value(key, TomlWriter::array_value(elements));
  }
  void operator()(std::string_view key, const std::optional<PanelPosition>& position) {
    if (!position) return;
    const std::array<std::string, 2> elements = {TomlWriter::float_value((*position)[0]),
                                                 TomlWriter::float_value((*position)[1])};
    out_.key_value(key, TomlWriter::array_value(elements));
  }

 private:
  template <typename I>
  void integer(std::string_view key, I value) {
    out_.key_value(key, fmt::format("{}", static_cast<std::int64_t>(value)));
  }

  TomlWriter& out_;
};

// The kept unknown keys of one table, after its known ones.
void write_unknown_keys(const Settings& settings, std::string_view table, std::string& out) {
  // Lines go out in their stored order and as stored, each already a full "key = value". The root
  // table's name is "".
  for (const UnknownSetting& key : settings.unknown_keys) {
    if (key.table == table) out.append(key.line).append("\n");
  }
}

}  // namespace

// Builds the text table by table, root first: TOML gives each key to the last header above it, so
// a root key written after [window] would be read as part of window.
std::string settings_to_toml(const Settings& settings) {
  TomlWriter out;
  FieldWriter write(out);
  std::string text;
  // Moves the finished table out of the writer and adds its unknown keys. It has to run before the
  // next out.table(), or those keys would land under the following header.
  const auto end_table = [&](std::string_view table) {
    text += out.take();
    write_unknown_keys(settings, table, text);
  };
  for_each_root_field(settings, write);
  end_table("");
  if (settings.window) {
    out.table("window");
    for_each_window_field(*settings.window, write);
    end_table("window");
  }
  out.table("subtitle_style");
  for_each_subtitle_field(settings.subtitle_style, write);
  end_table("subtitle_style");
  // The header alone records that a shadow is set, since reading an empty [subtitle_style.shadow]
  // gives a default one. It comes after the style's own unknown keys, which would otherwise join
  // the shadow.
  if (settings.subtitle_style.shadow) {
    out.table("subtitle_style.shadow");
    for_each_shadow_field(*settings.subtitle_style.shadow, write);
    end_table("subtitle_style.shadow");
  }
  return fmt::format("# {} settings (preferences only, never viewing data)\n{}",
                     rk::platform::kProductName, text);
}

}  // namespace rk::app
