/*
 * Checks the chat protocol functions by feeding them literal text and comparing whole results,
 * with no server or network involved. Most tests loop over a table of inputs and expected values
 * and print the input when a row fails. The readers return std::expected, so one comparison covers
 * both the value and the error detail. That makes the wording of the error messages part of what
 * is checked here: rewording one in the implementation means changing the rows that quote it.
 */
#include "rk-app-core/text/chat_protocol.h"

#include <gtest/gtest.h>

namespace rk::app {
namespace {

TEST(EndpointUrl, TrimsSlashesAndAppendsThePathOnce) {
  struct Case {
    const char* endpoint;
    std::string_view path;
    const char* url;
  };
  // White space goes first, then the slashes, so " / " shrinks to nothing and the URL is the path
  // alone. The suffix test knows just the path it is given, which is why a full chat URL asked for
  // the models path gets "/models" appended.
  const Case cases[] = {
      {"  http://127.0.0.1:1234/v1//  ", kChatCompletionsPath,
       "http://127.0.0.1:1234/v1/chat/completions"},
      {"  http://127.0.0.1:1234/v1//  ", kModelsPath, "http://127.0.0.1:1234/v1/models"},
      {"http://h/v1/chat/completions", kChatCompletionsPath, "http://h/v1/chat/completions"},
      {"http://h/v1/chat/completions///", kChatCompletionsPath, "http://h/v1/chat/completions"},
      {"http://h/v1/chat/completions", kModelsPath, "http://h/v1/chat/completions/models"},
      {"http://h/v1/models/", kModelsPath, "http://h/v1/models"},
      {"http://h/v1/MODELS", kModelsPath, "http://h/v1/MODELS/models"},  // case counts
      {"", kModelsPath, "/models"},
      {" / ", kChatCompletionsPath, "/chat/completions"},
  };
  for (const Case& c : cases) EXPECT_EQ(endpoint_url(c.endpoint, c.path), c.url) << c.endpoint;
}

TEST(JpegDataUrl, StandardBase64WithPaddingAndNoLineBreaks) {
  // 0xFF splits into the six-bit groups 111111 and 110000, which are 63 '/' and 48 'w', and two
  // '=' fill the group of four. Adding 0xD8 gives 63, 61 and 32, hence "/9g=".
  const std::uint8_t one[] = {0xFF};
  const std::uint8_t two[] = {0xFF, 0xD8};
  const std::uint8_t three[] = {0xFF, 0xD8, 0xFF};
  EXPECT_EQ(jpeg_data_url(one), "data:image/jpeg;base64,/w==");
  EXPECT_EQ(jpeg_data_url(two), "data:image/jpeg;base64,/9g=");
  EXPECT_EQ(jpeg_data_url(three), "data:image/jpeg;base64,/9j/");
  // With no bytes the encoding loop never runs, and the final resize drops the byte reserved for
  // the NUL, leaving the bare prefix.
  EXPECT_EQ(jpeg_data_url({}), "data:image/jpeg;base64,");
  // Longer than one 3 MiB chunk: padding only at the very end, no line breaks.
  const std::vector<std::uint8_t> big(3 * (1 << 20) + 1, 0);
  const std::string url = jpeg_data_url(big);
  // 23 is the length of the prefix. 3,145,729 bytes make 1,048,577 groups of four characters, the
  // last holding a single byte.
  EXPECT_EQ(url.size(), 23 + 4 * ((big.size() + 2) / 3));
  EXPECT_EQ(url.find('\n'), std::string::npos);
  // One leftover byte needs two '=', so the first '=' being second to last also shows that the
  // full chunk before it ended without padding.
  EXPECT_EQ(url.find('='), url.size() - 2);
}

TEST(ChatRequestBody, IsTheIndentedJsonWithMembersInByteOrder) {
  const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
  // The whole text is compared, so a change of indentation, member order or default value fails
  // here. The model arrives with blanks around it and leaves trimmed, and a max_tokens of 0
  // becomes 512.
  EXPECT_EQ(chat_request_body("Describe \"this\".", jpeg, "  llava-1.6 ", 0), R"({
  "max_tokens": 512,
  "messages": [
    {
      "content": [
        {
          "text": "Describe \"this\".",
          "type": "text"
        },
        {
          "image_url": {
            "url": "data:image/jpeg;base64,/9j/"
          },
          "type": "image_url"
        }
      ],
      "role": "user"
    }
  ],
  "model": "llava-1.6",
  "stream": false,
  "temperature": 0.2
})");
}

TEST(ChatRequestBody, BlankModelIsLeftOutAndTheReplyLengthIsSent) {
  const std::string body = chat_request_body("p", {}, " \t ", 1024);
  EXPECT_EQ(body.find("\"model\""), std::string::npos);
  // The comma in the pattern ends the number, so a longer one such as 10240 would not match.
  EXPECT_NE(body.find("\"max_tokens\": 1024,"), std::string::npos);
  // Text that is not UTF-8 goes out with replacement characters instead of failing.
  EXPECT_NE(chat_request_body("caf\xE9", {}, "", 512).find("caf\xEF\xBF\xBD"), std::string::npos);
}

TEST(DescriptionFromReply, ReadsTheFirstChoicesContent) {
  struct Case {
    const char* body;
    std::expected<std::string, DescribeError> expected;
  };
  // Returns std::unexpected, which converts to the expected type of a row, so failures and plain
  // strings can stand in the same column.
  const auto bad = [](const char* detail) {
    return std::unexpected(DescribeError::bad_reply(detail));
  };
  // In the array row, " A " and "cat. " are joined and then trimmed, whatever the "type" of the
  // part; a numeric "text" and a bare string are skipped. A null content is present but not text,
  // so its detail differs from that of a missing content.
  const Case cases[] = {
      {R"({"choices":[{"message":{"content":"  A cat on a mat.\n"}}]})", "A cat on a mat."},
      {R"({"choices":[{"message":{"content":[{"type":"text","text":" A "},
          {"type":"image_url","image_url":{"url":"x"}},{"type":"output","text":"cat. "},
          {"text":7},"loose"]}}]})",
       "A cat."},
      {R"({"choices":[{"message":{"content":"   "}}]})", bad("empty description")},
      {R"({"choices":[{"message":{"content":null}}]})", bad("content wasn't text")},
      {R"({"choices":[{"message":{"content":{"text":"x"}}}]})", bad("content wasn't text")},
      {R"({"choices":[]})", bad("no choices[0].message.content")},
      {R"({"choices":[{"message":"text"}]})", bad("no choices[0].message.content")},
      {R"({"choices":[{}]})", bad("no choices[0].message.content")},
      {R"({"choices":{"0":{}}})", bad("no choices[0].message.content")},
      {R"({})", bad("no choices[0].message.content")},
      {R"([1, 2])", bad("no choices[0].message.content")},
      {R"("text")", bad("no choices[0].message.content")},
      // "error" beats choices when it carries a message; other error values are passed over.
      {R"({"error":{"message":"model not loaded"},"choices":[{"message":{"content":"x"}}]})",
       bad("model not loaded")},
      {R"({"error":"rate limited"})", bad("rate limited")},
      {R"({"error":{"code":5},"choices":[{"message":{"content":"fine"}}]})", "fine"},
      {R"({"error":null,"choices":[{"message":{"content":"fine"}}]})", "fine"},
  };
  for (const Case& c : cases) EXPECT_EQ(description_from_reply(c.body), c.expected) << c.body;
}

