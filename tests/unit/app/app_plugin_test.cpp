/*
 * Sends the app plugin's commands through a headless application and checks the reply text
 * together with what the toolkit recorded or the disk holds. The fixture points XDG_DATA_HOME at a
 * folder of its own before it builds the application, grants the commands and opens the window
 * "main", from whose web view call() sends them. The data store tests use real directories below
 * that folder, some made by the test itself and some by creating a window. The bundle marker and
 * identifier text tests need no application and call the functions directly.
 */
#include "ombrel/app/app_plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ombrel/app/bundle_type.h"
#include "ombrel/app/data_stores.h"
#include "ombrel/base/log.h"
#include "ombrel/image/image.h"
#include "ombrel/manager/window_creation.h"
#include "support/matchers.h"
#include "support/test_app.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Optional;

// Near misses fall back to "app": the unlisted DMG, a lower-case suffix, a trailing space, a
// missing first underscore, and a text that merely ends in DEB. Comparing only the last three
// characters would wrongly turn that last one into "deb".
TEST(BundleType, TheWholeMarkerDecides) {
  const std::string stem = "__OMBREL_BUNDLE_TYPE_VAR";
  struct Case {
    std::string marker;
    std::string type;
  };
  for (const auto& c : std::vector<Case>{
           {stem + "UNK", "app"},
           {stem + "DEB", "deb"},
           {stem + "RPM", "rpm"},
           {stem + "APP", "appimage"},
           {stem + "MSI", "msi"},
           {stem + "NSS", "nsis"},
           {stem + "DMG", "app"},
           {stem + "deb", "app"},
           {stem + "DEB ", "app"},
           {stem.substr(1) + "DEB", "app"},
           {"__OMBREL_BUNDLE_TYPE_XYZDEB", "app"},
           {"", "app"},
       }) {
    SCOPED_TRACE(c.marker);
    EXPECT_EQ(to_string(bundle_type_from_marker(c.marker)), c.type);
  }
}

TEST(BundleType, TheBinaryCarriesTheUntouchedMarkerForAPackagingStepToRewrite) {
  EXPECT_EQ(current_bundle_type(), BundleType::App);
  // Opened at its end, so tellg() gives the size of the running executable; the seek back to 0 has
  // to come before the read.
  std::ifstream binary("/proc/self/exe", std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(binary.tellg()), '\0');
  binary.seekg(0);
  binary.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The terminating NUL belongs to the search, so a longer string that only begins with the marker
  // does not count as a match.
  EXPECT_NE(bytes.find(std::string(kBundleTypeMarker) + '\0'), std::string::npos);
}

// Bytes are written in array order, two lower-case digits each, so id[0] = 0x00 and id[1] = 0x11
// start the text as "0011".
TEST(DataStores, IdentifiersNameDirectoriesByTheirUuidText) {
  const data_stores::Identifier id{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  EXPECT_EQ(data_stores::to_text(id), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_THAT(data_stores::parse("00112233-4455-6677-8899-aabbccddeeff"), Optional(id));
  // In order: upper-case digits, no dashes, a digit that is not hexadecimal, one digit too few,
  // and nothing at all. Accepting the upper-case form would give one identifier two directory
  // names on a case-sensitive file system.
  for (const char* bad :
       {"00112233-4455-6677-8899-AABBCCDDEEFF", "00112233445566778899aabbccddeeff",
        "00112233-4455-6677-8899-aabbccddeefg", "00112233-4455-6677-8899-aabbccddeef", ""}) {
    EXPECT_EQ(data_stores::parse(bad), std::nullopt) << bad;
  }
}

// An application with the "app" commands granted, keeping its data under a private folder.
class AppPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    m_data_home = fs::temp_directory_path() /
                  ("ombrel-app-plugin-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ::setenv("XDG_DATA_HOME", m_data_home.c_str(), 1);
    std::vector<std::string> commands;
    // Each name becomes a full command such as "plugin:app|name". A test that calls a further
    // command has to add it here.
    for (const char* name :
         {"name", "version", "ombrel_version", "identifier", "bundle_type", "app_show", "app_hide",
          "default_window_icon", "set_app_theme", "set_dock_visibility",
          "fetch_data_store_identifiers", "remove_data_store", "register_listener"}) {
      commands.push_back(std::string("plugin:app|") + name);
    }
    // Belongs to another plugin; the icon test needs it to close a resource by its id.
    commands.push_back("plugin:resources|close");
    m_app = std::make_unique<testing::TestApp>(testing::local_context(commands));
    m_main = m_app->open("main");
  }
  // The application is still alive here, because the fixture's members are destroyed only after
  // TearDown returns.
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(m_data_home);
  }

  // Gives the reply as one string, "ok " or "error " followed by JSON, for example `ok null`.
  // Tests compare it whole, or cut off the first three characters to read a value.
  std::string call(const std::string& command, const Json& payload = Json::object()) {
    return m_app->call_local(*m_main, command, payload);
  }
  platform::headless::HeadlessToolkit& toolkit() { return m_app->toolkit(); }
  // The folder below the data home is named by the application's identifier, the same text that
  // the identifier command returns.
  fs::path stores() const { return m_data_home / "io.varnek.desktop/webview-data-stores"; }

  // Members are destroyed in reverse order, so m_main gives up its share of the web view before
  // m_app goes.
  fs::path m_data_home;
  std::unique_ptr<testing::TestApp> m_app;
  std::shared_ptr<Webview> m_main;
};

