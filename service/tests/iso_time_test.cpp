/*
 * Checks that isotime::format and parse convert between epoch milliseconds and one exact text form
 * with three fraction digits and a trailing Z, and that parse refuses any other spelling or any
 * impossible date.
 */
#include <gtest/gtest.h>

#include "common/iso_time.h"

using namespace quillora;

TEST(IsoTime, WritesAndReadsTheWireForm) {
  struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1'710'000'000'123, "2024-03-09T16:00:00.123Z"},
      {951'782'400'000, "2000-02-29T00:00:00.000Z"},  // a leap day of a century leap year
      {-1, "1969-12-31T23:59:59.999Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
  };
  // Each case is checked both ways, covering a negative time and the last millisecond of year
  // 9999.
  for (const auto& c : cases) {
    EXPECT_EQ(isotime::format(c.ms), c.text);
    EXPECT_EQ(isotime::parse(c.text), c.ms) << c.text;
  }
}

TEST(IsoTime, RefusesEverythingElse) {
  // Refused: short or missing fractions, lower-case z, offsets, a space separator, Feb 29 of
  // non-leap years including 1900, fields out of range, a signed year, empty text and a bare
  // number.
  for (const char* bad :
       {"2024-03-09T16:00:00Z", "2024-03-09T16:00:00.12Z", "2024-03-09T16:00:00.123", "2024-03-09 16:00:00.123Z",
        "2024-03-09T16:00:00.123z", "2024-03-09T16:00:00.123+01:00", "2023-02-29T00:00:00.000Z",
        "1900-02-29T00:00:00.000Z", "2024-13-01T00:00:00.000Z", "2024-00-10T00:00:00.000Z", "2024-04-31T00:00:00.000Z",
        "2024-01-01T24:00:00.000Z", "2024-01-01T00:60:00.000Z", "2024-01-01T00:00:60.000Z", "+024-01-01T00:00:00.000Z",
        "", "1710000000123"})
    EXPECT_FALSE(isotime::parse(bad)) << bad;
}
