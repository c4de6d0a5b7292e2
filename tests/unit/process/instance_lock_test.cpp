/*
 * Drives InstanceLock::claim in a throwaway folder and checks who ends up holding the lock and
 * where each request lands. A claim has two good outcomes, a lock for the new holder or Delivered
 * when a live holder took the request; primary() and delivered() each expect one of them. Claims
 * within a test share folder, fallback and id, so they compete for the same files, and
 * take_requests() on the holder shows what arrived. Tests that prepare files by hand name them kId
 * plus ".lock" or ".socket", which must match the names claim uses.
 */
#include "ombrel/process/instance_lock.h"

#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "support/matchers.h"

extern char** environ;

namespace ombrel::process {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

constexpr const char* kId = "io.varnek.desktop.test";

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "varnek-lock-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
    // string, and root can be set only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    folder = root / "run";  // missing: the claim creates it
    fallback = root / "cache" / "private";
  }
  void TearDown() override { fs::remove_all(root); }

  // Uses EXPECT because gtest's ASSERT macros work only in functions returning void. Callers
  // therefore get null on failure and must ASSERT the result before using it.
  std::unique_ptr<InstanceLock> primary(const std::string& request = "") {
    auto claimed = InstanceLock::claim(folder, fallback, kId, request, 500ms);
    EXPECT_THAT(claimed, IsOk());
    if (!claimed) return nullptr;
    auto* lock = std::get_if<std::unique_ptr<InstanceLock>>(&*claimed);
    EXPECT_NE(lock, nullptr) << "the request was delivered to another holder";
    return lock ? std::move(*lock) : nullptr;
  }

  // Should the claim win the lock instead, that lock is destroyed with claimed on return and the
  // answer is false.
  bool delivered(const std::string& request) {
    auto claimed = InstanceLock::claim(folder, fallback, kId, request, 500ms);
    EXPECT_THAT(claimed, IsOk());
    return claimed && std::holds_alternative<InstanceLock::Delivered>(*claimed);
  }

  fs::path root;
  fs::path folder;
  fs::path fallback;
};

TEST_F(InstanceLockTest, TheFirstClaimHoldsTheLockAndLaterOnesReachIt) {
  auto first = primary();
  ASSERT_TRUE(first);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(delivered("startup-1"));
  // An empty request is still a message: it arrives as "" in its place in the order.
  EXPECT_TRUE(delivered(""));
  EXPECT_THAT(first->take_requests(), ElementsAre("startup-1", ""));
  EXPECT_THAT(first->take_requests(), IsEmpty());
}

// The relaunch: the old process lets go, starts the new one and only then ends. A child that
// inherited the lock would keep it held after the release.
TEST_F(InstanceLockTest, AReleasedLockGoesToTheNextClaimWhileTheOldProcessAndItsChildrenLive) {
  auto old = primary();
  ASSERT_TRUE(old);
  pid_t child = 0;
  // argv needs pointers to non-const char, which string literals do not convert to, hence the
  // local arrays.
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  // The child sleeps for 30 seconds, far beyond the 500 ms patience of the next claim, so an
  // inherited lock would make that claim fail rather than merely slow it down.
  old->release();
  auto next = primary();
  // The child is ended before the ASSERT, because a failed ASSERT leaves the test at once and
  // would leave it running.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(next);
  EXPECT_TRUE(delivered("to the new one"));
  EXPECT_THAT(next->take_requests(), ElementsAre("to the new one"));
  EXPECT_THAT(old->take_requests(), IsEmpty());
}

