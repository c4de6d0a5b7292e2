#include "ombrel/ipc/protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/matchers.h"

namespace ombrel::ipc {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

// Callers usually give just the headers; the default body and address are valid, so a failure then
// comes from the headers.
platform::SchemeRequest post(platform::Headers headers, std::string body = "{}",
                             std::string uri = "ipc://localhost/plugin%3Ashell%7Copen") {
  return platform::SchemeRequest{"POST", std::move(uri), std::move(headers), std::move(body)};
}

// Both halves, as the scheme handler runs them for a caller with the right key.
Result<InvokeRequest> parse(platform::SchemeRequest request) {
  auto head = OMBREL_TRY(parse_invoke_head(request));
  Result<InvokeRequest> parsed = fail("body never read");
  request.body.read(kMaxBodySize, [&](Result<std::string> body) {
    parsed =
        body ? parse_invoke_body(std::move(head), std::move(*body)) : tl::unexpected(body.error());
  });
  return parsed;
}

// The two ids differ, so that a mix-up of callback and error would show in the tests.
platform::Headers valid_headers() {
  return {{"Content-Type", "application/json"},
          {"Ombrel-Invoke-Key", "key"},
          {"Origin", "https://app.example"},
          {"Ombrel-Callback", "1"},
          {"Ombrel-Error", "2"}};
}

// Removes the header before adding it, so that the name occurs once and the parser cannot pick an
// old value. The new entry goes to the end. Names are compared exactly here, unlike in the parser,
// which ignores case.
platform::Headers with(platform::Headers headers, std::string name, std::string value) {
  std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  headers.emplace_back(std::move(name), std::move(value));
  return headers;
}

// Takes the headers by value, so the caller's set stays as it was and can serve for the next case.
platform::Headers without(platform::Headers headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  return headers;
}

TEST(SchemeRequestParser, ValidPostBecomesInvokeRequest) {
  auto request = parse(post(with(valid_headers(), "X-Extra", "yes"), R"({"path":"https://x"})",
                            "ipc://localhost/plugin%3Ashell%7Copen?ignored#too"));
  ASSERT_THAT(request, IsOk());
  EXPECT_EQ(request->cmd, "plugin:shell|open");
  EXPECT_EQ(request->callback, 1u);
  EXPECT_EQ(request->error, 2u);
  EXPECT_EQ(request->url.href(), "https://app.example/");
  EXPECT_EQ(request->invoke_key, "key");
  EXPECT_EQ(std::get<Json>(request->body), Json({{"path", "https://x"}}));
  EXPECT_NE(find_header(request->headers, "x-extra"), nullptr);
}

TEST(SchemeRequestParser, CommandIsDecodedPathWithInvalidUtf8Replaced) {
  auto request = parse(post(valid_headers(), "{}", "ipc://localhost/a%FFb%20c"));
  ASSERT_THAT(request, IsOk());
  EXPECT_EQ(request->cmd,
            "a\xEF\xBF\xBD"
            "b c");
}

// Each case breaks one header of an otherwise valid request; the first failing check in the
// fixed order wins, so the table also pins that order.
TEST(SchemeRequestParser, HeaderChecksFailWithTheirTexts) {
  struct Case {
    platform::Headers headers;
    std::string_view message;
  };
  const auto base = valid_headers();
  const Case cases[] = {
      {with(base, "Content-Type", "not a type"), kUnknownContentType},
      {with(without(base, "Ombrel-Invoke-Key"), "Content-Type", "bad"), kUnknownContentType},
      {without(base, "Ombrel-Invoke-Key"), kMissingInvokeKey},
      {with(base, "Ombrel-Invoke-Key", "k\x01"), kInvokeKeyNotString},
      {without(without(base, "Origin"), "Ombrel-Callback"), kMissingOrigin},
      {with(base, "Origin", "https://caf\xC3\xA9"), kOriginNotString},
      {with(base, "Origin", "null"), kOriginNotUrl},
      {with(base, "Origin", "/relative"), kOriginNotUrl},
      {without(base, "Ombrel-Callback"), kMissingCallback},
      {with(base, "Ombrel-Callback", "1\x7f"), kCallbackNotString},
      {with(base, "Ombrel-Callback", "4294967296"), kCallbackNotNumber},
      {with(base, "Ombrel-Callback", "-1"), kCallbackNotNumber},
      {with(base, "Ombrel-Callback", ""), kCallbackNotNumber},
      {with(base, "Ombrel-Callback", "+"), kCallbackNotNumber},
      {with(base, "Ombrel-Callback", "1 "), kCallbackNotNumber},
      {without(base, "Ombrel-Error"), kMissingError},
      {with(base, "Ombrel-Error", "\x02"), kErrorNotString},
      {with(base, "Ombrel-Error", "0x10"), kErrorNotNumber},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(parse(post(c.headers)), FailsWith(std::string(c.message))) << c.message;
  }
}

TEST(SchemeRequestParser, CallbackIdsCoverTheWholeUnsignedRangeWhateverTheNameCase) {
  auto headers = without(without(valid_headers(), "Ombrel-Callback"), "Ombrel-Error");
  headers.emplace_back("ombrel-callback", "4294967295");
  headers.emplace_back("OMBREL-ERROR", "+0");
  auto request = parse(post(headers));
  ASSERT_THAT(request, IsOk());
  EXPECT_EQ(request->callback, 4294967295u);
  EXPECT_EQ(request->error, 0u);
}

TEST(SchemeRequestParser, BodyFollowsTheContentType) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::variant<Json, RawBody, std::string> expected;  // string: the failure text
  };
  const Case cases[] = {
      {"application/json", "", Json::object()},
      {"application/json", "[1,2]", Json::array({1, 2})},
      {"Application/JSON", "true", Json(true)},
      {"application/octet-stream", std::string("\x00\xff", 2), RawBody{std::string("\x00\xff", 2)}},
      {std::nullopt, "[1]", RawBody{"[1]"}},
      // A value that is not visible ASCII counts as absent.
      {"application/json\x01", "[1]", RawBody{"[1]"}},
      {"text/plain", "hi", std::string("content type text/plain is not implemented")},
      {"application/json; charset=utf-8", "{}",
       std::string("content type application/json; charset=utf-8 is not implemented")},
      {"application/octet-stream;x=\"Y\"", "",
       std::string("content type application/octet-stream;x=\"Y\" is not implemented")},
  };
  for (const auto& c : cases) {
    auto headers = without(valid_headers(), "Content-Type");
    if (c.content_type) headers.emplace_back("Content-Type", *c.content_type);
    auto request = parse(post(headers, c.body));
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      EXPECT_THAT(request, FailsWith(*message));
      continue;
    }
    ASSERT_THAT(request, IsOk()) << c.content_type.value_or("(none)");
    if (const auto* json = std::get_if<Json>(&c.expected)) {
      EXPECT_EQ(std::get<Json>(request->body), *json);
    } else {
      EXPECT_EQ(std::get<RawBody>(request->body), std::get<RawBody>(c.expected));
    }
  }
}

