/*
 * Checks which capability entries a RuntimeAuthority returns for a command call, and how it
 * decodes the scopes attached to them. Each test builds its authority from inline capability JSON.
 * The access tests flatten the result of resolve_access into short tags, so that a table of
 * expected strings can be compared. The scope tests pass the resolved grants on to command_scope,
 * or ask global_scope by plugin name, and use a counting context to tell a fresh decoding from a
 * cached one.
 */
#include "ombrel/acl/authority.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ombrel/acl/capabilities.h"
#include "support/matchers.h"

namespace ombrel::acl {
namespace {

using Json = nlohmann::json;
using ::testing::ElementsAre;

// Dereferences the parse result unchecked, so the text must be a valid URL.
web::Url url(std::string_view text) { return *web::Url::parse(text); }

// Parses capability JSON into an authority. The expectation is not fatal: after a parse failure
// the test is marked failed and goes on with an empty ResolvedAcl, so later mismatches may only be
// consequences.
RuntimeAuthority authority(const Json& capabilities) {
  auto acl = parse_capabilities(capabilities);
  EXPECT_THAT(acl, IsOk()) << capabilities;
  return RuntimeAuthority(acl ? std::move(*acl) : ResolvedAcl{});
}

// Which entries (by their first window pattern, or "-") came back for a call.
std::vector<std::string> kept(const std::optional<std::vector<ResolvedCommand>>& entries) {
  std::vector<std::string> out;
  // A refused call becomes the single tag "none", which keeps it distinct from an engaged but
  // empty list, which gives no tags.
  if (!entries) return {"none"};
  for (const auto& e : *entries) {
    std::string tag = e.context.is_local() ? "local" : e.context.remote_pattern()->text();
    tag += "/" + (e.windows.empty() ? std::string("-") : e.windows[0].pattern());
    tag += "/" + (e.webviews.empty() ? std::string("-") : e.webviews[0].pattern());
    out.push_back(tag);
  }
  return out;
}

const Json kRemote = {{"remote", "https://app.example/*"}};

// The second entry is kept for window "main" although its window pattern is "never", because its
// webview pattern "*" matches. Entries without webviews are matched on the window label.
TEST(RuntimeAuthority, LabelsMatchThroughWebviewsOrElseWindows) {
  const auto acl = authority(
      {{"grants",
        {{{"context", "local"}, {"windows", {"main"}}, {"commands", {"c"}}},
         {{"context", "local"}, {"windows", {"never"}}, {"webviews", {"*"}}, {"commands", {"c"}}},
         {{"context", "local"}, {"windows", {"tool-?", "side[0-9]"}}, {"commands", {"c"}}}}}});
  const auto local = Origin::local();
  struct Case {
    std::string_view window, webview;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"main", "anything", {"local/main/-", "local/never/*"}},
      {"other", "wv", {"local/never/*"}},
      {"tool-a", "", {"local/never/*", "local/tool-?/-"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kept(acl.resolve_access("c", c.window, c.webview, local)), c.entries)
        << c.window << "/" << c.webview;
  }

  // A single entry with two window patterns, so a result depends on the globs alone and not on
  // another entry that also matches.
  const auto narrow = authority(
      {{"grants",
        {{{"context", "local"}, {"windows", {"tool-?", "side[0-9]"}}, {"commands", {"c"}}}}}});
  // "side7" matches the second pattern, yet the tag shows "tool-?" because kept prints the first.
  EXPECT_EQ(kept(narrow.resolve_access("c", "side7", "x", local)),
            std::vector<std::string>{"local/tool-?/-"});
  // "?" stands for exactly one character, so the two in "ab" do not match.
  EXPECT_EQ(kept(narrow.resolve_access("c", "tool-ab", "x", local)),
            std::vector<std::string>{"none"});
  // Label matching is case-sensitive.
  EXPECT_EQ(kept(narrow.resolve_access("c", "Side7", "x", local)),
            std::vector<std::string>{"none"});
  EXPECT_EQ(kept(narrow.resolve_access("other", "side7", "x", local)),
            std::vector<std::string>{"none"});
}

// Both entries accept window "main", so only the command and the caller's origin decide. "both" is
// granted twice, yet each origin gets back just the entry of its own context, and a remote URL
// outside the pattern gets none.
TEST(RuntimeAuthority, OriginMustMatchTheContext) {
  const auto acl = authority(
      {{"grants",
        {{{"context", "local"}, {"windows", {"main"}}, {"commands", {"both", "local-only"}}},
         {{"context", kRemote}, {"windows", {"main"}}, {"commands", {"both", "remote-only"}}}}}});
  const auto local = Origin::local();
  const auto service = Origin::remote(url("https://app.example/home"));
  const auto stranger = Origin::remote(url("https://elsewhere.example/home"));
  struct Case {
    const char* command;
    // Points at the origins declared above, which must outlive the table.
    const Origin* origin;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"both", &local, {"local/main/-"}},
      {"both", &service, {"https://app.example/*/main/-"}},
      {"both", &stranger, {"none"}},
      {"local-only", &service, {"none"}},
      {"remote-only", &local, {"none"}},
      {"remote-only", &service, {"https://app.example/*/main/-"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kept(acl.resolve_access(c.command, "main", "main", *c.origin)), c.entries)
        << c.command;
  }
}

// The denial of "a" names a window other than "main" and still refuses the call from "main"; the
// denial of "b" names no window at all. Each denial is bound to its context, so the same command
// stays allowed from the other origin.
TEST(RuntimeAuthority, MatchingDenialWinsWhateverItsLabels) {
  const auto acl =
      authority({{"grants",
                  {{{"context", "local"}, {"windows", {"*"}}, {"commands", {"a", "b"}}},
                   {{"context", kRemote}, {"windows", {"*"}}, {"commands", {"a", "b"}}}}},
                 {"denied",
                  {{{"context", kRemote}, {"windows", {"not-this-window"}}, {"commands", {"a"}}},
                   {{"context", "local"}, {"commands", {"b"}}}}}});
  const auto service = Origin::remote(url("https://app.example/x"));
  EXPECT_EQ(acl.resolve_access("a", "main", "main", service), std::nullopt);
  EXPECT_NE(acl.resolve_access("a", "main", "main", Origin::local()), std::nullopt);
  EXPECT_EQ(acl.resolve_access("b", "main", "main", Origin::local()), std::nullopt);
  EXPECT_NE(acl.resolve_access("b", "main", "main", service), std::nullopt);
}

// Stands in for the application handle; counts decodings.
struct Context {
  // Mutable because the decoder receives the context as const.
  mutable int calls = 0;
};

// A scope type that decodes itself with the caller's context.
struct Target {
  std::string name;
  static Result<Target> from_scope_value(const Json& value, const Context& context) {
    // Counted before validation, so a value that fails to decode counts as well.
    ++context.calls;
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string())
      return fail("missing field `name`");
    return Target{value["name"].get<std::string>()};
  }
};

// A scope type read with nlohmann's from_json.
struct Plain {
  int n = 0;
};
// Throws when "n" is missing; the scope test below expects that exception to come back as an error
// result.
void from_json(const Json& json, Plain& plain) { plain.n = json.at("n").get<int>(); }

std::vector<std::string> names(const std::vector<std::shared_ptr<const Target>>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v->name);
  return out;
}

