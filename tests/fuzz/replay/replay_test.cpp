// Runs every input of each committed fuzz corpus once. A target's oracle aborts on a fault, which
// ends this program and fails the test; under the sanitizer build memory faults do the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct CorpusTarget {
  const char* name;
  int (*run)(const std::uint8_t* data, std::size_t size);
};

#include "corpus_targets.inc"

// Names the case in test output by its target.
void PrintTo(const CorpusTarget& target, std::ostream* out) { *out << target.name; }

class FuzzCorpus : public testing::TestWithParam<CorpusTarget> {};

TEST_P(FuzzCorpus, EveryInputRunsCleanly) {
  const auto directory = std::filesystem::path(VARNEK_CORPUS_DIR) / GetParam().name;
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no inputs in " << directory;
  for (const auto& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    SCOPED_TRACE(input.filename().string());
    EXPECT_EQ(GetParam().run(bytes.data(), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Committed, FuzzCorpus, testing::ValuesIn(kCorpusTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
