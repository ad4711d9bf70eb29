#pragma once

// The program's identity and its one window, fixed at build time.
namespace velmora::shell {

inline constexpr char kAppIdentifier[] = "com.velmoraworks.finance";
inline constexpr char kProductName[] = "VELMORA Finance";
inline constexpr char kVersion[] = "0.2.0";

// The front end is served under this scheme and host: velmora://localhost/index.html.
inline constexpr char kScheme[] = "velmora";
inline constexpr char kStartUrl[] = "velmora://localhost/index.html";

inline constexpr char kWindowLabel[] = "main";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 1024;
inline constexpr int kWindowMinHeight = 700;

}  // namespace velmora::shell
