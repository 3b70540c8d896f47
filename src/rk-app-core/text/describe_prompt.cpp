/*
 * Fills the user's template or, without one, appends the known facts to the built-in prompt; an
 * empty template still counts as a template and gives an empty prompt.
 */
#include "rk-app-core/text/describe_prompt.h"

namespace rk::app {
namespace {

// Every occurrence of the placeholder, left to right; the inserted text is not searched again.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(placeholder, from)) != std::string::npos;) {
    out.append(text, from, at - from);
    out += value;
    from = at + placeholder.size();
  }
  // Each match moves from past a non-empty placeholder, so 0 means there was none and the text
  // stays untouched.
  if (from == 0) return;
  out.append(text, from);
  text = std::move(out);
}

std::string_view or_empty(const std::optional<std::string>& field) {
  return field ? std::string_view(*field) : std::string_view();
}

}  // namespace

std::string build_describe_prompt(const DescribeContext& context,
                                  const std::optional<std::string>& prompt_template) {
  const std::string lines = describe_context_lines(context);
  if (prompt_template) {
    std::string prompt = *prompt_template;
    // Each pass searches the text the earlier ones left, so the order matters: a file name
    // containing "{folder}" gets it filled in, while one containing "{context}" keeps it.
    replace_all(prompt, "{context}", lines);
    replace_all(prompt, "{filename}", or_empty(context.filename));
    replace_all(prompt, "{folder}", or_empty(context.folder));
    replace_all(prompt, "{datetime}", or_empty(context.datetime));
    replace_all(prompt, "{camera}", or_empty(context.camera));
    replace_all(prompt, "{location}", or_empty(context.location));
    return prompt;
  }
  std::string prompt(kBuiltInDescribePrompt);
  if (!lines.empty()) {
    prompt += "\n\n";
    prompt += kDescribeContextPreface;
    prompt += '\n';
    prompt += lines;
  }
  return prompt;
}

}  // namespace rk::app
