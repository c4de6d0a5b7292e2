/*
 * Tests the file that keeps permission answers per origin between runs. The fixture gives each
 * test its own folder and captures the log; the tests then build a store on the path, look at what
 * it loaded, and check what remember() leaves on disk by reading the file or by opening a second
 * store. Beyond the normal round trip they cover content that cannot be used, entries that are not
 * known, and a path that cannot be written.
 */
#include "ombrel/browser/permission_store.h"

#include <gmock/gmock.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ombrel/base/log.h"
#include "support/matchers.h"

namespace ombrel::browser {
namespace {

namespace fs = std::filesystem;

// The folder is named after the process and the test, so tests that run side by side do not meet.
// SetUp only prepares the path: neither `data` nor the file exists until write() or a store
// creates them.
class PermissionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("permission-store-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of an earlier run with the same process id would otherwise be loaded as answers.
    fs::remove_all(m_dir);
    m_path = (m_dir / "data" / "permissions.json").string();
    log::set_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_log));
  }
  void TearDown() override {
    // The sink writes into m_log, which dies with the fixture, so it has to be let go first.
    log::set_sink(nullptr);
    fs::remove_all(m_dir);
  }
  // A store makes the folder itself when it saves, but a test that plants a file beforehand needs
  // it made here.
  void write(const std::string& text) {
    fs::create_directories(fs::path(m_path).parent_path());
    std::ofstream(m_path) << text;
  }
  // A missing file reads as empty text, not as an error. The temporary stream lives until the end
  // of the statement, which is as long as its buffer is needed.
  std::string read() {
    std::stringstream text;
    text << std::ifstream(m_path).rdbuf();
    return text.str();
  }

  fs::path m_dir;
  std::string m_path;
  std::ostringstream m_log;
};

TEST_F(PermissionStoreTest, AnswersSurviveARestartPerOriginAndPermission) {
  {
    PermissionStore store(m_path);  // no file yet: no answers, no warning
    // nullopt means never answered, which callers must keep apart from a stored false.
    EXPECT_EQ(store.answer("https://a.example", Permission::Notifications), std::nullopt);
    ASSERT_THAT(store.remember("https://a.example", Permission::Notifications, true), IsOk());
    ASSERT_THAT(store.remember("https://a.example", Permission::Camera, false), IsOk());
    ASSERT_THAT(store.remember("https://b.example:8443", Permission::Notifications, false), IsOk());
  }
  PermissionStore again(m_path);
  EXPECT_EQ(again.answer("https://a.example", Permission::Notifications), true);
  EXPECT_EQ(again.answer("https://a.example", Permission::Camera), false);
  EXPECT_EQ(again.answer("https://a.example", Permission::Microphone), std::nullopt);
  EXPECT_EQ(again.answer("https://b.example:8443", Permission::Notifications), false);
  // The port is part of the key, so the answer for port 8443 says nothing about the default port.
  EXPECT_EQ(again.answer("https://b.example", Permission::Notifications), std::nullopt);
  EXPECT_THAT(again.origins(Permission::Notifications, true),
              ::testing::ElementsAre("https://a.example"));
  EXPECT_THAT(again.origins(Permission::Notifications, false),
              ::testing::ElementsAre("https://b.example:8443"));
  EXPECT_EQ(m_log.str(), "");
}

