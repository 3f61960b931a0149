#pragma once
// The window's places are kept in twips, as the layout was drawn; 15 twips
// make one pixel at 96 dpi.

#include <QRect>

namespace verdaks {

inline constexpr int kTwipsPerPixel = 15;

// Nearest pixel, halves away from zero, so -75 twips is -5 pixels.
constexpr int px(int twips) {
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

// Left and right edges are rounded on their own, so that controls drawn side
// by side in twips stay side by side in pixels.
inline QRect twipsRect(int left, int top, int width, int height) {
    const int l = px(left), t = px(top);
    return {l, t, px(left + width) - l, px(top + height) - t};
}

}  // namespace verdaks
