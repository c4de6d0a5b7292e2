/*
 * Checks how a capabilities document in JSON becomes grants, and how those grants answer access
 * questions. One table of commands is the source: it is turned into a document and parsed, and the
 * result is inspected first directly and then through a RuntimeAuthority. The same document is the
 * yardstick for the product's own context file. The last two tests use small hand-written
 * documents, one for entry order and scopes, one for error texts.
 */
#include "ombrel/acl/capabilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "ombrel/acl/authority.h"
#include "support/matchers.h"

namespace ombrel::acl {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The product's grants: every command below to local content in window "main"; shell|open
// also to the service's pages there.
const std::map<std::string, std::vector<std::string>> kLocalCommands = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "ombrel_version",
      "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "theme",
      "title"}},
};
constexpr std::string_view kServicePattern = "https://app.varnek.io/*";
// Compared with the strings from all_commands(), so the spelling must follow the same form. It is
// the one command that gets two grants.
constexpr std::string_view kOpen = "plugin:shell|open";

// Plugin and command are joined, so shell and open give `plugin:shell|open`. Plugins come in map
// order, but commands keep the order in which they are written: remove_listener comes before
// ombrel_version here.
std::vector<std::string> all_commands() {
  std::vector<std::string> out;
  for (const auto& [plugin, commands] : kLocalCommands)
    for (const auto& command : commands) out.push_back("plugin:" + plugin + "|" + command);
  return out;
}

// The local grant stands first and the remote one second. Tests below rely on this when they read
// entry 0 of the open command as local and entry 1 as remote.
Json product_capabilities() {
  return {{"grants",
           {{{"context", "local"}, {"windows", {"main"}}, {"commands", all_commands()}},
            {{"context", {{"remote", kServicePattern}}},
             {"windows", {"main"}},
             {"commands", {kOpen}}}}}};
}

TEST(Capabilities, ProductGrantsExpandPerCommand) {
  auto acl = parse_capabilities(product_capabilities());
  ASSERT_THAT(acl, IsOk());
  // The table holds 93 distinct commands. The second grant repeats one of them, so it adds an
  // entry under an existing key and leaves the count as it is.
  ASSERT_EQ(acl->grants.size(), 93u);
  EXPECT_TRUE(acl->denials.empty());
  EXPECT_TRUE(acl->command_scopes.empty());
  EXPECT_TRUE(acl->global_scopes.empty());
  EXPECT_FALSE(acl->has_app_manifest);

  std::string previous;
  for (const auto& [command, entries] : acl->grants) {
    // Names must ascend strictly, whatever their order in the document: ombrel_version now has to
    // come before remove_listener. The empty start value sorts before the first name.
    EXPECT_LT(previous, command);
    previous = command;
    ASSERT_EQ(entries.size(), command == kOpen ? 2u : 1u) << command;
    EXPECT_TRUE(entries[0].context.is_local()) << command;
    for (const auto& entry : entries) {
      ASSERT_EQ(entry.windows.size(), 1u);
      EXPECT_EQ(entry.windows[0].pattern(), "main");
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_EQ(entry.scope_key, std::nullopt);
    }
  }
  const auto& open = acl->grants.at(std::string(kOpen));
  ASSERT_NE(open[1].context.remote_pattern(), nullptr);
  EXPECT_EQ(open[1].context.remote_pattern()->text(), kServicePattern);
}

