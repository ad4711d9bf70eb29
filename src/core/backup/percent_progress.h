#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace velmora::backup {

// Long work reports its steps: the task ("backup", "restore", "import" …), steps done and in all.
using Progress = std::function<void(std::string_view task, std::int64_t done, std::int64_t total)>;

// Hands a task's steps on only when they reach another whole percent of the total, so that work
// of any length sends at most about a hundred events.
class PercentProgress {
public:
    // Both must outlive it.
    PercentProgress(const Progress& progress, std::string_view task) : progress_(progress), task_(task) {}

    void operator()(std::int64_t done, std::int64_t total);

private:
    const Progress& progress_;
    std::string_view task_;
    std::int64_t shown_ = -1;  // the percent last handed on
};

}  // namespace velmora::backup
