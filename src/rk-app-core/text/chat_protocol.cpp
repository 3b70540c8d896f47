#include "rk-app-core/text/chat_protocol.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

using Json = nlohmann::json;

constexpr std::uint32_t kDefaultMaxTokens = 512;
constexpr const char* kNoContent = "no choices[0].message.content";

// Replies are a few levels deep; the reader would build a value for every level of a hostile
// one (10 MiB of "[" is a gigabyte of arrays).
constexpr std::size_t kMaxReplyDepth = 512;

// Whether the arrays and objects of the JSON text nest at most `limit` deep (strings skipped).
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// The reader's own messages name its exception and a byte position; the user reads what went
// wrong instead: nothing came, the text stops before its end, or it is something else.
std::expected<Json, DescribeError> parse_reply(std::string_view body) {
  if (!nesting_within(body, kMaxReplyDepth)) {
    return std::unexpected(DescribeError::bad_reply(
        fmt::format("the reply nests more than {} levels deep", kMaxReplyDepth)));
  }
  if (rk::platform::trim_white_space(body).empty()) {
    return std::unexpected(DescribeError::bad_reply("the reply is empty"));
  }
  try {
    return Json::parse(body);
  } catch (const Json::parse_error& error) {
    // The reader stopped past the last byte: the text ended in the middle of a value.
    const bool cut_short = error.byte > body.size();
    return std::unexpected(DescribeError::bad_reply(
        cut_short ? std::string(kReplyCutShort) : std::string("the reply is not JSON")));
  } catch (const Json::exception&) {
    return std::unexpected(DescribeError::bad_reply("the reply is not JSON"));
  }
}

// The message of an "error" member that is a string, or an object with a string "message".
std::optional<std::string> reported_error(const Json& reply) {
  const auto error = reply.find("error");
  if (error == reply.end()) return std::nullopt;
  if (error->is_string()) return error->get<std::string>();
  if (error->is_object()) {
    const auto message = error->find("message");
    if (message != error->end() && message->is_string()) return message->get<std::string>();
  }
  return std::nullopt;
}

// The string member of an object, or none.
std::optional<std::string> string_member(const Json& value, const char* name) {
  const auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The text on one line: every run of white space one space, none at the ends. Only the head
// that the error can carry is looked at.
std::string one_line(std::string_view text) {
  std::string line;
  for (const std::string_view word : rk::platform::split_white_space(
           rk::platform::utf8_head(text, 4 * kMaxDescribeErrorDetail))) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line;
}

// The member of an object, or null when the value is no object or lacks it.
const Json* member(const Json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace

std::string endpoint_url(std::string_view endpoint, std::string_view path) {
  std::string_view base = rk::platform::trim_white_space(endpoint);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  if (!base.ends_with(path)) url += path;
  return url;
}

std::string jpeg_data_url(std::span<const std::uint8_t> jpeg) {
  constexpr std::string_view kPrefix = "data:image/jpeg;base64,";
  // EVP_EncodeBlock takes an int length and writes 4 characters for every 3 bytes, then a NUL;
  // chunks of a multiple of 3 bytes put padding only at the very end.
  constexpr std::size_t kChunk = 3 * (1 << 20);
  std::string url(kPrefix);
  std::size_t at = url.size();
  url.resize(at + 4 * ((jpeg.size() + 2) / 3) + 1);
  for (std::size_t from = 0; from < jpeg.size(); from += kChunk) {
    const std::size_t n = std::min(kChunk, jpeg.size() - from);
    at += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&url[at]),
                                                   jpeg.data() + from, static_cast<int>(n)));
  }
  url.resize(at);
  return url;
}

