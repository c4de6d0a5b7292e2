/*
 * Runs the line splitter on hand-made reads and the command functions on real child processes, so
 * the tests need a Unix system with tools such as sh, cat, yes, head and tr. Tests of spawned
 * children read events from a queue, mostly turned into short strings for comparison, while write
 * results come back through callbacks that fulfil promises. A spawned child that does not end by
 * itself must be killed before its queue is drained to the end.
 */
#include "plugins/shell/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <string>

#include "shell/number_stream.h"
#include "support/matchers.h"

namespace ombrel::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::NumberStream;

// Takes out the complete lines after each read, then the unterminated rest. The splitter is passed
// by value, so calls share no state.
std::vector<std::string> split(const std::vector<std::string>& reads,
                               LineSplitter lines = LineSplitter()) {
  std::vector<std::string> out;
  for (const auto& read : reads) {
    lines.push(read);
    while (auto line = lines.next()) out.push_back(*line);
  }
  if (auto last = lines.finish()) out.push_back(*last);
  return out;
}

TEST(LineSplitter, SplitsAtNewlineElseCarriageReturn) {
  EXPECT_THAT(split({"a\r\nb"}), ElementsAre("a\r\n", "b"));
  EXPECT_THAT(split({"10%\r20%\r"}), ElementsAre("10%\r", "20%\r"));
  // A "\n" anywhere in the buffer wins over an earlier "\r".
  EXPECT_THAT(split({"x\ry\nz"}), ElementsAre("x\ry\n", "z"));
  EXPECT_THAT(split({"par", "tial\nne", "xt"}), ElementsAre("partial\n", "next"));
  EXPECT_THAT(split({"\n\n"}), ElementsAre("\n", "\n"));
  // An empty read must give no line at all, not one empty line.
  EXPECT_THAT(split({""}), ElementsAre());
}

