// RFC 3339 date-times with a UTC offset ("full-date T full-time"): parsing and printing. Pure
// values; any thread. A failure is a text naming the field or rule that was broken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"

namespace ombrel::web {

struct DateTime {
  // Seconds since 1970-01-01T00:00:00Z of the instant (the offset is already applied).
  std::int64_t unix_seconds = 0;
  // Fraction of the second. 1'000'000'000 and above marks a leap second: second 60 of the minute
  // whose second 59 is unix_seconds (the fraction is nanoseconds - 1'000'000'000).
  std::uint32_t nanoseconds = 0;
  // The local offset from UTC the text was written in, kept so that printing gives it back.
  std::int32_t offset_seconds = 0;

  bool operator==(const DateTime&) const = default;
};

// Accepts `T`/`t` between date and time, `Z`/`z` or ±hh:mm, any number of fraction digits
// (beyond nanoseconds they are dropped). Rejects impossible dates (Feb 30, Feb 29 outside leap
// years) and out-of-range fields. Second 60 is accepted only where a leap second can be: at
// 23:59:60 UTC on the last day of a month.
[[nodiscard]] Result<DateTime> parse_rfc3339(std::string_view text);

// "YYYY-MM-DDThh:mm:ss[.fraction]Z" in the value's own offset ("Z" for a zero offset, else
// ±hh:mm); the fraction appears only when non-zero, without trailing zeros. Fails when the local
// year falls outside 0000..9999 or the offset is not whole minutes below 24 hours.
[[nodiscard]] Result<std::string> format_rfc3339(const DateTime& value);

}  // namespace ombrel::web