std::string chat_request_body(std::string_view prompt, std::span<const std::uint8_t> jpeg,
                              std::string_view model, std::uint32_t max_tokens) {
  Json text_part = {{"text", prompt}, {"type", "text"}};
  Json image_part = {{"image_url", {{"url", jpeg_data_url(jpeg)}}}, {"type", "image_url"}};
  Json message = {{"content", Json::array({std::move(text_part), std::move(image_part)})},
                  {"role", "user"}};
  Json body = {{"max_tokens", max_tokens == 0 ? kDefaultMaxTokens : max_tokens},
               {"messages", Json::array({std::move(message)})},
               {"stream", false},
               {"temperature", 0.2}};
  const std::string_view trimmed_model = rk::platform::trim_white_space(model);
  if (!trimmed_model.empty()) body["model"] = trimmed_model;
  // Texts from file names or settings that are not UTF-8 are sent with replacement characters.
  return body.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<std::string, DescribeError> description_from_reply(std::string_view body) {
  auto reply = parse_reply(body);
  if (!reply) return std::unexpected(reply.error());
  if (!reply->is_object() || reply->empty()) {
    return std::unexpected(DescribeError::bad_reply(kNoContent));
  }
  if (auto error = reported_error(*reply)) {
    return std::unexpected(DescribeError::bad_reply(std::move(*error)));
  }
  const Json* choices = member(*reply, "choices");
  if (!choices || !choices->is_array() || choices->empty()) {
    return std::unexpected(DescribeError::bad_reply(kNoContent));
  }
  const Json* message = member((*choices)[0], "message");
  const Json* content = message ? member(*message, "content") : nullptr;
  if (!content) return std::unexpected(DescribeError::bad_reply(kNoContent));
  std::string text;
  if (content->is_string()) {
    text = content->get<std::string>();
  } else if (content->is_array()) {
    for (const Json& part : *content) {
      const Json* part_text = member(part, "text");
      if (part_text && part_text->is_string()) text += part_text->get<std::string>();
    }
  } else {
    return std::unexpected(DescribeError::bad_reply("content wasn't text"));
  }
  const std::string_view trimmed = rk::platform::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(DescribeError::bad_reply("empty description"));
  return std::string(trimmed);
}

std::string error_reply_message(std::string_view body) {
  const std::string_view text = rk::platform::trim_white_space(body);
  if (text.empty() || !nesting_within(text, kMaxReplyDepth)) return {};
  const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return text.front() == '<' ? std::string() : one_line(text);  // markup says nothing
  }
  std::optional<std::string> message;
  if (value.is_string()) {
    message = value.get<std::string>();
  } else if (value.is_object()) {
    message = reported_error(value);
    if (!message) message = string_member(value, "message");
    if (!message) message = string_member(value, "detail");
  }
  return message ? one_line(*message) : std::string();
}

std::expected<std::vector<std::string>, DescribeError> models_from_reply(std::string_view body) {
  auto reply = parse_reply(body);
  if (!reply) return std::unexpected(reply.error());
  std::vector<std::string> models;
  if (!reply->is_object()) return models;
  // A server that answers the list with an error object (and a success status) says why.
  if (auto error = reported_error(*reply)) {
    return std::unexpected(DescribeError::bad_reply(std::move(*error)));
  }
  const Json* data = member(*reply, "data");
  if (!data || !data->is_array()) return models;
  for (const Json& entry : *data) {
    const Json* id = member(entry, "id");
    if (id && id->is_string()) models.push_back(id->get<std::string>());
  }
  return models;
}

bool looks_like_vision_model(std::string_view name) {
  const std::string lower = rk::platform::ascii_lower(name);
  constexpr std::array<std::string_view, 9> kMarks = {
      "vl", "vision", "llava", "pixtral", "moondream", "-vlm", "bakllava", "cogvlm", "internvl"};
  return std::ranges::any_of(
      kMarks, [&](std::string_view mark) { return lower.find(mark) != std::string::npos; });
}

std::vector<std::string> vision_models_first(std::vector<std::string> models) {
  std::ranges::stable_partition(models,
                                [](const std::string& id) { return looks_like_vision_model(id); });
  return models;
}

}  // namespace rk::app
