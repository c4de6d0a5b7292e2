#include <gmock/gmock.h>

#include "ombrel/app/app.h"
#include "support/test_app.h"

namespace ombrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::product_context_json;
using testing::TestApp;

void single(AppBuilder& builder) { builder.single_instance(true); }

// The kinds of run event a callback saw, in order.
struct Seen {
  std::vector<std::string> events;
  RunCallback callback() {
    return [this](const AppHandle&, const RunEvent& event) {
      if (std::holds_alternative<run_event::Ready>(event)) events.push_back("ready");
      if (const auto* reopen = std::get_if<run_event::Reopen>(&event)) {
        events.push_back(reopen->has_visible_windows ? "reopen, visible" : "reopen, none visible");
      }
    };
  }
};

struct Launch {
  int status = -1;
  std::size_t windows = 0;
  std::vector<std::string> events;
};

// Another launch of the program while `first` runs; its loop, if it enters one, ends at once.
Launch launch_again(bool single_instance) {
  TestApp second(product_context_json(),
                 [&](AppBuilder& builder) { builder.single_instance(single_instance); });
  auto* toolkit = &second.toolkit();
  toolkit->post([toolkit] { toolkit->terminate(); });
  Seen seen;
  Launch launch;
  launch.status = second.app().run(seen.callback());
  launch.windows = toolkit->windows().size();
  launch.events = seen.events;
  return launch;
}

TEST(SingleInstance, ASecondLaunchEndsWithStatus0AndBringsTheMainWindowForward) {
  TestApp first(product_context_json(), single);
  auto* toolkit = &first.toolkit();
  platform::WindowId main = 0;
  Launch second;
  toolkit->post([&] {
    main = *first.handle().get_window("main")->native();
    toolkit->change_window(main,
                           platform::window_change::Flag{platform::WindowFlag::Minimized, true});
    toolkit->set_application_visible(false);
    toolkit->set_focused(std::nullopt);
    second = launch_again(true);
    // Queued after the activation that the second launch sent.
    toolkit->post([toolkit] { toolkit->terminate(); });
  });
  Seen seen;
  EXPECT_EQ(first.app().run(seen.callback()), 0);

  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.windows, 0u);
  EXPECT_THAT(second.events, IsEmpty());
  EXPECT_THAT(seen.events, ElementsAre("ready", "reopen, none visible"));
  EXPECT_THAT(toolkit->app_record().focus_requests, ElementsAre(main));
  EXPECT_TRUE(toolkit->app_record().visible);
  EXPECT_FALSE(toolkit->window_state(main)->minimized);
}

TEST(SingleInstance, AProgramThatIsNotUniqueRunsBesideTheOne) {
  TestApp first(product_context_json(), single);
  auto* toolkit = &first.toolkit();
  Launch second;
  toolkit->post([&] {
    second = launch_again(false);
    toolkit->post([toolkit] { toolkit->terminate(); });
  });
  Seen seen;
  first.app().run(seen.callback());
  EXPECT_THAT(second.events, ElementsAre("ready"));
  EXPECT_EQ(second.windows, 1u);
  EXPECT_THAT(seen.events, ElementsAre("ready"));
}

// The one that ended lets go even while its process lives on: a relaunch started from its exit
// must not hand itself to it.
TEST(SingleInstance, AfterTheOneHasEndedTheNextLaunchIsTheOne) {
  TestApp first(product_context_json(), single);
  first.toolkit().post([toolkit = &first.toolkit()] { toolkit->terminate(); });
  Seen seen;
  first.app().run(seen.callback());
  auto second = launch_again(true);
  EXPECT_THAT(second.events, ElementsAre("ready"));
  EXPECT_EQ(second.windows, 1u);
  EXPECT_THAT(seen.events, ElementsAre("ready"));
}

}  // namespace
}  // namespace ombrel
