/*
 * Pins the automation switch to one exact spelling: case variants, padding, other truthy words,
 * empty text and a null pointer leave it off.
 */
#include "ombrel/platform/automation.h"

#include <gmock/gmock.h>

namespace ombrel::platform {
namespace {

TEST(AutomationSwitch, OnlyTheExactTextTrueTurnsItOn) {
  EXPECT_TRUE(automation_enabled("true"));
  for (const char* value : {"", "TRUE", "True", "1", "yes", "true ", " true", "truee"}) {
    EXPECT_FALSE(automation_enabled(value)) << '"' << value << '"';
  }
  EXPECT_FALSE(automation_enabled(nullptr));
}

}  // namespace
}  // namespace ombrel::platform