TEST_F(AppPlugin, ReadsTheApplicationsOwnValues) {
  EXPECT_EQ(call("plugin:app|name"), "ok \"Varnek\"");
  EXPECT_EQ(call("plugin:app|version"), "ok \"1.3.0\"");
  EXPECT_EQ(call("plugin:app|ombrel_version"), "ok \"2.10.3\"");
  EXPECT_EQ(call("plugin:app|identifier"), "ok \"io.varnek.desktop\"");
  EXPECT_EQ(call("plugin:app|bundle_type"), "ok \"app\"");
  // Granted, but no listener registry on this platform.
  EXPECT_EQ(call("plugin:app|register_listener", {{"event", "back-button"}}),
            "error \"Command register_listener not found\"");
}

TEST_F(AppPlugin, HidingAndShowingGoToTheWholeApplication) {
  EXPECT_EQ(call("plugin:app|app_hide"), "ok null");
  EXPECT_FALSE(toolkit().app_record().visible);
  EXPECT_EQ(call("plugin:app|app_show"), "ok null");
  EXPECT_TRUE(toolkit().app_record().visible);
}

// Only "dark", in whatever case, selects the dark theme. Other strings, even "Dusk" and the empty
// one, give the light theme, while null and a missing key both reach the toolkit as no theme.
TEST_F(AppPlugin, ThemeTextsAreReadCaseInsensitivelyAndNullFollowsTheDesktop) {
  using platform::Theme;
  struct Case {
    Json payload;
    std::optional<Theme> theme;
  };
  const std::vector<Case> cases{
      {{{"theme", "dark"}}, Theme::Dark},   {{{"theme", "DaRK"}}, Theme::Dark},
      {{{"theme", "light"}}, Theme::Light}, {{{"theme", "Dusk"}}, Theme::Light},
      {{{"theme", ""}}, Theme::Light},      {{{"theme", nullptr}}, std::nullopt},
      {Json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(call("plugin:app|set_app_theme", c.payload), "ok null");
    EXPECT_EQ(toolkit().app_record().themes.back(), c.theme);
  }
  EXPECT_EQ(call("plugin:app|set_app_theme", {{"theme", 5}}),
            "error \"invalid args `theme` for command `set_app_theme`: invalid type: integer `5`, "
            "expected a string\"");
  // One record for each accepted call, seven in all, shows that the call with the number 5 was
  // refused before it reached the toolkit.
  EXPECT_EQ(toolkit().app_record().themes.size(), cases.size());
}

TEST_F(AppPlugin, DockVisibilityGivesTheFocusBackToTheWindowThatHadIt) {
  m_app->open("other");
  // The command is sent from "main" while "other" has the focus, so the check below can tell the
  // focused window from the calling one.
  const auto other = *m_app->handle().get_window("other")->native();
  toolkit().set_focused(other);
  EXPECT_EQ(call("plugin:app|set_dock_visibility", {{"visible", false}}), "ok null");
  EXPECT_FALSE(toolkit().app_record().dock_visible);
  EXPECT_THAT(toolkit().app_record().focus_requests, ElementsAre(other));

  toolkit().set_focused(std::nullopt);
  EXPECT_EQ(call("plugin:app|set_dock_visibility", {{"visible", true}}), "ok null");
  EXPECT_TRUE(toolkit().app_record().dock_visible);
  // Still the one request from the first call: with no window focused beforehand, there is none to
  // give the focus back to.
  EXPECT_EQ(toolkit().app_record().focus_requests.size(), 1u);
  EXPECT_EQ(call("plugin:app|set_dock_visibility", Json::object()),
            "error \"invalid args `visible` for command `set_dock_visibility`: command "
            "set_dock_visibility missing required key visible\"");
}

TEST_F(AppPlugin, EachDefaultWindowIconIsAnIndependentCopy) {
  auto first = call("plugin:app|default_window_icon");
  auto second = call("plugin:app|default_window_icon");
  // A prefix test that must stop the test on failure, since std::stoul below would throw on an
  // error text.
  ASSERT_EQ(first.rfind("ok ", 0), 0u) << first;
  ASSERT_NE(first, second);
  // Skips "ok " and reads the resource id, so "ok 7" would give 7.
  const auto rid = static_cast<ResourceId>(std::stoul(first.substr(3)));
  const auto other = static_cast<ResourceId>(std::stoul(second.substr(3)));
  EXPECT_EQ(call("plugin:resources|close", {{"rid", rid}}), "ok null");
  // Looked up after the first id was closed. If both ids shared one entry, this would fail.
  auto icon = m_main->resources().get<image::Image>(other);
  ASSERT_THAT(icon, IsOk());
  const auto& expected = *m_app->handle().manager().context().default_window_icon;
  EXPECT_EQ((*icon)->rgba(), expected.rgba);
  EXPECT_EQ((*icon)->width(), expected.width);
}

// Follows one store through its life: created with the window, refused for removal while its web
// view exists, and removed after the window is destroyed.
TEST_F(AppPlugin, DataStoresOfWindowsAreListedAndRemovedOnceNoWebViewUsesThem) {
  const data_stores::Identifier id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Pages send and receive an identifier as an array of 16 numbers, not as the dashed text that
  // names the directory.
  const Json uuid = Json(std::vector<int>(id.begin(), id.end()));
  const auto store = m_data_home / "io.varnek.desktop/webview-data-stores" /
                     "01020304-0506-0708-090a-0b0c0d0e0f10";
  // Creates the parent folder only, so the store found below was made by creating the window. The
  // extra directory must stay out of the listing because its name is no identifier.
  fs::create_directories(store.parent_path() / "not-a-store");

  config::WindowConfig config;
  config.label = "stored";
  config.data_store_identifier = id;
  auto created = create_window_with_webview(m_app->handle(), config);
  ASSERT_THAT(created, IsOk());
  EXPECT_EQ(m_app->attributes(*created->webview).data_directory, store.string());
  EXPECT_TRUE(fs::is_directory(store));

  EXPECT_EQ(call("plugin:app|fetch_data_store_identifiers"),
            "ok [[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]]");
  EXPECT_EQ(call("plugin:app|remove_data_store", {{"uuid", uuid}}),
            "error \"runtime error: failed to remove data store\"");
  // The refused removal must leave the directory where it is.
  EXPECT_TRUE(fs::is_directory(store));

  // Takes the web view down with its window, which is what lets the next removal succeed.
  toolkit().destroy_window(*created->window->native());
  EXPECT_EQ(call("plugin:app|remove_data_store", {{"uuid", uuid}}), "ok null");
  EXPECT_FALSE(fs::exists(store));
  EXPECT_EQ(call("plugin:app|fetch_data_store_identifiers"), "ok []");
  EXPECT_EQ(call("plugin:app|remove_data_store", {{"uuid", uuid}}), "ok null");  // gone already
  EXPECT_EQ(call("plugin:app|remove_data_store", {{"uuid", {1, 2}}}),
            "error \"invalid args `uuid` for command `remove_data_store`: invalid length 2, "
            "expected an array of length 16\"");
}

TEST_F(AppPlugin, AStoreEntryThatCannotBeReadIsSkippedAndAnUnreadableFolderFails) {
  // Two stores among broken entries (dangling links and a loop), so that in whatever order the
  // folder lists them, a broken one comes first.
  const auto name = [](int first) {
    // Valid for a single digit only: 3 gives "03000000-…", which is listed as [3,0,0,…].
    return "0" + std::to_string(first) + "000000-0000-0000-0000-000000000000";
  };
  fs::create_directories(stores() / name(1));
  fs::create_directories(stores() / name(3));
  // The target does not exist, so these names parse as identifiers but lead to no directory.
  for (int first : {0, 2, 5, 6, 7, 8}) {
    fs::create_directory_symlink(m_data_home / "nowhere", stores() / name(first));
  }
  // A link to itself cannot be resolved at all, which is an error and not merely a missing target.
  // The log check below looks for this entry.
  fs::create_directory_symlink(name(4), stores() / name(4));
  std::ostringstream logged;
  log::set_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(logged));
  EXPECT_EQ(call("plugin:app|fetch_data_store_identifiers"),
            "ok [[1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],[3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]]");
  // The sink writes through a reference to `logged`, so it has to be replaced before that stream
  // goes out of scope.
  log::set_sink(nullptr);
  EXPECT_THAT(logged.str(), HasSubstr("skipping data store " + (stores() / name(4)).string()));

  // Puts a plain file where the folder was, so that listing itself fails and the command reports
  // the error instead of an empty list.
  fs::remove_all(stores());
  std::ofstream(stores().string()) << "not a folder";
  EXPECT_EQ(call("plugin:app|fetch_data_store_identifiers"),
            "error \"runtime error: failed to list data stores: Not a directory\"");
}