// "run" has three grants: key 5, no key, then key 3, so grant order differs from numeric key
// order. The second allow value under key 9 misspells "name" to make Target decoding fail. Only
// "five" and the shell value carry "n", which Plain needs.
const Json kScoped = {
    {"grants",
     {{{"context", "local"}, {"windows", {"main"}}, {"commands", {"run"}}, {"scopeKey", 5}},
      {{"context", "local"}, {"windows", {"main"}}, {"commands", {"run"}}},
      {{"context", "local"}, {"windows", {"*"}}, {"commands", {"run"}}, {"scopeKey", 3}},
      {{"context", "local"}, {"windows", {"main"}}, {"commands", {"bad"}}, {"scopeKey", 9}}}},
    {"commandScopes",
     {{"3",
       {{"allow", {{{"name", "three-a"}}, {{"name", "three-b"}}}}, {"deny", {{{"name", "x3"}}}}}},
      {"5", {{"allow", {{{"name", "five"}, {"n", 5}}}}, {"deny", Json::array()}}},
      {"9", {{"allow", {{{"name", "ok"}}, {{"nom", "typo"}}}}}}}},
    {"globalScopes", {{"shell", {{"allow", {{{"name", "g"}, {"n", 1}}}}}}}}};

TEST(RuntimeAuthority, CommandScopeFollowsGrantOrderAndIsCached) {
  const auto acl = authority(kScoped);
  const auto grants = acl.resolve_access("run", "main", "main", Origin::local());
  ASSERT_TRUE(grants);
  // The grant without a scopeKey is among the three but adds no values to the scope.
  ASSERT_EQ(grants->size(), 3u);

  Context context;
  auto scope = acl.command_scope<Target>(grants, context);
  ASSERT_THAT(scope, IsOk());
  EXPECT_THAT(names(scope->allow), ElementsAre("five", "three-a", "three-b"));
  EXPECT_THAT(names(scope->deny), ElementsAre("x3"));
  // One allow value under key 5, plus two allow values and one deny value under key 3.
  EXPECT_EQ(context.calls, 4);

  auto again = acl.command_scope<Target>(grants, context);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(context.calls, 4) << "decoded twice";
  // Compares shared pointers, so it holds only if both scopes share the same decoded object, not
  // merely equal ones.
  EXPECT_EQ(again->allow[0], scope->allow[0]) << "not the cached value";

  // Another type on the same keys decodes on its own; a grant list of nothing gives nothing.
  auto plain =
      acl.command_scope<Plain>(acl.resolve_access("run", "other", "x", Origin::local()), context);
  // Window "other" matches only the "*" grant, whose key 3 values have no "n". The Target values
  // already cached for that key must not be handed out for Plain.
  EXPECT_THAT(plain, FailsWith("error deserializing scope: [json.exception.out_of_range.403] "
                               "key 'n' not found"));
  auto none = acl.command_scope<Target>(std::nullopt, context);
  ASSERT_THAT(none, IsOk());
  EXPECT_TRUE(none->allow.empty() && none->deny.empty());
}

