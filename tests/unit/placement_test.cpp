/*
 * Table-driven checks of placement_position, which picks a window's top-left corner from the
 * pointer, the window size and the monitor rectangle. The corner starts at the pointer and is
 * pushed left and up just far enough for the window to end inside the monitor. A window larger
 * than its monitor is aligned to the monitor's bottom-right and runs off the left and top, giving
 * (-80, -120) for 2000 by 1200 on 1920 by 1080. operator<< gives each case its name in gtest
 * output.
 */
#include "placement.hpp"

#include <gtest/gtest.h>

namespace quillora {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

struct Case {
  const char* name;
  Point pointer;
  std::optional<Size> window;
  std::optional<Rect> monitor;
  Point expected;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class Placement : public testing::TestWithParam<Case> {};

TEST_P(Placement, PutsTheCornerWhereExpected) {
  const Case& c = GetParam();
  const Point at = placement_position(c.pointer, c.window, c.monitor);
  EXPECT_EQ(at.x, c.expected.x) << c.name;
  EXPECT_EQ(at.y, c.expected.y) << c.name;
}

const Rect kMain{0, 0, 1920, 1080};
const Rect kRight{1920, -200, 1280, 1024};  // a second monitor, right of the first and higher

// In the far-out case, 2147483000 plus 500 would pass the int range, yet the corner still comes
// out as 2147483000 - 500 and 2147483000 - 600.
INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    testing::Values(
        Case{"pointer in the middle", {700, 300}, Size{500, 600}, kMain, {700, 300}},
        Case{"bottom-right corner meets the monitor's, taskbar area included",
             {1900, 1070},
             Size{500, 600},
             kMain,
             {1420, 480}},
        Case{"exactly fits at the edge", {1420, 480}, Size{500, 600}, kMain, {1420, 480}},
        Case{"pointer on another monitor, left of the window's", {100, 900}, Size{500, 600}, kRight, {1920, 224}},
        Case{"pointer on another monitor, above and left", {-50, -700}, Size{500, 600}, kRight, {1920, -200}},
        Case{"window on the second monitor", {3000, 0}, Size{400, 400}, kRight, {2800, 0}},
        Case{"window wider and taller than its monitor", {10, 10}, Size{2000, 1200}, kMain, {-80, -120}},
        Case{"size unreadable counts as 500 by 600", {1900, 1070}, std::nullopt, kMain, {1420, 480}},
        Case{"no monitor: the corner goes to the pointer", {1900, 1070}, Size{500, 600}, std::nullopt, {1900, 1070}},
        Case{"far-out coordinates do not overflow",
             {2147483000, 2147483000},
             Size{500, 600},
             Rect{2147480000, 2147480000, 3000, 3000},
             {2147482500, 2147482400}}));

}  // namespace
}  // namespace quillora
