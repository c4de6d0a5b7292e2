/*
 * Checks the conversion between RFC 3339 text and a DateTime made of Unix seconds, nanoseconds and
 * a UTC offset. Accepted texts are parsed, compared field by field and then printed again, which
 * shows what the round trip keeps and what it normalizes. Two further tests cover the refusals:
 * texts that are malformed or name an impossible time, and DateTime values that have no text form.
 */
#include "ombrel/web/rfc3339.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"

using namespace ombrel::web;

TEST(Rfc3339, ParsesInstantsAndKeepsTheOffset) {
  struct Case {
    const char* text;
    std::int64_t unix_seconds;
    std::uint32_t nanoseconds;
    std::int32_t offset_seconds;
    const char* printed;
  };
  // The seconds are UTC and the offset is kept beside them: 16:39:57-08:00 is 00:39:57Z on the
  // next day, with offset -28800. Nanoseconds count forward even before 1970. A leap second is
  // stored on the second before it with 1000000000 added to the nanoseconds, so 23:59:60.25 gives
  // 1250000000. In the row with `- 86340`, the local time read as UTC loses its offset of 23 h 59
  // min, which is 82800 + 3540 seconds.
  const Case cases[] = {
      {"2025-01-31T12:00:00Z", 1738324800, 0, 0, "2025-01-31T12:00:00Z"},
      {"1970-01-01T00:00:00Z", 0, 0, 0, "1970-01-01T00:00:00Z"},
      {"1985-04-12T23:20:50.52Z", 482196050, 520000000, 0, "1985-04-12T23:20:50.52Z"},
      {"1996-12-19T16:39:57-08:00", 851042397, 0, -28800, "1996-12-19T16:39:57-08:00"},
      {"1937-01-01T12:00:27.87+00:20", -1041337173, 870000000, 1200,
       "1937-01-01T12:00:27.87+00:20"},
      {"2025-01-31t12:00:00z", 1738324800, 0, 0, "2025-01-31T12:00:00Z"},
      {"2025-01-31T12:00:00+00:00", 1738324800, 0, 0, "2025-01-31T12:00:00Z"},
      {"2025-01-31T12:00:00-00:00", 1738324800, 0, 0, "2025-01-31T12:00:00Z"},
      {"2024-02-29T23:59:59.000000001+23:59", 1709251199 - 86340, 1, 86340,
       "2024-02-29T23:59:59.000000001+23:59"},
      {"2000-01-01T00:00:00.1234567891234Z", 946684800, 123456789, 0,
       "2000-01-01T00:00:00.123456789Z"},
      {"0000-01-01T00:00:00Z", -62167219200, 0, 0, "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.5Z", 253402300799, 500000000, 0, "9999-12-31T23:59:59.5Z"},
      {"2000-01-01T00:00:00.000Z", 946684800, 0, 0, "2000-01-01T00:00:00Z"},
      // Leap seconds: at 23:59:60 UTC on the last day of a month, in any offset.
      {"1990-12-31T23:59:60Z", 662687999, 1000000000, 0, "1990-12-31T23:59:60Z"},
      {"1990-12-31T15:59:60-08:00", 662687999, 1000000000, -28800, "1990-12-31T15:59:60-08:00"},
      {"2016-12-31T23:59:60.25Z", 1483228799, 1250000000, 0, "2016-12-31T23:59:60.25Z"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_rfc3339(c.text);
    ASSERT_THAT(parsed, IsOk()) << c.text;
    EXPECT_EQ(*parsed, (DateTime{c.unix_seconds, c.nanoseconds, c.offset_seconds})) << c.text;
    // Printing is canonical, not an echo of the input: `t` and `z` come out in upper case, a zero
    // offset of either sign becomes `Z`, a zero fraction disappears and digits after the ninth are
    // gone.
    auto printed = format_rfc3339(*parsed);
    ASSERT_THAT(printed, IsOk()) << c.text;
    EXPECT_EQ(*printed, c.printed);
  }
}

TEST(Rfc3339, RejectsMalformedOrImpossibleTimes) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Days are checked against the month and the Gregorian leap rule, so 1900, divisible by 100 but
  // not by 400, has no February 29. Second 61 fails the range check, while 60 depends on the UTC
  // time: 23:59:60+01:00 is 22:59:60Z and is refused, and December 30 is not the end of its month.
  // Indices count from zero; in `25-01-31` index 2 is the `-` standing where the third year digit
  // belongs.
  const Case cases[] = {
      {"2025-01-31", "missing time: expected `T` after the date"},
      {"2025-01-31 12:00:00Z", "expected `T` between date and time at index 10"},
      {"2025-01-31T12:00:00", "missing offset: expected `Z` or `+hh:mm`/`-hh:mm` after the time"},
      {"2025-01-31T12:00Z", "expected `:` after the minute at index 16"},
      {"2025-02-30T00:00:00Z", "day 30 is out of range for 2025-02"},
      {"2023-02-29T00:00:00Z", "day 29 is out of range for 2023-02"},
      {"1900-02-29T00:00:00Z", "day 29 is out of range for 1900-02"},
      {"2025-04-31T00:00:00Z", "day 31 is out of range for 2025-04"},
      {"2025-00-10T00:00:00Z", "month 0 is out of range"},
      {"2025-13-10T00:00:00Z", "month 13 is out of range"},
      {"2025-01-00T00:00:00Z", "day 0 is out of range for 2025-01"},
      {"2025-01-31T24:00:00Z", "hour 24 is out of range"},
      {"2025-01-31T12:60:00Z", "minute 60 is out of range"},
      {"2025-01-31T12:00:61Z", "second 61 is out of range"},
      {"2025-01-31T12:00:00+24:00", "offset hour 24 is out of range"},
      {"2025-01-31T12:00:00+01:60", "offset minute 60 is out of range"},
      {"2025-01-31T12:00:00+0100", "expected `:` in the offset at index 22"},
      {"2025-01-31T12:00:00.Z", "expected a digit of the fraction of a second at index 20"},
      {"2025-01-31T12:00:00Zx", "unexpected trailing characters at index 20"},
      {"25-01-31T12:00:00Z", "expected a digit of the year at index 2"},
      {"2025-1-31T12:00:00Z", "expected a digit of the month at index 6"},
      {"+2025-01-31T12:00:00Z", "expected a digit of the year at index 0"},
      {"", "unexpected end of input while parsing the year"},
      {"2025-01-31T12:00:60Z",
       "second 60 is only valid at 23:59:60 UTC on the last day of a month"},
      {"1990-12-31T23:59:60+01:00",
       "second 60 is only valid at 23:59:60 UTC on the last day of a month"},
      {"1990-12-30T23:59:60Z",
       "second 60 is only valid at 23:59:60 UTC on the last day of a month"},
  };
  for (const auto& c : cases) EXPECT_THAT(parse_rfc3339(c.text), FailsWith(c.message)) << c.text;
}

TEST(Rfc3339, FormatRefusesWhatTheTextFormCannotHold) {
  // One second after 9999-12-31T23:59:59Z, the last instant with a four-digit year at offset zero.
  EXPECT_THAT(format_rfc3339({253402300800, 0, 0}),
              FailsWith("year 10000 cannot be written with four digits"));
  // One second before 0000-01-01T00:00:00Z. The limit applies to the local year: with an offset of
  // 3600 the same instant reads 0000-01-01T00:59:59 and can be printed.
  EXPECT_THAT(format_rfc3339({-62167219201, 0, 0}),
              FailsWith("year -1 cannot be written with four digits"));
  // The same instant is still printable where its local date is within range.
  EXPECT_THAT(format_rfc3339({-62167219201, 0, 3600}), IsOk());
  // The text form holds whole minutes only, so an offset of 30 seconds would be lost.
  EXPECT_THAT(format_rfc3339({0, 0, 30}), FailsWith("the offset cannot be written as ±hh:mm"));
  // Values from 1000000000 upwards stand for a leap second, but 2000000000 is two full seconds and
  // has no such reading.
  EXPECT_THAT(format_rfc3339({0, 2000000000, 0}),
              FailsWith("the fraction of a second is out of range"));
}