TEST(SchemeRequestParser, MalformedJsonBodyFailsWithTheReadersText) {
  auto request = parse(post(valid_headers(), "{\"a\":"));
  ASSERT_FALSE(request);
  EXPECT_THAT(request.error().message, HasSubstr("parse error"));
}

TEST(MediaType, ParsesTypeSubtypeAndParameters) {
  struct Case {
    std::string_view text;
    // An empty optional marks text that must not parse.
    std::optional<std::string_view> essence;
    bool has_parameters = false;
  };
  // The essence is trimmed and in lower case. A lone trailing semicolon adds no parameter, but one
  // that is begun needs both a name and a value. Inside quotes, semicolons and escaped quotes
  // belong to the value, so q="x;y\"" is a single parameter.
  const Case cases[] = {
      {"application/json", "application/json"},
      {"  Text/HTML ", "text/html"},
      {"application/json;", "application/json"},
      {"a/b; q=\"x;y\\\"\"; r=1", "a/b", true},
      {"", std::nullopt},
      {"application", std::nullopt},
      {"/json", std::nullopt},
      {"a/", std::nullopt},
      {"a/b c", std::nullopt},
      {"a/b; q", std::nullopt},
      {"a/b; q=", std::nullopt},
      {"a/b; q=\"open", std::nullopt},
      {"a/b; =1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto type = parse_media_type(c.text);
    // After this both sides agree on whether there is a value, so skipping the empty ones below
    // hides no mismatch.
    ASSERT_EQ(type.has_value(), c.essence.has_value()) << c.text;
    if (!type) continue;
    EXPECT_EQ(type->essence, *c.essence) << c.text;
    EXPECT_EQ(type->has_parameters, c.has_parameters) << c.text;
  }
}

TEST(SchemeResponses, EveryKindCarriesBothCorsHeadersLast) {
  const std::vector<platform::SchemeResponse> responses = {
      options_response(),
      text_response(405, kMethodNotAllowed),
      scheme_response(JsonText{"[1]"}),
      scheme_response(RawBody{"ab"}),
      scheme_response(failure("no")),
  };
  for (const auto& response : responses) {
    // The size is unsigned, so n - 2 would wrap around for a shorter list.
    ASSERT_GE(response.headers.size(), 2u);
    const auto n = response.headers.size();
    EXPECT_THAT(response.headers[n - 2], Pair("Access-Control-Allow-Origin", "*"));
    EXPECT_THAT(response.headers[n - 1], Pair("Access-Control-Expose-Headers", "Ombrel-Response"));
  }
}

TEST(SchemeResponses, ReplyKindsChooseBodyAndTypes) {
  auto ok = scheme_response(JsonText{"{\"a\":1}"});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"a\":1}");
  // The two wildcards stand for the CORS headers, whose values are checked for all kinds of
  // response in the test above.
  EXPECT_THAT(ok.headers, ElementsAre(Pair("Content-Type", "application/json"),
                                      Pair("Ombrel-Response", "ok"), testing::_, testing::_));

  auto raw = scheme_response(RawBody{std::string("\x00\x01", 2)});
  EXPECT_EQ(raw.status, 200);
  EXPECT_EQ(raw.body, std::string("\x00\x01", 2));
  EXPECT_THAT(raw.headers, ElementsAre(Pair("Content-Type", "application/octet-stream"),
                                       Pair("Ombrel-Response", "ok"), testing::_, testing::_));

  auto error = scheme_response(failure("Command x not found"));
  // A failed command is still a 200 response. The page tells it from a result by the
  // Ombrel-Response header, and the message is sent as a JSON string.
  EXPECT_EQ(error.status, 200);
  EXPECT_EQ(error.body, "\"Command x not found\"");
  EXPECT_THAT(error.headers, ElementsAre(Pair("Content-Type", "application/json"),
                                         Pair("Ombrel-Response", "error"), testing::_, testing::_));

  auto options = options_response();
  EXPECT_EQ(options.status, 200);
  EXPECT_EQ(options.body, "");
  EXPECT_THAT(options.headers[0], Pair("Access-Control-Allow-Headers", "*"));
  // The allowed-headers entry and the two CORS headers; a preflight answer has no content type.
  EXPECT_EQ(options.headers.size(), 3u);
}

