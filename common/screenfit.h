#pragma once
// Every window of the program on the screen's available area, whatever the
// screen's size and scale: a window that fits is centred, one that does not
// keeps its title bar and left edge on the area, where the user can still
// move and close it.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>

namespace verdaks {

// Room for the window manager's frame around a window's client area: a
// title bar above, a border on the other sides.
inline constexpr QSize kFrameAllowance{16, 48};

namespace screenfit_detail {
// One coordinate: the frame centred where it fits, else at the area's start.
constexpr int placeOn(int client, int allowance, int start, int length) {
    return start + std::max(0, (length - client - allowance) / 2);
}
}  // namespace screenfit_detail

// Where the frame's top-left corner goes (a window's pos()) for a client
// area of this size.
inline QPoint placeOnArea(QSize client, const QRect& area) {
    using screenfit_detail::placeOn;
    return {placeOn(client.width(), kFrameAllowance.width(), area.left(), area.width()),
            placeOn(client.height(), kFrameAllowance.height(), area.top(), area.height())};
}

// The largest client size up to wanted whose frame fits the area.
inline QSize fitToArea(QSize wanted, const QRect& area) {
    return wanted.boundedTo(area.size() - kFrameAllowance).expandedTo(QSize(1, 1));
}

}  // namespace verdaks
