/*
 * Joins path parts with std::filesystem's operator/ and normalizes the result lexically, without
 * touching the disk.
 */
#include "shell/services/path_service.h"

namespace velmora::shell {

std::string PathService::join(const std::vector<std::string>& parts) {
    std::filesystem::path joined;
    for (const std::string& part : parts) joined /= part;
    return joined.lexically_normal().string();
}

}  // namespace velmora::shell
