/*
 * Passes progress on only when the whole percent changes.
 */
#include "core/backup/percent_progress.h"

#include <algorithm>

namespace velmora::backup {

void PercentProgress::operator()(std::int64_t done, std::int64_t total) {
    // 37 of 200 gives 18; a total of 0 divides by 1.
    const std::int64_t percent = done * 100 / std::max<std::int64_t>(total, 1);
    if (!progress_ || percent == shown_) return;
    shown_ = percent;
    progress_(task_, done, total);
}

}  // namespace velmora::backup
