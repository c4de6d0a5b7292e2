/*
 * Converts between RFC 3339 text and an instant held as Unix seconds, nanoseconds and an offset.
 * Parsing is one left-to-right pass whose helpers share a cursor, and the first failed step ends
 * it; the fields then become a day count and are shifted to UTC. Printing runs the other way:
 * shift to local time, split into days and second of day, rebuild the date. Both directions share
 * one leap second encoding, second 59 plus at least 1'000'000'000 nanoseconds.
 */
#include "ombrel/web/rfc3339.h"

#include "ombrel/base/format.h"

namespace ombrel::web {

namespace {

constexpr std::int64_t seconds_per_day = 86'400;
constexpr std::uint32_t nanos_per_second = 1'000'000'000;

bool is_leap_year(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(std::int64_t year, int month) {
  // Indexed by month - 1, so the month must already be in 1..12; run() checks it before asking.
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last:
  // 2024-02-29 becomes year 2023, doy 365.
  y -= m <= 2;
  // Division truncates toward zero, so 399 is taken off negative years to round down. Year -1 then
  // falls in era -1 with yoe 399, and yoe stays in 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146'097 days, and 719'468 is the distance from 0000-03-01 to
  // 1970-01-01, so that 1970-01-01 gives 0.
  return era * 146'097 + doe - 719'468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

Civil civil_from_days(std::int64_t z) {
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: doe 146'096 gives 399, where it would otherwise give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so doy 31 gives mp 1 and day 1, which is 1 April.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // Rounds down where plain division rounds toward zero. For -1 second and 86'400 it gives day -1,
  // leaving second 86'399 of 1969-12-31.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  Result<DateTime> run() {
    const auto year = OMBREL_TRY(digits(4, "year"));
    OMBREL_TRY(expect('-', "`-` after the year"));
    const auto month = OMBREL_TRY(digits(2, "month"));
    if (month < 1 || month > 12) return fail(format("month {} is out of range", month));
    OMBREL_TRY(expect('-', "`-` after the month"));
    const auto day = OMBREL_TRY(digits(2, "day"));
    if (day < 1 || day > days_in_month(year, month))
      return fail(format("day {} is out of range for {}-{}", day, year, pad2(month)));
    // Also guards the index on the next line; a bare date ends up here.
    if (m_pos >= m_text.size()) return fail("missing time: expected `T` after the date");
    if (m_text[m_pos] != 'T' && m_text[m_pos] != 't')
      return fail(format("expected `T` between date and time at index {}", m_pos));
    ++m_pos;
    const auto hour = OMBREL_TRY(digits(2, "hour"));
    if (hour > 23) return fail(format("hour {} is out of range", hour));
    OMBREL_TRY(expect(':', "`:` after the hour"));
    const auto minute = OMBREL_TRY(digits(2, "minute"));
    if (minute > 59) return fail(format("minute {} is out of range", minute));
    OMBREL_TRY(expect(':', "`:` after the minute"));
    const auto second = OMBREL_TRY(digits(2, "second"));
    // 60 passes for now, because whether a leap second can be here depends on the offset, which is
    // read later.
    if (second > 60) return fail(format("second {} is out of range", second));

    std::uint32_t nanos = 0;
    if (m_pos < m_text.size() && m_text[m_pos] == '.') {
      ++m_pos;
      const auto start = m_pos;
      // Each digit is worth a tenth of the one before, so ".25" adds 200'000'000 and 50'000'000.
      // After nine digits the scale is 1, and further digits are consumed without being added, so
      // the fraction is cut, not rounded.
      std::uint32_t scale = nanos_per_second;
      while (m_pos < m_text.size() && is_digit(m_text[m_pos])) {
        if (scale > 1) {
          scale /= 10;
          nanos += static_cast<std::uint32_t>(m_text[m_pos] - '0') * scale;
        }
        ++m_pos;
      }
      if (m_pos == start)
        return fail(format("expected a digit of the fraction of a second at index {}", m_pos));
    }

    const auto offset = OMBREL_TRY(offset_seconds());
    if (m_pos != m_text.size())
      return fail(format("unexpected trailing characters at index {}", m_pos));

    // Second 60 is counted as 59 so that it does not run into the next minute; the nanoseconds
    // mark it below.
    const std::int64_t local = days_from_civil(year, month, day) * seconds_per_day + hour * 3600 +
                               minute * 60 + (second == 60 ? 59 : second);
    DateTime out{local - offset, nanos, offset};
    if (second == 60) {
      // A leap second can only end a month, at 23:59:60 UTC.
      const std::int64_t next = out.unix_seconds + 1;
      // The following second must be midnight UTC on the first of a month.
      // 2017-01-01T00:59:60+01:00 passes, since it is 23:59:60 UTC on 31 December. The day
      // division is exact here, so it is also right before 1970.
      if (next % seconds_per_day != 0 || civil_from_days(next / seconds_per_day).day != 1)
        return fail("second 60 is only valid at 23:59:60 UTC on the last day of a month");
      out.nanoseconds += nanos_per_second;
    }
    return out;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  static std::string pad2(int value) {
    return value < 10 ? format("0{}", value) : format("{}", value);
  }

  // Takes exactly `count` digits and no sign, so the callers need no check for negative values. A
  // fifth year digit is left for the next expect() to refuse.
  Result<int> digits(int count, const char* what) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (m_pos >= m_text.size())
        return fail(format("unexpected end of input while parsing the {}", what));
      if (!is_digit(m_text[m_pos]))
        return fail(format("expected a digit of the {} at index {}", what, m_pos));
      value = value * 10 + (m_text[m_pos] - '0');
      ++m_pos;
    }
    return value;
  }

  // Yields the character consumed; a Result<void> cannot pass through OMBREL_TRY.
  Result<char> expect(char c, const char* what) {
    if (m_pos >= m_text.size()) return fail(format("unexpected end of input: expected {}", what));
    if (m_text[m_pos] != c) return fail(format("expected {} at index {}", what, m_pos));
    ++m_pos;
    return c;
  }

  Result<std::int32_t> offset_seconds() {
    if (m_pos >= m_text.size())
      return fail("missing offset: expected `Z` or `+hh:mm`/`-hh:mm` after the time");
    const char sign = m_text[m_pos];
    if (sign == 'Z' || sign == 'z') {
      ++m_pos;
      return 0;
    }
    if (sign != '+' && sign != '-')
      return fail(format("expected `Z` or `+hh:mm`/`-hh:mm` at index {}", m_pos));
    ++m_pos;
    const auto hours = OMBREL_TRY(digits(2, "offset hour"));
    if (hours > 23) return fail(format("offset hour {} is out of range", hours));
    OMBREL_TRY(expect(':', "`:` in the offset"));
    const auto minutes = OMBREL_TRY(digits(2, "offset minute"));
    if (minutes > 59) return fail(format("offset minute {} is out of range", minutes));
    const std::int32_t seconds = hours * 3600 + minutes * 60;
    // -05:30 gives -19'800. Both +00:00 and -00:00 give 0 and are printed as `Z`.
    return sign == '-' ? -seconds : seconds;
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
};

// Pads but never cuts. The value must not be negative, or the zeros would land before the minus
// sign; format_rfc3339 checks the year and passes the offset's magnitude for this reason.
void append_digits(std::string& out, std::int64_t value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) out.append(width - text.size(), '0');
  out.append(text);
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) { return Parser(text).run(); }

Result<std::string> format_rfc3339(const DateTime& value) {
  if (value.nanoseconds >= 2 * nanos_per_second)
    return fail("the fraction of a second is out of range");
  if (value.offset_seconds % 60 != 0 || value.offset_seconds <= -seconds_per_day ||
      value.offset_seconds >= seconds_per_day)
    return fail("the offset cannot be written as ±hh:mm");
  const bool leap = value.nanoseconds >= nanos_per_second;
  const std::uint32_t nanos = leap ? value.nanoseconds - nanos_per_second : value.nanoseconds;
  const std::int64_t local = value.unix_seconds + value.offset_seconds;
  const std::int64_t days = floor_div(local, seconds_per_day);
  const std::int64_t second_of_day = local - days * seconds_per_day;
  const Civil date = civil_from_days(days);
  // The local year counts, not the UTC one: 9999-12-31T23:30Z with an offset of +01:00 fails.
  if (date.year < 0 || date.year > 9999)
    return fail(format("year {} cannot be written with four digits", date.year));

  std::string out;
  // The longest output: 19 characters to the seconds, 10 for the fraction, 6 for the offset.
  out.reserve(35);
  append_digits(out, date.year, 4);
  out.push_back('-');
  append_digits(out, date.month, 2);
  out.push_back('-');
  append_digits(out, date.day, 2);
  out.push_back('T');
  append_digits(out, second_of_day / 3600, 2);
  out.push_back(':');
  append_digits(out, second_of_day / 60 % 60, 2);
  out.push_back(':');
  append_digits(out, leap ? 60 : second_of_day % 60, 2);
  if (nanos != 0) {
    std::string fraction;
    // Padding to nine digits keeps the place value: 5'000 becomes "000005000" and then "000005".
    // As nanos is not zero, a digit always remains.
    append_digits(fraction, nanos, 9);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out.push_back('.');
    out.append(fraction);
  }
  if (value.offset_seconds == 0) {
    out.push_back('Z');
  } else {
    const std::int32_t magnitude =
        value.offset_seconds < 0 ? -value.offset_seconds : value.offset_seconds;
    out.push_back(value.offset_seconds < 0 ? '-' : '+');
    append_digits(out, magnitude / 3600, 2);
    out.push_back(':');
    append_digits(out, magnitude / 60 % 60, 2);
  }
  return out;
}

}  // namespace ombrel::web
