// The capture tests' usual scene on the fake desktop: a target window, green
// with a red 20x20 square in its top-left corner (so a picture upside down or
// mirrored shows), and a blue window lying over part of it.
#pragma once

#include "platform/fake/FakePlatform.h"

namespace pg::support {

constexpr TColor kTargetRed = RGB(220, 20, 30);
constexpr TColor kTargetGreen = RGB(10, 200, 40);
constexpr TColor kCoverBlue = RGB(30, 60, 210);

// Adds the target at targetRect, then the cover above it at coverRect; returns the target.
inline WindowHandle AddCoveredTarget(fake::TFakePlatform& desktop, const TRect& targetRect, const TRect& coverRect) {
    fake::TFakeWindow target;
    target.Title = "Target";
    target.Rect = targetRect;
    target.Paint = [](int32_t x, int32_t y) { return x < 20 && y < 20 ? kTargetRed : kTargetGreen; };
    const WindowHandle handle = desktop.AddWindow(target);
    fake::TFakeWindow cover;
    cover.Title = "Cover";
    cover.Rect = coverRect;
    cover.Color = kCoverBlue;
    desktop.AddWindow(cover);
    return handle;
}

}  // namespace pg::support