// An update's relaunch: the claim passes to the successor with no moment where another launch
// could become the primary; what a launch sends meanwhile reaches the successor.
TEST_F(InstanceLockTest, AHandedOverClaimGoesToTheSuccessorWithoutAGap) {
  auto old = primary();
  ASSERT_TRUE(old);
  ASSERT_THAT(old->hand_over(), IsOk());
  const char* named = std::getenv("OMBREL_INSTANCE_HANDOVER");
  ASSERT_NE(named, nullptr);
  const std::string handed = named;
  old.reset();  // the old image is gone; the handed-over descriptors live on

  // A launch in between (it does not inherit the claim) finds it taken and is delivered.
  pid_t third = fork();
  ASSERT_GE(third, 0);
  if (third == 0) {
    // fork copies the environment, so the variable has to go before the claim; with it, this
    // launch would present itself as the successor.
    unsetenv("OMBREL_INSTANCE_HANDOVER");
    auto claimed = InstanceLock::claim(folder, fallback, kId, "third", 500ms);
    // _exit ends the copy without running the rest of the test or TearDown, which would delete the
    // folder under the parent. The exit code carries the answer: 0 for delivered, 1 for anything
    // else.
    _exit(claimed && std::holds_alternative<InstanceLock::Delivered>(*claimed) ? 0 : 1);
  }
  int status = 0;
  waitpid(third, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the third launch took the claim";

  // The same process acts as the successor, since it still has the variable and the descriptors.
  // "third" was sent before this lock object existed and is waiting for it.
  auto successor = primary();
  ASSERT_TRUE(successor);
  EXPECT_EQ(std::getenv("OMBREL_INSTANCE_HANDOVER"), nullptr) << "its children inherit nothing";
  EXPECT_THAT(successor->take_requests(), ElementsAre("third"));
  EXPECT_TRUE(delivered("later"));
  EXPECT_THAT(successor->take_requests(), ElementsAre("later"));

  // Descriptors that are not this claim's are not taken.
  successor.reset();
  // Numbers 0 and 1 are standard input and output, which belong to no claim, so fresh has to win
  // the lock in the ordinary way.
  setenv("OMBREL_INSTANCE_HANDOVER", "0,1", 1);
  auto fresh = primary();
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(delivered("to the fresh one"));
  EXPECT_THAT(fresh->take_requests(), ElementsAre("to the fresh one"));
}

TEST_F(InstanceLockTest, ASocketLeftByAHolderThatDiedIsReplaced) {
  fs::create_directories(folder);
  int stale = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto path = (folder / (std::string(kId) + ".socket")).string();
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(stale);  // the file stays, with nobody behind it

  // bind() refuses a path that already exists, so the new holder can listen there only once the
  // leftover file is out of the way.
  auto first = primary();
  ASSERT_TRUE(first);
  EXPECT_TRUE(delivered("after the crash"));
  EXPECT_THAT(first->take_requests(), ElementsAre("after the crash"));
}

TEST_F(InstanceLockTest, AHolderThatNeverListensFailsTheClaimAfterItsPatience) {
  fs::create_directories(folder);
  // flock locks belong to the open file, not the process, so this separate open shuts out the
  // claim below just as another process would. No socket is bound, so there is nobody to deliver
  // to.
  int held = open((folder / (std::string(kId) + ".lock")).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_THAT(InstanceLock::claim(folder, fallback, kId, "", 200ms),
              FailsWith("the running instance does not answer"));
  close(held);
}

// Another user who could write the folder, or who put the lock there first, would hold the lock
// and receive every later launch's request.
TEST_F(InstanceLockTest, WhatIsNotTheUsersAloneGivesWayToThePrivateFolder) {
  const auto lock = [&] { return folder / (std::string(kId) + ".lock"); };
  const uid_t other = geteuid() == 0 ? 65534 : 0;
  // Each entry spoils an otherwise good folder in one way. Mode 0770 adds write for the group
  // only; 0703 adds write and search for others and nothing for the group, so the two permission
  // checks are tested apart.
  const std::vector<std::pair<const char*, std::function<void()>>> cases{
      {"another user's folder", [&] { ASSERT_EQ(chown(folder.c_str(), other, -1), 0); }},
      {"writable by the group", [&] { fs::permissions(folder, fs::perms(0770)); }},
      {"writable by others", [&] { fs::permissions(folder, fs::perms(0703)); }},
      {"another user's lock",
       [&] {
         std::ofstream(lock()) << "";
         ASSERT_EQ(chown(lock().c_str(), other, -1), 0);
       }},
      {"a lock that is a link", [&] { fs::create_symlink(root / "elsewhere", lock()); }},
  };
  for (const auto& [what, make] : cases) {
    // Both folders are reset for each case: the fallback must be gone, or its socket could be left
    // from the case before and prove nothing.
    fs::remove_all(folder);
    fs::remove_all(fallback);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    // Only root may give files away, so other users skip these cases. They are recognised by the
    // words "another user" in the label, which any new case of that kind must carry.
    if (geteuid() != 0 && std::string(what).find("another user") != std::string::npos) continue;
    make();
    // Counted after make(), so a planted lock is included: 1 entry for the lock cases, 0 for the
    // folder ones. The claim must leave that number unchanged.
    const auto before = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    auto first = primary();
    ASSERT_TRUE(first) << what;
    EXPECT_TRUE(fs::exists(fallback / (std::string(kId) + ".socket"))) << what;
    EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all) << what;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), before)
        << what;
    EXPECT_TRUE(delivered(what));
    EXPECT_THAT(first->take_requests(), ElementsAre(what));
  }
}

TEST_F(InstanceLockTest, ARequestNeverGoesToASocketOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's socket needs root";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  int held = open((folder / (std::string(kId) + ".lock")).c_str(), O_RDWR | O_CREAT, 0600);
  // The lock file is the user's own and is held, so the claim is led to the socket; only the
  // socket's owner is wrong.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  int theirs = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto path = (folder / (std::string(kId) + ".socket")).string();
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(theirs, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(chown(path.c_str(), 65534, -1), 0);

  auto first = primary("secret");
  ASSERT_TRUE(first);
  char byte = 0;
  // recv gives a negative result only when nothing is queued. Even an empty datagram would return
  // 0 and fail the check.
  EXPECT_LT(recv(theirs, &byte, 1, MSG_DONTWAIT), 0);
  EXPECT_TRUE(fs::exists(fallback / (std::string(kId) + ".socket")));
  close(theirs);
  close(held);
}

TEST_F(InstanceLockTest, RefusesIdsThatAreNoFileName) {
  // The id becomes part of file names, so "a/b" would reach into a subfolder; the last check makes
  // sure that none was created.
  for (const char* id : {"", "a/b", ".hidden", ".."}) {
    EXPECT_THAT(InstanceLock::claim(folder, fallback, id, ""), FailsWith("invalid application id"))
        << id;
  }
  EXPECT_FALSE(fs::exists(folder / "a"));
}

}  // namespace
}  // namespace ombrel::process
