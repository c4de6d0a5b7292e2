/*
 * Covers the life of a resource: it gets an id from an id source, is looked up by id and kind, and
 * leaves the table by close() or clear(). Scripted ids make collisions and error texts
 * predictable, and Tracked writes its closing and destruction to a shared Log so their order can
 * be checked. The last test drives the same tables through the plugin's close command.
 */
#include "ombrel/resources/resource_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "ombrel/image/image.h"
#include "support/test_app.h"
#include "support/matchers.h"

namespace ombrel {
namespace {

using ::testing::ElementsAre;

// Hands out the given ids in order.
ResourceTable::IdSource scripted(std::deque<std::optional<ResourceId>> ids) {
  // The lambda is mutable because each draw shortens its own queue. Redraws use up ids too, so a
  // script needs one entry for each draw, not for each add.
  return [ids = std::move(ids)]() mutable {
    auto id = ids.front();
    ids.pop_front();
    return id;
  };
}

struct Log {
  std::vector<std::string> events;
};

// Owns a share of the log, so an object that outlives the test's other references can still record
// its release.
struct Tracked : Resource {
  Tracked(std::shared_ptr<Log> log, std::string label) : log(std::move(log)), label(label) {}
  ~Tracked() override { log->events.push_back("release " + label); }
  void close(std::shared_ptr<Resource> self) override {
    // The count includes `self`: 1 means the table gave up its reference and nobody else holds the
    // object.
    log->events.push_back("close " + label + " held " + std::to_string(self.use_count()));
  }
  std::shared_ptr<Log> log;
  std::string label;
};

struct Other : Resource {};

TEST(ResourceTable, DrawsAgainOnACollisionAndZeroIsAnId) {
  // The first add takes 7, the second draws 7 twice more before 0 is free, and the third takes 42.
  ResourceTable table(scripted({7, 7, 7, 0, 42}));
  EXPECT_EQ(table.add(Other{}), 7u);
  EXPECT_EQ(table.add(Other{}), 0u);
  EXPECT_EQ(table.add(Other{}), 42u);
  EXPECT_EQ(table.size(), 3u);
}

TEST(ResourceTable, RandomIdsFromTheSystemDiffer) {
  ResourceTable table;
  std::set<ResourceId> ids;
  // All 64 entries stay in the table, so a duplicate would have to be drawn again; one that
  // slipped through would leave the set short.
  for (int i = 0; i < 64; ++i) ids.insert(table.add(Other{}));
  EXPECT_EQ(ids.size(), 64u);
  EXPECT_GT(*ids.rbegin(), 64u);  // not a counter
}

TEST(ResourceTableDeathTest, AFailingRandomSourceEndsTheProcess) {
  // The statement runs in a child process, and the text is matched against what that process
  // writes to stderr.
  EXPECT_DEATH(
      {
        ResourceTable table(scripted({std::nullopt}));
        (void)table.add(Other{});
      },
      "failed to get random bytes");
}

TEST(ResourceTable, GetChecksTheKindAndAnAbsentOrForeignIdGivesTheSameText) {
  ResourceTable table(scripted({1, 2}));
  table.add(image::Image({1, 2, 3, 4}, 1, 1));
  table.add(Other{});
  auto image = table.get<image::Image>(1);
  ASSERT_THAT(image, IsOk());
  EXPECT_EQ((*image)->width(), 1u);
  EXPECT_EQ((*image)->name(), "ombrel::image::Image");
  // Id 2 exists but holds an Other, while id 3 was never given out; the caller can't tell the two
  // apart. Asking for the base Resource below accepts id 2.
  EXPECT_THAT(table.get<image::Image>(2), FailsWith("The resource id 2 is invalid."));
  EXPECT_THAT(table.get<image::Image>(3), FailsWith("The resource id 3 is invalid."));
  EXPECT_THAT(table.get<Resource>(2), IsOk());
}

TEST(ResourceTable, CloseHandsOverTheTablesReferenceOnceAndObjectsOutliveTheirEntry) {
  auto log = std::make_shared<Log>();
  ResourceTable table(scripted({1, 2, 3}));
  table.add_shared(std::make_shared<Tracked>(log, "a"));
  table.add_shared(std::make_shared<Tracked>(log, "b"));
  // This second reference is why "b" reports 2 on closing and has no release line, while "a" is
  // released at once.
  auto held = table.get<Tracked>(2).value();

  EXPECT_THAT(table.close(1), IsOk());
  EXPECT_THAT(table.close(1), FailsWith("The resource id 1 is invalid."));
  EXPECT_THAT(table.close(2), IsOk());
  EXPECT_THAT(log->events, ElementsAre("close a held 1", "release a", "close b held 2"));

  // Clearing releases without closing; a holder keeps its object.
  table.add_shared(std::make_shared<Tracked>(log, "c"));
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(log->events.back(), "release c");
  EXPECT_EQ(held->label, "b");
}

// `plugin:resources|close` looks in the caller's web view, its window and the application.
TEST(ResourcesPlugin, CloseSearchesTheCallersTablesOnly) {
  testing::TestApp app(testing::local_context({"plugin:resources|close"}));
  auto main = app.open("main");
  auto other = app.open("other");
  auto window = app.handle().get_window("main");
  auto& application = app.handle().manager().resources;

  struct Case {
    std::string where;
    ResourceTable* table;
    std::string first, second;
  };
  // Ids are random here, so the placeholder is filled in once the row's resource has been added.
  const std::string invalid = "error \"The resource id {} is invalid.\"";
  for (const Case& c : std::vector<Case>{
           {"web view", &main->resources(), "ok null", invalid},
           {"window", &window->resources(), "ok null", invalid},
           {"application", &application, "ok null", invalid},
           {"another web view", &other->resources(), invalid, invalid},
       }) {
    SCOPED_TRACE(c.where);
    // The resource goes into the row's table, but both calls come from the "main" web view. Its
    // own table, its window's and the application's are searched, so the first call closes and the
    // second finds nothing.
    const auto rid = c.table->add(Other{});
    auto expected = [&](std::string text) { return format(text, rid); };
    EXPECT_EQ(app.call_local(*main, "plugin:resources|close", {{"rid", rid}}),
              expected(c.first));
    EXPECT_EQ(app.call_local(*main, "plugin:resources|close", {{"rid", rid}}),
              expected(c.second));
  }
  EXPECT_EQ(other->resources().size(), 1u);  // the failed close removed nothing
  // A string is refused while the arguments are read, even though its text is a number.
  EXPECT_EQ(app.call_local(*main, "plugin:resources|close", {{"rid", "1"}}),
            "error \"invalid args `rid` for command `close`: invalid type: string \\\"1\\\", "
            "expected u32\"");
}

}  // namespace
}  // namespace ombrel