TEST(Capabilities, GrantMatrix) {
  auto acl = parse_capabilities(product_capabilities());
  ASSERT_THAT(acl, IsOk());
  // The authority takes over the parsed data; acl has been moved from and must not be read after
  // this.
  const RuntimeAuthority authority(std::move(*acl));
  const auto local = Origin::local();
  const auto service = Origin::remote(*web::Url::parse("https://app.varnek.io/home"));
  const auto service_root = Origin::remote(*web::Url::parse("https://app.varnek.io"));
  const auto stranger = Origin::remote(*web::Url::parse("https://evil.example/home"));
  const auto plain_http = Origin::remote(*web::Url::parse("http://app.varnek.io/home"));

  for (const auto& command : all_commands()) {
    const bool open = command == kOpen;
    auto from_local = authority.resolve_access(command, "main", "main", local);
    ASSERT_TRUE(from_local) << command;
    // Two entries are stored for shell|open, but the remote one does not match a local origin, so
    // a single entry comes back for it too.
    EXPECT_EQ(from_local->size(), 1u);
    EXPECT_TRUE(from_local->front().context.is_local());

    EXPECT_EQ(authority.resolve_access(command, "main", "main", service).has_value(), open)
        << command;
    // The grant names no webviews, so the webview label "other" makes no difference as long as the
    // window is "main".
    EXPECT_EQ(authority.resolve_access(command, "main", "other", service_root).has_value(), open)
        << command;
    // Window and webview labels are not interchangeable: a webview called "main" inside the window
    // "settings" does not satisfy the grant's `windows` list.
    EXPECT_FALSE(authority.resolve_access(command, "settings", "main", service)) << command;
    EXPECT_FALSE(authority.resolve_access(command, "settings", "settings", local)) << command;
    EXPECT_FALSE(authority.resolve_access(command, "main", "main", stranger)) << command;
    EXPECT_FALSE(authority.resolve_access(command, "main", "main", plain_http)) << command;
  }
  // Command names are compared whole. A plugin without a command, a trailing blank and a command
  // without its plugin prefix all miss, even though the table has a close neighbour for each.
  for (std::string_view command :
       {"plugin:shell|execute", "plugin:nosuch|x", "plugin:window", "plugin:shell|open ", "open"}) {
    EXPECT_FALSE(authority.resolve_access(command, "main", "main", local)) << command;
  }
  EXPECT_FALSE(authority.has_app_manifest());
}

// The product's context file, once it holds capabilities, must grant exactly the table above.
TEST(Capabilities, ProductContextFileGrantsTheTable) {
  const auto path = std::filesystem::path(VARNEK_SOURCE_DIR) / "config" / "varnek.conf.json";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  std::ifstream in(path);
  // The arguments mean no callback, exceptions on, comments ignored: the context file may contain
  // comments, but a syntax error throws and fails the test.
  const Json config = Json::parse(in, nullptr, true, true);
  if (!config.contains("capabilities")) GTEST_SKIP() << "no capabilities in " << path;

  auto product = parse_capabilities(config["capabilities"]);
  auto expected = parse_capabilities(product_capabilities());
  ASSERT_THAT(product, IsOk());
  ASSERT_THAT(expected, IsOk());
  EXPECT_EQ(product->has_app_manifest, false);
  EXPECT_TRUE(product->denials.empty());
  // Equal counts, together with the lookup of each expected command below, mean that the file
  // cannot hold an extra command unnoticed.
  ASSERT_EQ(product->grants.size(), expected->grants.size());
  for (const auto& [command, entries] : expected->grants) {
    ASSERT_TRUE(product->grants.contains(command)) << command;
    const auto& got = product->grants.at(command);
    ASSERT_EQ(got.size(), entries.size()) << command;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Entries are compared position by position, so the file has to list the local grant for the
      // open command before the remote one.
      EXPECT_EQ(got[i].context.is_local(), entries[i].context.is_local()) << command;
      ASSERT_EQ(got[i].windows.size(), 1u) << command;
      EXPECT_EQ(got[i].windows[0].pattern(), "main") << command;
      EXPECT_TRUE(got[i].webviews.empty()) << command;
    }
  }
  // The remote pattern names the service's origin: its start page must be covered.
  const auto& remote = *product->grants.at(std::string(kOpen))[1].context.remote_pattern();
  EXPECT_TRUE(remote.test(*web::Url::parse("https://app.varnek.io/home"))) << remote.text();
}

