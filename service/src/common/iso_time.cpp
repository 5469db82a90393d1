/*
 * Converts between epoch milliseconds and the fixed 24-character UTC text through a day count:
 * format splits off the time of day with floor division and turns days into a date, parse checks
 * each field and turns the date back into days. The date helpers use years starting on March 1, so
 * a leap day falls last in its year.
 */
#include "common/iso_time.h"

#include <algorithm>

namespace quillora::isotime {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count with the previous year. Worked: 1970-01-01 gives y 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 = 0.
  y -= m <= 2;
  // Rounds the era down for negative years; 146097 is the day count of 400 Gregorian years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

constexpr std::int64_t kDayMs = 86'400'000;

}  // namespace

std::string format(std::int64_t epochMs) {
  // Division truncates toward zero, so a negative remainder moves one day back: -1 ms gives days
  // -1 and rest 86399999, that is 1969-12-31T23:59:59.999Z.
  std::int64_t days = epochMs / kDayMs, rest = epochMs % kDayMs;
  if (rest < 0) {
    rest += kDayMs;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  // Written by hand: this runs three times for every record of a pull.
  std::string out = "0000-00-00T00:00:00.000Z";
  // Writes a value's digits right to left ending at index end, over the template's zeros.
  auto put = [&out](std::size_t end, std::int64_t value, int digits) {
    for (int i = 0; i < digits; ++i, value /= 10) out[end - i] = static_cast<char>('0' + value % 10);
  };
  // Years outside 0..9999 are clamped to 0000 or 9999 so the text keeps its fixed width.
  put(3, std::clamp<std::int64_t>(y, 0, 9999), 4);
  put(6, m, 2);
  put(9, d, 2);
  put(12, rest / 3'600'000, 2);
  put(15, rest / 60'000 % 60, 2);
  put(18, rest / 1000 % 60, 2);
  put(22, rest % 1000, 3);
  return out;
}

std::optional<std::int64_t> parse(std::string_view t) {
  // 0123456789012345678901234
  // YYYY-MM-DDTHH:MM:SS.sssZ
  if (t.size() != 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != '.' ||
      t[23] != 'Z')
    return std::nullopt;
  auto number = [&](std::size_t at, std::size_t len, std::int64_t& out) {
    out = 0;
    for (std::size_t i = at; i < at + len; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + (t[i] - '0');
    }
    return true;
  };
  std::int64_t y, mo, d, h, mi, s, ms;
  if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) || !number(14, 2, mi) ||
      !number(17, 2, s) || !number(20, 3, ms))
    return std::nullopt;
  // Second 60 is refused, and daysInMonth refuses dates such as 2023-02-29; three digits of
  // milliseconds cannot pass 999, so they need no check.
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, static_cast<unsigned>(mo)) || h > 23 || mi > 59 || s > 59)
    return std::nullopt;
  return daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * kDayMs + h * 3'600'000 + mi * 60'000 +
         s * 1000 + ms;
}

}  // namespace quillora::isotime