// The reader's own messages ("[json.exception.parse_error.101] ...") never reach the user.
TEST(DescriptionFromReply, TextThatIsNotJsonIsABadReplyInOurWords) {
  // Cut short means the parser ran past the last byte. In {"a": tru} it stops at the closing
  // brace, byte 10 of 10, so that text counts as not JSON.
  const std::pair<const char*, const char*> cases[] = {
      {"", "the reply is empty"},
      {" \r\n", "the reply is empty"},
      {"{\"choices\": [", "the reply was cut short"},
      {"{\"choices\":[{\"message\":{\"content\":\"A cat on a wind", "the reply was cut short"},
      {"<html>502</html>", "the reply is not JSON"},
      {"{} trailing", "the reply is not JSON"},
      {"{\"a\": tru}", "the reply is not JSON"},
  };
  // Both readers parse through the same helper, so each row must give the same detail from either.
  for (const auto& [body, detail] : cases) {
    EXPECT_EQ(description_from_reply(body), std::unexpected(DescribeError::bad_reply(detail)))
        << body;
    EXPECT_EQ(models_from_reply(body), std::unexpected(DescribeError::bad_reply(detail))) << body;
  }
}

TEST(DescriptionFromReply, DeepNestingIsRefusedBeforeItIsRead) {
  const auto too_deep =
      std::unexpected(DescribeError::bad_reply("the reply nests more than 512 levels deep"));
  EXPECT_EQ(description_from_reply(std::string(1'000'000, '[')), too_deep);
  // 513 is the smallest depth refused, one above the limit.
  EXPECT_EQ(models_from_reply(std::string(513, '{')), too_deep);
  // 512 levels are read; brackets inside strings do not count.
  const std::string deep = std::string(512, '[') + std::string(512, ']');
  // Passing the depth check leads to the next one: the reply is an array, not an object, so the
  // detail is about missing content.
  EXPECT_EQ(description_from_reply(deep),
            std::unexpected(DescribeError::bad_reply("no choices[0].message.content")));
  // The 2000 brackets exceed the limit but sit inside a string. The escaped quote does not end
  // that string, so the '{' after it is text too.
  const std::string quoted =
      R"({"choices":[{"message":{"content":")" + std::string(2000, '[') + R"(\"{"}}]})";
  EXPECT_EQ(description_from_reply(quoted), std::string(2000, '[') + "\"{");
}

