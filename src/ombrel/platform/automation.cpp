/*
 * Tests for null first, because a string view cannot be built from it.
 */
#include "ombrel/platform/automation.h"

#include <string_view>

namespace ombrel::platform {

bool automation_enabled(const char* value) { return value && std::string_view(value) == "true"; }

}  // namespace ombrel::platform
