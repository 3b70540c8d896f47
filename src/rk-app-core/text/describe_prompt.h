#pragma once
// The prompt sent with a picture: the built-in instruction followed by the file's facts under a
// warning that they may be wrong, or the user's own template with its placeholders filled.
// Pure; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "rk-app-core/text/describe_context.h"

namespace rk::app {

inline constexpr std::string_view kBuiltInDescribePrompt =
    "Describe this image for someone who cannot see it. Lead with the subject and setting in one "
    "sentence, then notable details (people, text, colors, mood). Be concrete and concise \u2014 "
    "2 to 4 sentences. Describe only what is visible.";

inline constexpr std::string_view kDescribeContextPreface =
    "Context \u2014 file metadata, which MAY BE WRONG or irrelevant; trust the pixels over it and "
    "ignore anything that conflicts with what you see:";

// With a template: "{context}", "{filename}", "{folder}", "{datetime}", "{camera}" and
// "{location}" replaced in that order, each everywhere in the text so far (absent fields by
// nothing). Without one: the built-in prompt, and when anything is known, two line feeds, the
// preface, a line feed and the context lines.
std::string build_describe_prompt(const DescribeContext& context,
                                  const std::optional<std::string>& prompt_template);

}  // namespace rk::app
