#include "shell/app_context.h"

#include "assets/embedded_assets.h"

#include <algorithm>
#include <cmath>

namespace velmora::shell {

namespace {

// Every service operation of the window "main"; anything else is refused.
std::unordered_set<std::string> mainWindowGrants() {
    return {
        "process.restart",  "dialog.message", "dialog.ask", "dialog.open", "dialog.save", "fs.readFile",
        "fs.writeFile",     "fs.copyFile",    "fs.mkdir",   "fs.remove",   "fs.stat",     "path.appConfigDir",
        "path.resourceDir", "path.join",      "db.load",    "db.execute",  "db.select",   "db.close",
    };
}

// Distance from (px, py) to the segment from (ax, ay) to (bx, by).
double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A white "V" on an emerald rounded square.
IconPixels drawWindowIcon() {
    IconPixels pixels{};
    constexpr double kRadius = 7.0, kHalf = kIconSize / 2.0, kStroke = 2.2;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // Rounded square: distance outside the inner rectangle must stay within the radius.
            const double ox = std::max(std::abs(px - kHalf) - (kHalf - kRadius), 0.0);
            const double oy = std::max(std::abs(py - kHalf) - (kHalf - kRadius), 0.0);
            if (std::hypot(ox, oy) > kRadius) continue;  // transparent corner
            const bool stroke =
                std::min(segmentDistance(px, py, 9, 9, 16, 24), segmentDistance(px, py, 23, 9, 16, 24)) <= kStroke;
            std::uint8_t* pixel = &pixels[std::size_t((y * kIconSize + x) * 4)];
            const std::array<std::uint8_t, 4> colour = stroke ? std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}
                                                              : std::array<std::uint8_t, 4>{0x05, 0x96, 0x69, 0xFF};
            std::copy(colour.begin(), colour.end(), pixel);
        }
    }
    return pixels;
}

}  // namespace

AppContext build_app_context() { return {mainWindowGrants(), drawWindowIcon(), &assets::embeddedAssets()}; }

}  // namespace velmora::shell