// Removal in two steps: the main thread only lets go of the store and moves it aside; the
// deletion, as long as the store is large, happens elsewhere.
TEST_F(AppPlugin, DetachingAStoreLeavesItsDeletionToTheCallerAndFreesItsName) {
  const data_stores::Identifier id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const auto store = stores() / data_stores::to_text(id);
  fs::create_directories(store / "cache");
  std::ofstream(store / "cache/blob") << "bytes";

  // The result has two layers: an error if detaching failed, and otherwise an optional path that
  // is empty when there was no store. Both are asserted before the path is read with **detached.
  auto detached = data_stores::detach(toolkit(), stores().string(), id);
  ASSERT_THAT(detached, IsOk());
  ASSERT_TRUE(detached->has_value());
  EXPECT_FALSE(fs::exists(store));
  EXPECT_TRUE(fs::exists(fs::path(**detached) / data_stores::to_text(id) / "cache/blob"))
      << "nothing is deleted on the main thread";
  // The store that was moved aside must not show up under its identifier while it waits for
  // deletion.
  EXPECT_EQ(call("plugin:app|fetch_data_store_identifiers"), "ok []");

  // A web view made for the same store before the deletion ends keeps what it writes.
  config::WindowConfig config;
  config.label = "stored";
  config.data_store_identifier = id;
  ASSERT_THAT(create_window_with_webview(m_app->handle(), config), IsOk());
  // Written to the original path, which now belongs to the new store; erase() gets the detached
  // path and must not touch this one.
  std::ofstream(store / "fresh") << "kept";
  EXPECT_THAT(data_stores::erase(**detached), IsOk());
  EXPECT_FALSE(fs::exists(**detached));
  EXPECT_TRUE(fs::exists(store / "fresh"));

  // The remaining 15 bytes are zero. No directory has this name, which counts as success with
  // nothing to erase.
  const data_stores::Identifier absent{9};
  auto none = data_stores::detach(toolkit(), stores().string(), absent);
  ASSERT_THAT(none, IsOk());
  EXPECT_EQ(*none, std::nullopt);
}

}  // namespace
}  // namespace ombrel
