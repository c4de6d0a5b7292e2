// gmock matchers for Result values: EXPECT_THAT(r, IsOk()), EXPECT_THAT(r, FailsWith("text")).
#pragma once

#include <gmock/gmock.h>

#include <string>

MATCHER(IsOk, "succeeds") {
  if (arg) return true;
  *result_listener << "failed with \"" << arg.error().message << "\"";
  return false;
}

// Compares the whole message, so a longer text that merely contains the expected one does not
// match. Success is ruled out before `error()` is read.
MATCHER_P(FailsWith, message, "fails with \"" + std::string(message) + "\"") {
  if (arg) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << arg.error().message << "\"";
  return arg.error().message == std::string(message);
}
