#pragma once

// The process's resident memory as Linux counts it, for the benchmarks' memory bounds: now, and
// the peak while some work runs.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace velmora::bench {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
inline std::int64_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

inline std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The highest resident memory while it lives: read every millisecond, and the kernel's own high
// mark, which it raises only now and then (when memory is given back), reset at the start.
class PeakResident {
public:
    PeakResident() {
        std::ofstream("/proc/self/clear_refs") << "5";
        reader_ = std::thread([this] {
            while (!done_) {
                peak_ = std::max(peak_.load(), residentBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~PeakResident() { stop(); }
    std::int64_t stop() {
        if (reader_.joinable()) {
            done_ = true;
            reader_.join();
        }
        return std::max(peak_.load(), statusBytes("VmHWM"));
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<std::int64_t> peak_{0};
    std::thread reader_;
};

inline double megabytes(std::int64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

}  // namespace velmora::bench