TEST_F(PermissionStoreTest, ACorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
  // Not only broken JSON counts as corrupt: `[]` and an `origins` that is a list parse well but
  // have the wrong shape.
  const std::vector<std::string> corrupt{
      "{\"origins\": {\"https://a.example\": {\"notifications\": \"allow\"", "[]",
      "{\"origins\": []}", "", "\xff\xfe"};
  for (const auto& text : corrupt) {
    write(text);
    ::testing::internal::CaptureStderr();
    // The file is loaded in the constructor, so that is the only call the stderr capture has to
    // enclose. The complaint is looked for on stderr and not in m_log.
    PermissionStore store(m_path);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(store.answer("https://a.example", Permission::Notifications), std::nullopt) << text;
    EXPECT_FALSE(fs::exists(m_path)) << text;
    // The bad file was moved away, so its path is free for a new one. The next round's write()
    // replaces what is saved here.
    ASSERT_THAT(store.remember("https://a.example", Permission::Geolocation, true), IsOk());
    EXPECT_EQ(PermissionStore(m_path).answer("https://a.example", Permission::Geolocation), true);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_THAT(said, ::testing::HasSubstr("corrupt")) << said;
  }
  // Each one is still there, under a name of its own, as it was.
  std::vector<std::string> aside;
  // Five rounds must leave five files aside. If two rounds used the same name, one text would be
  // missing from the comparison, which ignores order because a directory is listed in no fixed
  // one.
  for (const auto& entry : fs::directory_iterator(fs::path(m_path).parent_path())) {
    const auto name = entry.path().filename().string();
    // This is the good file saved in the last round.
    if (name == "permissions.json") continue;
    EXPECT_THAT(name, ::testing::StartsWith("permissions.json.corrupt-"));
    std::stringstream text;
    text << std::ifstream(entry.path()).rdbuf();
    aside.push_back(text.str());
  }
  EXPECT_THAT(aside, ::testing::UnorderedElementsAreArray(corrupt));
}

TEST_F(PermissionStoreTest, UnknownNamesAndValuesArePassedOver) {
  // An unknown permission, an unknown word, a boolean in place of a word and an origin that holds
  // a number each drop out alone; the entries beside them still load.
  write(R"({"origins": {"https://a.example": {"notifications": "allow", "telepathy": "allow",
            "camera": "maybe", "microphone": true, "geolocation": "deny"}, "https://b": 3}})");
  PermissionStore store(m_path);
  EXPECT_EQ(store.answer("https://a.example", Permission::Notifications), true);
  EXPECT_EQ(store.answer("https://a.example", Permission::Geolocation), false);
  // A value that makes no sense reads as unanswered, not as denied.
  EXPECT_EQ(store.answer("https://a.example", Permission::Camera), std::nullopt);
  EXPECT_EQ(store.answer("https://a.example", Permission::Microphone), std::nullopt);
  EXPECT_EQ(m_log.str(), "");
}

TEST_F(PermissionStoreTest, WritesAtomicallyAndLeavesNoTemporaryFile) {
  write("{\"origins\": {}}");
  // A hard link to the old file keeps its content: the store renames a new file over the name
  // instead of rewriting the old file in place.
  const auto old_link = (m_dir / "old.json").string();
  // The link lies beside the `data` folder and not in it, so the listing at the end shows only
  // what the store leaves there.
  fs::create_hard_link(m_path, old_link);
  PermissionStore store(m_path);
  ASSERT_THAT(store.remember("https://a.example", Permission::ClipboardRead, true), IsOk());
  std::stringstream old_text;
  old_text << std::ifstream(old_link).rdbuf();
  EXPECT_EQ(old_text.str(), "{\"origins\": {}}");
  EXPECT_THAT(read(), ::testing::HasSubstr("\"clipboard-read\": \"allow\""));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(m_path).parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::ElementsAre("permissions.json"));
}

TEST_F(PermissionStoreTest, AFileThatCannotBeWrittenFailsButTheAnswerHoldsForThisRun) {
  // Its folder's place is taken by a file.
  fs::create_directories(m_dir);
  // A plain file in the folder's place makes the write fail even for root, which file modes would
  // not stop.
  std::ofstream(m_dir / "data") << "not a folder";
  PermissionStore store(m_path);
  EXPECT_THAT(store.remember("https://a.example", Permission::Notifications, true),
              FailsWith(kPermissionStoreNotWritten));
  // The answer is kept in memory although saving it failed, so a caller can report the error and
  // carry on.
  EXPECT_EQ(store.answer("https://a.example", Permission::Notifications), true);
}

}  // namespace
}  // namespace ombrel::browser
