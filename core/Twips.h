// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system measures its windows in twips; the screen in pixels. One place
// converts: 15 twips per pixel at 96 dpi.

namespace Twips {
constexpr int PerPixel = 15;
constexpr int toPixels(int twips) { return twips / PerPixel; }
constexpr int fromPixels(int pixels) { return pixels * PerPixel; }
} // namespace Twips
