/*
 * Checks the text form of a WatchRequest in both directions. A request must come back from
 * encoding and decoding with its fields unchanged, and text that does not describe a usable watch
 * must decode to nothing.
 */
#include "plugins/updater/watch_mode.h"

#include <gtest/gtest.h>

namespace ombrel::updater {
namespace {

using namespace std::chrono_literals;

// The description crosses an exec in the environment: every path and argument survives it.
TEST(WatchRequest, SurvivesItsTextForm) {
  WatchRequest request;
  // Quotes, spaces and $(x) would be altered if the text were ever expanded by a shell.
  request.update = {"/opt/it's \"apps\" $(x)/Varnek.app", "1.3.0", "1.4.0"};
  request.bound = 30000ms;
  request.program = "/opt/it's \"apps\" $(x)/Varnek.app/Contents/MacOS/varnek";
  // The empty argument must keep its place in the list, and \xc3\xa9 is a two-byte UTF-8
  // character.
  request.args = {"varnek", "two words", "", "--flag=\xc3\xa9"};
  auto read = decode_watch_request(encode_watch_request(request));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->update.install_location, request.update.install_location);
  EXPECT_EQ(read->update.old_version, "1.3.0");
  EXPECT_EQ(read->update.new_version, "1.4.0");
  EXPECT_EQ(read->bound, 30000ms);
  EXPECT_EQ(read->program, request.program);
  EXPECT_EQ(read->args, request.args);
  EXPECT_TRUE(read->update.package_folder.empty());

  // A package's watch: no install location, its kept packages instead.
  request.update = {{}, "1.3.0", "1.4.0", "/home/u/.cache/io.varnek.desktop/update-package"};
  read = decode_watch_request(encode_watch_request(request));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->update.install_location.empty());
  EXPECT_EQ(read->update.package_folder, request.update.package_folder);
}

TEST(WatchRequest, AnUnreadableDescriptionStartsNoWatch) {
  // Besides text that is no JSON object, the rows cover absent program and args, an empty install
  // with no package folder, a zero bound, and a version given as a number.
  for (const char* text :
       {"", "not json", "[]", R"({"install":"/a","old":"1","new":"2","bound":1000})",
        R"({"install":"","old":"1","new":"2","bound":1000,"program":"/p","args":[]})",
        R"({"install":"/a","old":"1","new":"2","bound":0,"program":"/p","args":[]})",
        R"({"install":"/a","old":1,"new":"2","bound":1000,"program":"/p","args":[]})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decode_watch_request(text));
  }
}

}  // namespace
}  // namespace ombrel::updater
