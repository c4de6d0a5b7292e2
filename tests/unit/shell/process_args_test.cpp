/*
 * Checks how the arguments of the process commands are decoded from JSON and how captured bytes go
 * back to the page. The decode overloads fill a caller's object and report a mismatch as an error.
 * output_mode turns an encoding name into a mode, and output_value applies that mode to the bytes.
 */
#include "plugins/shell/process_args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"

namespace ombrel::shell {
namespace {

using Json = nlohmann::json;

TEST(ProcessArgs, ExecuteArgsAndBufferForms) {
  ExecuteArgs args;
  // The same object is decoded into again and again, so a successful decode has to replace the
  // form held before.
  ASSERT_THAT(decode(Json(nullptr), args), IsOk());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(args.value));
  ASSERT_THAT(decode(Json("-l"), args), IsOk());
  EXPECT_EQ(std::get<std::string>(args.value), "-l");
  ASSERT_THAT(decode(Json{"a", "b"}, args), IsOk());
  EXPECT_EQ(std::get<std::vector<std::string>>(args.value), (std::vector<std::string>{"a", "b"}));
  // One number among the strings is enough to refuse the whole list.
  for (const Json& bad : {Json(1), Json{"a", 1}, Json::object()}) {
    EXPECT_THAT(decode(bad, args),
                FailsWith("data did not match any variant of untagged enum ExecuteArgs"))
        << bad;
  }

  Buffer buffer;
  ASSERT_THAT(decode(Json("h\u00e9"), buffer), IsOk());
  EXPECT_EQ(buffer.bytes, "h\xc3\xa9");
  ASSERT_THAT(decode(Json{0, 255, 10}, buffer), IsOk());
  // The explicit length keeps the leading zero byte, which would otherwise end the literal at
  // once.
  EXPECT_EQ(buffer.bytes, std::string("\x00\xff\n", 3));
  // 256 and -1 lie just outside the range of a byte and are refused, not wrapped.
  for (const Json& bad : {Json{256}, Json{-1}, Json(nullptr), Json{{"a", 1}}}) {
    EXPECT_THAT(decode(bad, buffer),
                FailsWith("data did not match any variant of untagged enum Buffer"))
        << bad;
  }
}

TEST(ProcessArgs, EnvAbsentInheritsAndNullClears) {
  CommandOptions absent;
  ASSERT_THAT(decode(Json::object(), absent), IsOk());
  // An empty map means that nothing is added to the inherited environment. A missing map, as left
  // by null below, means that the child starts without one.
  ASSERT_TRUE(absent.env);
  EXPECT_TRUE(absent.env->empty());

  CommandOptions cleared;
  ASSERT_THAT(decode(Json{{"env", nullptr}, {"cwd", "/tmp"}, {"sidecar", true}}, cleared), IsOk());
  EXPECT_FALSE(cleared.env);
  EXPECT_EQ(cleared.cwd, "/tmp");
  EXPECT_TRUE(cleared.sidecar);

  CommandOptions added;
  ASSERT_THAT(decode(Json{{"env", {{"A", "1"}}}}, added), IsOk());
  EXPECT_EQ(added.env, (std::map<std::string, std::string>{{"A", "1"}}));
  EXPECT_FALSE(decode(Json{{"env", {{"A", 1}}}}, added));
}

TEST(ProcessArgs, OutputModes) {
  EXPECT_EQ(output_mode(std::nullopt)->kind, OutputMode::Kind::StrictUtf8);
  EXPECT_EQ(output_mode("raw")->kind, OutputMode::Kind::Raw);
  // Encoding labels are trimmed and read without regard to case, and Latin1 is a label of
  // windows-1252 in the web's encoding standard. The name raw is matched exactly, so RAW below is
  // taken for an unknown encoding.
  auto latin = output_mode(" Latin1 ");
  ASSERT_THAT(latin, IsOk());
  EXPECT_EQ(latin->kind, OutputMode::Kind::Text);
  EXPECT_EQ(latin->encoding, web::Encoding::Windows1252);
  EXPECT_THAT(output_mode("RAW"), FailsWith("unknown encoding RAW"));
  EXPECT_THAT(output_mode("utf-7"), FailsWith("unknown encoding utf-7"));
}

TEST(ProcessArgs, OutputValues) {
  struct Case {
    std::string encoding;  // "" for strict UTF-8
    std::string bytes;
    Json expected;
  };
  // Text modes drop their own byte-order mark and replace bad bytes, so ff fe becomes two
  // replacement characters in UTF-8. In the utf-16le case with fe ff, the mark is read as U+FFFE
  // and the bytes 00 61 as U+6100.
  const Case cases[] = {
      {"", "a\n", "a\n"},
      {"", "\xef\xbb\xbfx", "\ufeffx"},  // strict UTF-8 keeps a byte-order mark
      {"utf-8", "\xef\xbb\xbfx\n", "x\n"},
      {"utf-8", "\xff\xfex", "\ufffd\ufffdx"},
      {"utf-16le", std::string("\xff\xfe" "a\0", 4), "a"},
      {"utf-16le", std::string("\xfe\xff\0a", 4), "\ufffe\u6100"},  // not its own mark
      {"utf-16be", std::string("\xfe\xff\0a", 4), "a"},
      {"windows-1252", "\xef\xbb\xbf", "\u00ef\u00bb\u00bf"},
      {"raw", std::string("\0\xff", 2), Json{0, 255}},
  };
  for (const auto& c : cases) {
    auto mode = output_mode(c.encoding.empty() ? std::nullopt : std::optional(c.encoding));
    ASSERT_THAT(mode, IsOk());
    auto value = output_value(c.bytes, *mode);
    ASSERT_THAT(value, IsOk()) << c.encoding;
    EXPECT_EQ(*value, c.expected) << c.encoding;
  }
  const OutputMode strict;
  // Byte ff cannot begin a sequence, so it is invalid by itself. In the next check e2 82 starts a
  // sequence of three bytes that ends early, which counts as incomplete. Both messages give the
  // offset after ab.
  EXPECT_THAT(output_value("ab\xff", strict),
              FailsWith("invalid utf-8 sequence of 1 bytes from index 2"));
  EXPECT_THAT(output_value("ab\xe2\x82", strict),
              FailsWith("incomplete utf-8 byte sequence from index 2"));
}

}  // namespace
}  // namespace ombrel::shell