// A failure must leave nothing behind that a later call could take for a complete scope, so asking
// again has to repeat the whole decoding and fail again.
TEST(RuntimeAuthority, ScopeDecodingFailureIsNotCached) {
  const auto acl = authority(kScoped);
  const auto grants = acl.resolve_access("bad", "main", "main", Origin::local());
  Context context;
  EXPECT_THAT(acl.command_scope<Target>(grants, context),
              FailsWith("error deserializing scope: missing field `name`"));
  // The valid "ok" value is decoded first, then the misspelt one fails: two calls. The retry
  // decodes both again, giving four.
  EXPECT_EQ(context.calls, 2);
  EXPECT_FALSE(acl.command_scope<Target>(grants, context));
  EXPECT_EQ(context.calls, 4) << "a failed decoding was cached";
}

// Global scopes are looked up by plugin name without any grants. A plugin that has no entry, here
// "updater", yields a successful empty scope rather than an error.
TEST(RuntimeAuthority, GlobalScopeByPluginName) {
  const auto acl = authority(kScoped);
  Context context;
  auto shell = acl.global_scope<Plain>("shell", context);
  ASSERT_THAT(shell, IsOk());
  ASSERT_EQ(shell->allow.size(), 1u);
  EXPECT_EQ(shell->allow[0]->n, 1);
  auto none = acl.global_scope<Target>("updater", context);
  ASSERT_THAT(none, IsOk());
  EXPECT_TRUE(none->allow.empty() && none->deny.empty());
}

}  // namespace
}  // namespace ombrel::acl
