/*
 * Checks how a platform column becomes the names and lookup keys under which an update is
 * published. Candidate keys run from the most specific, with the bundle type, to the plain system
 * and processor pair. One test uses fixed columns, the other the column this binary was built for.
 */
#include "plugins/updater/platform_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ombrel::updater {
namespace {

TEST(PlatformKeys, FollowEachColumnOfTheTable) {
  auto mac = platform_names(platform::kMacos);
  EXPECT_EQ(mac.os, "darwin");
  EXPECT_EQ(mac.arch, "aarch64");
  EXPECT_EQ(mac.bundle_type, "app");
  EXPECT_THAT(candidate_keys(*mac.os, *mac.arch, mac.bundle_type),
              testing::ElementsAre("darwin-aarch64-app", "darwin-aarch64"));

  auto linux_column = platform::kLinux;
  // Fixes the processor in a copy of the column, so the expected keys are the same on every build
  // machine.
  linux_column.arch = "x86_64";
  auto linux = platform_names(linux_column);
  EXPECT_EQ(linux.os, "linux");
  EXPECT_THAT(candidate_keys(*linux.os, *linux.arch, linux.bundle_type),
              testing::ElementsAre("linux-x86_64-app", "linux-x86_64"));
  EXPECT_THAT(candidate_keys("linux", "x86_64", "deb"),
              testing::ElementsAre("linux-x86_64-deb", "linux-x86_64"));
  // An unknown bundle type adds no key of its own, so just the plain pair is left.
  EXPECT_THAT(candidate_keys("linux", "arm", "unknown"), testing::ElementsAre("linux-arm"));
}

// The keys an update is published under for this very binary (tools/release prints the same).
TEST(PlatformKeys, TheBuildsOwnColumnIsKnown) {
  auto names = current_platform();
  EXPECT_EQ(names.bundle_type, "app");
#if defined(__linux__) && defined(__x86_64__)
  const std::string key = "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  const std::string key = "linux-aarch64";
#else
  const std::string key;
  GTEST_SKIP() << "no published key for this build's processor";
#endif
  ASSERT_TRUE(names.os && names.arch);
  EXPECT_EQ(platform_key(*names.os, *names.arch), key);
  EXPECT_THAT(candidate_keys(*names.os, *names.arch, "deb"),
              testing::ElementsAre(key + "-deb", key));
}

}  // namespace
}  // namespace ombrel::updater