// The page URL comes from the webview and not from the message, which is why it is a separate
// argument of the parser.
constexpr std::string_view kFrame = "https://app.example/home";

TEST(MessageParser, ValidMessageBecomesInvokeRequest) {
  // The ids sit at both ends of the 32-bit range, and unknown fields at either level are ignored.
  auto parsed = parse_message(
      R"({"cmd":"plugin:shell|open","callback":4294967295,"error":0,"payload":{"path":"x"},
          "options":{"headers":{"Ombrel-Channel-Id":"7"},"customProtocolIpcBlocked":true,
                     "other":1},
          "__OMBREL_INVOKE_KEY__":"key","extra":null})",
      kFrame);
  ASSERT_THAT(parsed, IsOk());
  const auto& request = parsed->request;
  EXPECT_EQ(request.cmd, "plugin:shell|open");
  EXPECT_EQ(request.callback, 4294967295u);
  EXPECT_EQ(request.error, 0u);
  EXPECT_EQ(std::get<Json>(request.body), Json({{"path", "x"}}));
  EXPECT_EQ(request.invoke_key, "key");
  EXPECT_EQ(request.url.href(), kFrame);
  ASSERT_NE(find_header(request.headers, "ombrel-channel-id"), nullptr);
  EXPECT_EQ(*find_header(request.headers, "ombrel-channel-id"), "7");
}