TEST(Capabilities, EntriesKeepGrantOrderAndCarryScopes) {
  // Command x is named by a remote grant and then by a local one, and its entries must keep that
  // order; y appears in the second grant alone. In commandScopes the key is a JSON member name and
  // therefore the text "7", while scopeKey is the number 7; parsing has to bring the two together.
  auto acl = parse_capabilities(
      {{"grants",
        {{{"context", {{"remote", "https://a.example"}}}, {"commands", {"x"}}, {"scopeKey", 7}},
         {{"context", "local"}, {"webviews", {"w-*"}}, {"commands", {"x", "y"}}}}},
       {"denied", {{{"context", "local"}, {"commands", {"z"}}}}},
       {"commandScopes", {{"7", {{"allow", {1, "two", {{"k", nullptr}}}}, {"deny", {2.5}}}}}},
       {"globalScopes", {{"shell", {{"allow", Json::array()}}}}},
       {"hasAppManifest", true}});
  ASSERT_THAT(acl, IsOk());
  const auto& x = acl->grants.at("x");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_FALSE(x[0].context.is_local());
  EXPECT_EQ(x[0].scope_key, 7u);
  EXPECT_TRUE(x[1].context.is_local());
  EXPECT_EQ(x[1].webviews.at(0).pattern(), "w-*");
  EXPECT_EQ(acl->grants.at("y").size(), 1u);
  EXPECT_EQ(acl->denials.at("z").size(), 1u);
  const auto& scope = acl->command_scopes.at(7);
  EXPECT_EQ(Value(Value::List(scope.allow)).to_json(), (Json{1, "two", {{"k", nullptr}}}));
  EXPECT_EQ(scope.deny.at(0), Value(2.5));
  EXPECT_TRUE(acl->global_scopes.contains("shell"));
  EXPECT_TRUE(acl->has_app_manifest);
}

TEST(Capabilities, MalformedDocumentsFail) {
  const Json local = {{"context", "local"}, {"windows", {"main"}}, {"commands", {"c"}}};
  // Copies a valid grant and sets one member, so the document has a single fault and the error can
  // be tied to it.
  auto with = [&](std::string_view key, Json value) {
    Json entry = local;
    entry[std::string(key)] = std::move(value);
    return Json{{"grants", {entry}}};
  };
  struct Case {
    Json document;
    std::string_view error;
  };
  // Near misses such as `denials` for `denied` and `webview` for `webviews` must be errors, not
  // members that are silently ignored. With scopeKey 4 the grant itself is well formed and the
  // lookup of the scope fails, so that message names the command c instead of grant 0.
  const Case cases[] = {
      {Json::array(), "invalid capabilities: expected an object"},
      {Json::object(), "invalid capabilities: missing `grants`"},
      {{{"grants", Json::array()}, {"denials", Json::array()}},
       "invalid capabilities: document: unknown member `denials`"},
      {with("webview", {"x"}), "invalid capabilities: grants 0: unknown member `webview`"},
      {with("context", "remote"), "invalid capabilities: grants 0: `context` must be"},
      {with("context", {{"remote", "https://a.example/("}}),
       "invalid capabilities: grants 0: remote pattern `https://a.example/(`: "},
      {with("windows", {"[main"}), "invalid capabilities: grants 0: label pattern `[main`: "},
      {with("windows", "main"), "invalid capabilities: grants 0: `windows` must be an array"},
      {with("commands", {""}), "invalid capabilities: grants 0: `commands` must hold"},
      {with("scopeKey", -1), "invalid capabilities: grants 0: `scopeKey` must be"},
      {with("scopeKey", 4), "invalid capabilities: c: no command scope with key 4"},
      {{{"grants", Json::array()}, {"commandScopes", {{"x1", Json::object()}}}},
       "invalid capabilities: scope key `x1` is not a number"},
      {{{"grants", Json::array()}, {"hasAppManifest", "no"}},
       "invalid capabilities: `hasAppManifest` must be a boolean"},
  };
  for (const auto& c : cases) {
    auto acl = parse_capabilities(c.document);
    ASSERT_FALSE(acl) << c.document;
    // Compared by prefix, because the expected text for a bad pattern stops where the detail about
    // its syntax begins.
    EXPECT_THAT(acl.error().message, StartsWith(std::string(c.error))) << c.document;
  }
}

}  // namespace
}  // namespace ombrel::acl
