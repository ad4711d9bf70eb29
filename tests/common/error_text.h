#pragma once

#include <exception>
#include <functional>
#include <string>

// The message of what the work throws; "" when it throws nothing.
inline std::string errorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}