TEST(MessageParser, OptionsMayBeAbsentOrNull) {
  // The three variants leave options out, set it to null and give it no members; none of them
  // yields a header.
  for (std::string_view options : {"", R"(,"options":null)", R"(,"options":{})"}) {
    auto text = std::string(R"({"cmd":"c","callback":1,"error":2,"payload":null,)") +
                R"("__OMBREL_INVOKE_KEY__":"k")" + std::string(options) + "}";
    auto parsed = parse_message(text, kFrame);
    ASSERT_THAT(parsed, IsOk()) << text;
    EXPECT_TRUE(parsed->request.headers.empty());
    // A null payload is present and kept as null. That differs from leaving the field out, which
    // fails, and from an empty scheme body, which becomes an empty object.
    EXPECT_TRUE(std::get<Json>(parsed->request.body).is_null());
  }
}

TEST(MessageParser, MalformedMessagesFail) {
  // Has neither braces nor the key, so each case can add its own ending and break one thing.
  const std::string head = R"("cmd":"c","callback":1,"error":2,"payload":{})";
  struct Case {
    std::string text;
    std::string message;  // exact, or a fragment when `fragment`
    bool fragment = false;
  };
  // Types are checked strictly: nothing is converted, so 1 is neither a string nor a boolean, and
  // ids outside the unsigned 32-bit range fail. Header names must be non-empty and free of spaces,
  // and values may not hold a line break. The message quotes the decoded value, so the last
  // character pair of x\ny appears after a real line break.
  const Case cases[] = {
      {"{", "parse error", true},
      {"[]", "invalid type: sequence, expected struct Message"},
      {"{" + head + "}", "missing field `__OMBREL_INVOKE_KEY__`"},
      {R"({"cmd":"c","callback":1,"error":2,"__OMBREL_INVOKE_KEY__":"k"})",
       "missing field `payload`"},
      {R"({"cmd":1,"callback":1,"error":2,"payload":{},"__OMBREL_INVOKE_KEY__":"k"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"cmd":"c","callback":-1,"error":2,"payload":{},"__OMBREL_INVOKE_KEY__":"k"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"c","callback":1,"error":4294967296,"payload":{},"__OMBREL_INVOKE_KEY__":"k"})",
       "invalid value: integer `4294967296`, expected u32"},
      {"{" + head + R"(,"__OMBREL_INVOKE_KEY__":null})", "invalid type: null, expected a string"},
      {"{" + head + R"(,"__OMBREL_INVOKE_KEY__":"k","options":[]})",
       "invalid type: sequence, expected struct Options"},
      {"{" + head + R"(,"__OMBREL_INVOKE_KEY__":"k","options":{"headers":{"a b":"v"}}})",
       "invalid header `a b` `v`"},
      {"{" + head + R"(,"__OMBREL_INVOKE_KEY__":"k","options":{"headers":{"":"v"}}})",
       "invalid header `` `v`"},
      {"{" + head + R"(,"__OMBREL_INVOKE_KEY__":"k","options":{"headers":{"a":"x\ny"}}})",
       "invalid header `a` `x\ny`"},
      {"{" + head + R"(,"__OMBREL_INVOKE_KEY__":"k","options":{"headers":{"a":1}}})",
       "invalid type: integer `1`, expected a string"},
      {"{" + head + R"(,"__OMBREL_INVOKE_KEY__":"k","options":{"customProtocolIpcBlocked":1}})",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_message(c.text, kFrame);
    ASSERT_FALSE(parsed) << c.text;
    // The JSON library words its own parse errors, so those are matched by a fragment and the
    // others exactly.
    if (c.fragment) {
      EXPECT_THAT(parsed.error().message, HasSubstr(c.message)) << c.text;
    } else {
      EXPECT_EQ(parsed.error().message, c.message) << c.text;
    }
  }
}

TEST(MessageParser, MessagesLargerThanTheCapAreRefused) {
  // A valid message padded with spaces: only its size can fail it.
  std::string text =
      R"({"cmd":"c","callback":1,"error":2,"payload":{},"__OMBREL_INVOKE_KEY__":"k"})";
  text.resize(text.size() + 4096, ' ');
  ASSERT_THAT(parse_message(text, kFrame), IsOk());
  text.resize(kMaxBodySize + 1, ' ');
  EXPECT_THAT(parse_message(text, kFrame),
              FailsWith("request body is larger than 268435456 bytes"));
}

TEST(MessageParser, UnparsableFrameUrlFails) {
  // The message itself is valid, so the frame URL alone causes the failure.
  auto parsed = parse_message(
      R"({"cmd":"c","callback":1,"error":2,"payload":{},"__OMBREL_INVOKE_KEY__":"k"})", "nowhere");
  ASSERT_FALSE(parsed);
  EXPECT_THAT(parsed.error().message, StartsWith("invalid URL"));
}

TEST(ReplyScript, EachReplyKindGoesToItsCallback) {
  EXPECT_EQ(reply_script(JsonText{"{\"a\":1}"}, 5, 6),
            "window.__OMBREL_INTERNALS__.runCallback(5, {\"a\":1})");
  // Bytes are written as unsigned decimals in an array, so FF becomes 255 and not -1.
  EXPECT_EQ(reply_script(RawBody{std::string("\x00\x7f\xff", 3)}, 5, 6),
            "window.__OMBREL_INTERNALS__.runCallback(5, [0,127,255])");
  EXPECT_EQ(reply_script(RawBody{}, 5, 6), "window.__OMBREL_INTERNALS__.runCallback(5, [])");
  EXPECT_EQ(reply_script(failure("boom"), 5, 6),
            "window.__OMBREL_INTERNALS__.runCallback(6, \"boom\")");
  // Text that is not JSON turns into a failure with the reader's message.
  auto bad = reply_script(JsonText{"{nope"}, 5, 6);
  // The reply was a success, but its text cannot be embedded, so the script goes to the error
  // callback 6 instead of 5.
  EXPECT_THAT(bad, StartsWith("window.__OMBREL_INTERNALS__.runCallback(6, \""));
  EXPECT_THAT(bad, HasSubstr("parse error"));
}

TEST(ReplyScript, LargeArraysTravelThroughJsonParse) {
  // One byte above the threshold of 10,240, the smallest array that takes the JSON.parse form.
  std::string array = "[" + std::string(10'239, ' ') + "]";  // 10,241 bytes
  EXPECT_THAT(reply_script(JsonText{array}, 1, 2),
              StartsWith("window.__OMBREL_INTERNALS__.runCallback(1, JSON.parse('["));
  // At 20,002 bytes this is far above the threshold, yet a string is pasted inline whatever its
  // length.
  std::string string = "\"" + std::string(20'000, 'a') + "\"";
  EXPECT_EQ(reply_script(JsonText{string}, 1, 2),
            "window.__OMBREL_INTERNALS__.runCallback(1, " + string + ")");
}

TEST(ConsoleError, MessageIsAJsonStringLiteral) {
  // Quotes and line breaks are escaped, so the message cannot end the literal early and break the
  // script.
  EXPECT_EQ(console_error_script("bad \"x\"\n"), R"(console.error("bad \"x\"\n"))");
}

}  // namespace
}  // namespace ombrel::ipc
