#pragma once
// The OpenAI-compatible chat-completions protocol of AI descriptions, as text in and text out:
// request URLs, the request body, the reading of a chat reply and of a model list, and the name
// test for models that see images. Pure functions, callable from any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rk-app-core/text/describe_error.h"

namespace rk::app {

inline constexpr std::string_view kChatCompletionsPath = "/chat/completions";
inline constexpr std::string_view kModelsPath = "/models";

// The endpoint trimmed of white space and of trailing '/', with the path appended unless it
// already ends with it.
std::string endpoint_url(std::string_view endpoint, std::string_view path);

// The request's JSON text: members in byte order, indented by two spaces; one user message with
// the prompt and the JPEG as a base64 data URL; "model" only when the trimmed model is not
// empty; max_tokens 0 is sent as 512.
std::string chat_request_body(std::string_view prompt, std::span<const std::uint8_t> jpeg,
                              std::string_view model, std::uint32_t max_tokens);

// "data:image/jpeg;base64," and the bytes in standard base64 with padding, without line breaks.
std::string jpeg_data_url(std::span<const std::uint8_t> jpeg);

// The trimmed description of a chat reply's text, or BadReply: empty, cut short or not JSON
// (said in our words, never the reader's), an "error" member that carries a message, no
// choices[0].message.content, content that is not text, or only blanks.
std::expected<std::string, DescribeError> description_from_reply(std::string_view body);

// What a server says of a failure in the body of its error reply, on one line: the message of
// {"error": {"message": ...}} or {"error": "..."} (OpenAI, LM Studio, Ollama, llama.cpp),
// {"message": "..."} (vLLM) or {"detail": "..."} (FastAPI servers), or the body itself when it
// is plain text. Empty when it says nothing readable: blanks, other JSON, a markup page.
std::string error_reply_message(std::string_view body);

// The "id" of every object in the reply's "data" array, in order; an empty list when there is
// no such array. BadReply when the text is not JSON or the reply is an error object.
std::expected<std::vector<std::string>, DescribeError> models_from_reply(std::string_view body);

// Whether the name holds "vl", "vision", "llava", "pixtral", "moondream", "-vlm", "bakllava",
// "cogvlm" or "internvl", ASCII letters compared without case.
bool looks_like_vision_model(std::string_view name);

// The models that look like vision models first, each group in the server's order.
std::vector<std::string> vision_models_first(std::vector<std::string> models);

}  // namespace rk::app
