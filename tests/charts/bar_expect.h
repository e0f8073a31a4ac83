#pragma once

#include <gtest/gtest.h>

#include "charts/color_values.h"
#include "pixels.h"

namespace tesmara::charts::testing {

// Checks the bar of height h standing on the baseline 180 between the columns
// x1 and x2 - 1: navy outline and the fill inside; when alone (no text nearby),
// the window colour beside it and on the row above it.
inline void ExpectBar(const TCanvas& image, int x1, int x2, int h, TColor fill, bool alone = true) {
  SCOPED_TRACE(::testing::Message() << "bar at x " << x1 << " of height " << h);
  const TColor navy = NavyBgr;
  const TColor window = testing::Colors.Window;
  const int top = std::max(180 - h, 0);
  for (int y = top; y < 180; ++y) {
    ASSERT_EQ(Px(image, x1, y), navy) << "left edge, y " << y;
    ASSERT_EQ(Px(image, x2 - 1, y), navy) << "right edge, y " << y;
    if (alone && y > 0) {  // row 0 is the panel's top edge
      ASSERT_EQ(Px(image, x1 - 1, y), window) << "left of the bar, y " << y;
      ASSERT_EQ(Px(image, x2, y), window) << "right of the bar, y " << y;
    }
    const bool outlineRow = y == 180 - h || y == 179;
    for (int x = x1 + 1; x < x2 - 1; ++x) {
      ASSERT_EQ(Px(image, x, y), outlineRow ? navy : fill) << "at " << x << ", " << y;
    }
  }
  if (alone && 179 - h >= 0) {
    for (int x = x1; x < x2; ++x) ASSERT_EQ(Px(image, x, 179 - h), window) << "above, x " << x;
  }
}

}  // namespace tesmara::charts::testing
