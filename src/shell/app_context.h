#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>

namespace velmora::assets {
class AssetTable;
}

// The program's identity and its one window, fixed at build time.
namespace velmora::shell {

inline constexpr char kAppIdentifier[] = "com.velmoraworks.finance";
inline constexpr char kProductName[] = "VELMORA Finance";
inline constexpr char kVersion[] = "0.2.0";

// The front end is served under this scheme and host: velmora://localhost/index.html.
inline constexpr char kScheme[] = "velmora";
inline constexpr char kOrigin[] = "velmora://localhost";
inline constexpr char kStartUrl[] = "velmora://localhost/index.html";

inline constexpr char kWindowLabel[] = "main";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 1024;
inline constexpr int kWindowMinHeight = 700;

inline constexpr int kIconSize = 32;
using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;  // RGBA, row by row

// Everything the shell knows about itself before the window opens.
struct AppContext {
    std::unordered_set<std::string> grants;  // service operations the window "main" may call
    IconPixels windowIcon;
    const assets::AssetTable* assets;  // the embedded front end
};

// Assembles the context; runs once, on the context thread of the start-up.
AppContext build_app_context();

}  // namespace velmora::shell