TEST(ModelsFromReply, IdsInTheServersOrder) {
  using Models = std::vector<std::string>;
  struct Case {
    const char* body;
    std::expected<Models, DescribeError> expected;
  };
  // Duplicates and blanks inside an id are kept as sent, while entries without a string id are
  // skipped. Valid JSON of another shape gives an empty list, not an error, but an "error" message
  // wins even when "data" is filled.
  const Case cases[] = {
      {R"({"data":[{"id":"b"},{"id":"a"},{"id":"b"},{"name":"x"},{"id":3},"c",{"id":" sp "}]})",
       Models{"b", "a", "b", " sp "}},
      {R"({"object":"list"})", Models{}},
      {R"({"data":{"id":"x"}})", Models{}},
      {R"([{"id":"x"}])", Models{}},
      // The server says why there is no list.
      {R"({"error":{"message":"unauthorised"}})",
       std::unexpected(DescribeError::bad_reply("unauthorised"))},
      {R"({"error":"no models loaded","data":[{"id":"x"}]})",
       std::unexpected(DescribeError::bad_reply("no models loaded"))},
  };
  for (const Case& c : cases) EXPECT_EQ(models_from_reply(c.body), c.expected) << c.body;
  EXPECT_FALSE(models_from_reply("not json").has_value());
}

TEST(VisionModels, NameTestIgnoresAsciiCaseAndOrdersVisionFirst) {
  // A mark may stand anywhere in the name: "qwen2.5-VL-7b" is lowered first and then found to hold
  // "vl".
  for (const char* yes : {"qwen2.5-VL-7b", "llama-3.2-11b-vision", "LLaVA-1.6", "pixtral-12b",
                          "moondream2", "x-vlm", "BakLLaVA", "cogvlm2", "InternVL2"}) {
    EXPECT_TRUE(looks_like_vision_model(yes)) << yes;
  }
  for (const char* no : {"llama-3.1-8b", "mistral-7b", "", "gemma-2"}) {
    EXPECT_FALSE(looks_like_vision_model(no)) << no;
  }
  // Both groups keep their input order, which needs a stable partition. The parentheses around the
  // expected vector keep the macro from splitting it at its commas.
  EXPECT_EQ(vision_models_first({"llama", "qwen-vl", "mistral", "llava", "phi"}),
            (std::vector<std::string>{"qwen-vl", "llava", "llama", "mistral", "phi"}));
}

}  // namespace
}  // namespace rk::app
