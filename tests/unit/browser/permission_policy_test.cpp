/*
 * Drives the policy that turns a permission request into Allow, Deny or Ask. A request pairs the
 * asking origin with the top-level origin of the window; decide() judges it, answer() records what
 * the user chose, and a policy built later on the same path finds those answers again. For most
 * permissions here a foreign origin is denied outright, while storage access is asked for exactly
 * such an embedded origin.
 */
#include "ombrel/browser/permission_policy.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>

namespace ombrel::browser {
namespace {

namespace fs = std::filesystem;

constexpr auto kTop = "https://app.example";

// The top-level origin is fixed to kTop, so passing another origin makes the request come from
// embedded content.
PermissionRequest asked(Permission permission, std::string origin = kTop) {
  return {permission, std::move(origin), kTop};
}

TEST(PermissionPolicy, OnlyTheTopLevelOriginIsAskedAndItsAnswerIsKept) {
  const auto path = fs::temp_directory_path() / ("policy-" + std::to_string(::getpid()) + ".json");
  fs::remove(path);
  {
    // The inner scope destroys this policy before another one opens the same file, as a restart
    // would.
    PermissionPolicy policy(path.string());
    EXPECT_EQ(policy.decide(asked(Permission::Notifications)), Decision::Ask);
    // Another origin inside the window, or none that the web has, is refused without asking.
    for (const char* origin : {"https://ads.example", "http://app.example", "", "null",
                               "https://app.example:444", "file://"}) {
      // Scheme, host and port must all match: plain http or port 444 on the same host is as
      // foreign as another site.
      EXPECT_EQ(policy.decide(asked(Permission::Notifications, origin)), Decision::Deny) << origin;
    }
    policy.answer(asked(Permission::Notifications), true);
    policy.answer(asked(Permission::Geolocation), false);
    // An answer is only kept for what was asked.
    policy.answer(asked(Permission::Camera, "https://ads.example"), true);
    EXPECT_EQ(policy.decide(asked(Permission::Notifications)), Decision::Allow);
  }
  PermissionPolicy restarted(path.string());
  EXPECT_EQ(restarted.decide(asked(Permission::Notifications)), Decision::Allow);
  EXPECT_EQ(restarted.decide(asked(Permission::Geolocation)), Decision::Deny);
  // The answer given for ads.example inside app.example must not be stored under either origin, so
  // both of them are still asked when they are at the top level.
  EXPECT_EQ(restarted.decide(asked(Permission::Camera)), Decision::Ask);
  EXPECT_EQ(restarted.decide({Permission::Camera, "https://ads.example", "https://ads.example"}),
            Decision::Ask);
  EXPECT_THAT(restarted.origins(Permission::Notifications, true), ::testing::ElementsAre(kTop));
  fs::remove(path);
}

TEST(PermissionPolicy, CameraAndMicrophoneTogetherFollowBothAnswers) {
  PermissionPolicy policy("");
  policy.answer(asked(Permission::Camera), true);
  // One device is allowed and the other undecided, so the pair must still be asked; it is allowed
  // once both are.
  EXPECT_EQ(policy.decide(asked(Permission::CameraAndMicrophone)), Decision::Ask);
  policy.answer(asked(Permission::Microphone), true);
  EXPECT_EQ(policy.decide(asked(Permission::CameraAndMicrophone)), Decision::Allow);

  PermissionPolicy other("");
  // An answer for the pair is recorded for each device, which the two single requests then show.
  other.answer(asked(Permission::CameraAndMicrophone), false);
  EXPECT_EQ(other.decide(asked(Permission::Camera)), Decision::Deny);
  EXPECT_EQ(other.decide(asked(Permission::Microphone)), Decision::Deny);
  other.answer(asked(Permission::Camera), true);  // already decided: not asked, not changed
  EXPECT_EQ(other.decide(asked(Permission::Camera)), Decision::Deny);
}

TEST(PermissionPolicy, StorageAccessIsAskedForAnEmbeddedSiteAndItsAnswerKept) {
  const auto path = fs::temp_directory_path() / ("storage-" + std::to_string(::getpid()) + ".json");
  fs::remove(path);
  // The asker is embed.example inside a window of app.example.
  const auto embedded = asked(Permission::StorageAccess, "https://embed.example");
  {
    PermissionPolicy policy(path.string());
    EXPECT_EQ(policy.decide(embedded), Decision::Ask);
    // The top-level site has its own storage already; no web origin asks for nothing.
    EXPECT_EQ(policy.decide(asked(Permission::StorageAccess)), Decision::Deny);
    EXPECT_EQ(policy.decide(asked(Permission::StorageAccess, "embed.example")), Decision::Deny);
    EXPECT_EQ(
        policy.decide({Permission::StorageAccess, "https://embed.example", "ombrel://localhost"}),
        Decision::Deny);
    policy.answer(embedded, true);
    EXPECT_EQ(policy.decide(embedded), Decision::Allow);
  }
  // A fresh policy on the same path shows that the grant for the embedded site was written to
  // disk.
  EXPECT_EQ(PermissionPolicy(path.string()).decide(embedded), Decision::Allow);
  fs::remove(path);
}

TEST(PermissionPolicy, ThePromptNamesTheHostAndWhatItWants) {
  EXPECT_EQ(PermissionPolicy::prompt_text(asked(Permission::Notifications)),
            "app.example wants to show notifications");
  // The scheme is left out of the text but the port is kept, since two ports on one host are two
  // origins.
  EXPECT_EQ(PermissionPolicy::prompt_text(
                asked(Permission::CameraAndMicrophone, "https://127.0.0.1:8443")),
            "127.0.0.1:8443 wants to use your camera and microphone");
}

}  // namespace
}  // namespace ombrel::browser