TEST(LineSplitter, LongLinesComeInPieces) {
  // Kept apart from the "d" that follows it in the cases, since d is a hex digit and would be read
  // as part of the escape.
  const std::string e_acute = "\xc3\xa9";
  struct Case {
    std::vector<std::string> reads;
    bool utf8;
    std::vector<std::string> pieces;
  };
  // With a limit of 4 bytes, the newline in "abcd\nx" is the fifth byte and becomes a piece of its
  // own. The two-byte character sits at offsets 3 and 4, so the UTF-8 cut backs up to 3 while the
  // plain cut splits it. A run of bare continuation bytes has no character start to back up to and
  // is still cut at 4.
  const Case cases[] = {
      {{"abcdefghij"}, false, {"abcd", "efgh", "ij"}},
      {{"ab", "cdef", "g\n"}, false, {"abcd", "efg\n"}},
      {{"abc\n"}, false, {"abc\n"}},
      {{"abcd\nx"}, false, {"abcd", "\n", "x"}},
      {{"abcd\rx"}, false, {"abcd", "\r", "x"}},
      // A piece never ends inside a character, which would not decode on either side.
      {{"abc" + e_acute + "d"}, true, {"abc", e_acute + "d"}},
      {{"abc" + e_acute + "d"},
       false,
       {"abc\xc3",
        "\xa9"
        "d"}},
      {{"\xa9\xa9\xa9\xa9\xa9\xa9"}, true, {"\xa9\xa9\xa9\xa9", "\xa9\xa9"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(split(c.reads, LineSplitter(4, c.utf8)), ElementsAreArray(c.pieces))
        << ::testing::PrintToString(c.reads);
  }
}

TEST(LineSplitter, HoldsAtMostOnePieceOfAnEndlessLine) {
  constexpr std::size_t kTotal = 64u << 20;
  NumberStream produced, expected;
  LineSplitter lines;
  std::size_t delivered = 0, most_held = 0;
  // The push size must divide kTotal, or the last push would overshoot it and the final count
  // would differ.
  for (std::size_t pushed = 0; pushed < kTotal; pushed += kReadBufferSize) {
    lines.push(produced.take(kReadBufferSize));
    // Measured after the push and before pieces are taken, when the buffer is at its fullest:
    // hence the bound of one piece plus one read.
    most_held = std::max(most_held, lines.buffered());
    while (auto piece = lines.next()) {
      ASSERT_EQ(*piece, expected.take(piece->size())) << "at byte " << delivered;
      delivered += piece->size();
    }
  }
  if (auto last = lines.finish()) {
    ASSERT_EQ(*last, expected.take(last->size()));
    delivered += last->size();
  }
  EXPECT_EQ(delivered, kTotal);
  EXPECT_LE(most_held, kMaxLineBytes + kReadBufferSize);
}

Command shell(std::string script) {
  Command command = Command::create("sh");
  command.args = {"-c", std::move(script)};
  return command;
}

TEST(RunToCompletion, CollectsOutputAndStatus) {
  // `read` fails at the end of input and leaves x empty, so echo prints "[]" right after the
  // unterminated "out".
  auto done = run_to_completion(shell("printf out; printf err >&2; read x; echo \"[$x]\"; exit 3"));
  ASSERT_THAT(done, IsOk());
  EXPECT_EQ(done->stdout_bytes, "out[]\n");  // the input is at its end at once
  EXPECT_EQ(done->stderr_bytes, "err");
  EXPECT_EQ(done->status.code, 3);
  EXPECT_EQ(done->status.signal, std::nullopt);

  auto killed = run_to_completion(shell("kill -9 $$"));
  ASSERT_THAT(killed, IsOk());
  EXPECT_EQ(killed->status.code, std::nullopt);
  EXPECT_EQ(killed->status.signal, 9);

  EXPECT_THAT(run_to_completion(Command::create("/nonexistent/program")),
              FailsWith("No such file or directory"));
}

TEST(RunToCompletion, EndlessOutputIsCutOffAtTheBound) {
  // Without the bound this would collect until memory ran out.
  EXPECT_THAT(run_to_completion(Command::create("yes")), FailsWith(std::string(kOutputTooLarge)));
  auto within = run_to_completion(
      shell("head -c " + std::to_string(kMaxCollectedOutput / 2) + " /dev/zero; head -c " +
            std::to_string(kMaxCollectedOutput / 2) + " /dev/zero >&2"));
  ASSERT_THAT(within, IsOk());
  EXPECT_EQ(within->stdout_bytes.size() + within->stderr_bytes.size(), kMaxCollectedOutput);
}

TEST(RunToCompletion, WorkingDirectoryAndEnvironment) {
  ::setenv("VARNEK_INHERITED", "yes", 1);
  // The count from `env | wc -l` depends on the caller's environment, so the check below covers
  // just the start of the output.
  Command command = shell("pwd; echo \"$VARNEK_INHERITED/$EXTRA\"; env | wc -l");
  command.cwd = "/tmp";
  command.env = {{"EXTRA", "x"}};
  auto inherited = run_to_completion(command);
  ASSERT_THAT(inherited, IsOk());
  EXPECT_THAT(inherited->stdout_bytes, ::testing::StartsWith("/tmp\nyes/x\n"));

  Command cleared = Command::create("/usr/bin/env");
  cleared.clear_env = true;
  auto empty = run_to_completion(cleared);
  ASSERT_THAT(empty, IsOk());
  EXPECT_EQ(empty->stdout_bytes, "");
}

// A missing code or signal shows as -1: exit status 0 gives "end 0 -1", death by signal 9 gives
// "end -1 9".
std::string describe(const CommandEvent& event) {
  switch (event.kind) {
    case CommandEvent::Kind::Stdout:
      return "out " + event.data;
    case CommandEvent::Kind::Stderr:
      return "err " + event.data;
    case CommandEvent::Kind::Error:
      return "error " + event.data;
    case CommandEvent::Kind::Terminated:
      break;
  }
  return "end " + std::to_string(event.terminated.code.value_or(-1)) + " " +
         std::to_string(event.terminated.signal.value_or(-1));
}

std::string drain_one(EventQueue& events) {
  auto event = events.receive();
  return event ? describe(*event) : "closed";
}

std::vector<std::string> drain(EventQueue& events) {
  std::vector<std::string> out;
  while (auto event = events.receive()) out.push_back(describe(*event));
  return out;
}

TEST(Spawn, ShortLivedChildDeliversAllOutputBeforeTerminated) {
  auto spawned = spawn(shell("echo a; echo b >&2; printf 'c\\rd'"), Framing::Lines);
  ASSERT_THAT(spawned, IsOk());
  auto events = drain(*spawned->events);
  // Must stop the test on a mismatch, since back() and end() - 1 need a non-empty vector.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.back(), "end 0 -1");
  std::vector<std::string> out(events.begin(), events.end() - 1);
  std::sort(out.begin(), out.end());  // the two readers interleave freely
  EXPECT_THAT(out, ElementsAre("err b\n", "out a\n", "out c\r", "out d"));
}

TEST(Spawn, WritesInOrderThenKillEndsWithSignal9) {
  auto spawned = spawn(Command::create("cat"), Framing::Lines);
  ASSERT_THAT(spawned, IsOk());
  auto child = spawned->child;
  // Sized once up front because the callbacks refer to its elements; waiting on the futures below
  // keeps it in scope until the results are set.
  std::vector<std::promise<Result<void>>> written(3);
  const char* inputs[] = {"one\n", "two\nthr", "ee\n"};
  for (int i = 0; i < 3; ++i) {
    child->write(inputs[i], [&written, i](Result<void> r) { written[i].set_value(r); });
  }
  for (auto& w : written) EXPECT_THAT(w.get_future().get(), IsOk());
  std::vector<std::string> seen;
  // Takes exactly three events, as cat is still running and a full drain would not return. The
  // last line is joined from "thr" and "ee\n", written separately.
  for (int i = 0; i < 3; ++i) seen.push_back(drain_one(*spawned->events));
  EXPECT_THAT(seen, ElementsAre("out one\n", "out two\n", "out three\n"));
  ASSERT_THAT(child->kill(), IsOk());
  EXPECT_THAT(drain(*spawned->events), ElementsAre("end -1 9"));

  // Writing to the ended child fails with the system's text, without a signal.
  std::promise<Result<void>> late;
  child->write("x", [&](Result<void> r) { late.set_value(r); });
  EXPECT_THAT(late.get_future().get(), FailsWith("Broken pipe"));
  EXPECT_THAT(child->kill(), IsOk());
}

TEST(Spawn, InputQueuedForAChildThatDoesNotReadIsBounded) {
  // With exec the sleep takes the shell's place, so the kill reaches it; a sleep left running
  // would hold the output pipes open.
  auto spawned = spawn(shell("exec sleep 30"), Framing::Lines);
  ASSERT_THAT(spawned, IsOk());
  auto child = spawned->child;
  std::promise<Result<void>> first, refused;
  // The payload plus kQueuedWriteCost fills the queue exactly, so even the empty write after it,
  // which has that cost too, is refused.
  child->write(std::string(kMaxQueuedInput - kQueuedWriteCost, 'x'),
               [&](Result<void> r) { first.set_value(r); });
  child->write("", [&](Result<void> r) { refused.set_value(r); });
  auto answer = refused.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_THAT(answer.get(), FailsWith(std::string(kInputQueueFull)));
  ASSERT_THAT(child->kill(), IsOk());
  EXPECT_THAT(first.get_future().get(), FailsWith("Broken pipe"));
  // What was queued is let go with the write.
  std::promise<Result<void>> after;
  child->write("x", [&](Result<void> r) { after.set_value(r); });
  EXPECT_THAT(after.get_future().get(), FailsWith("Broken pipe"));
  EXPECT_THAT(drain(*spawned->events), ElementsAre("end -1 9"));
}

TEST(Spawn, RawChunksAreAtMostOneBufferAndComplete) {
  // How the bytes fall into chunks depends on timing, so the checks cover the size limit, the
  // content and the sum, not the number of chunks.
  auto spawned = spawn(shell("head -c 100000 /dev/zero | tr '\\0' 'x'"), Framing::Chunks);
  ASSERT_THAT(spawned, IsOk());
  std::size_t total = 0;
  while (auto event = spawned->events->receive()) {
    if (event->kind != CommandEvent::Kind::Stdout) continue;
    EXPECT_LE(event->data.size(), kReadBufferSize);
    EXPECT_EQ(event->data.find_first_not_of('x'), std::string::npos);
    total += event->data.size();
  }
  EXPECT_EQ(total, 100000u);
}

}  // namespace
}  // namespace ombrel::shell
