/*
 * Builds one valid record for each rule set (settings, product, batch, expense). Tests change one
 * field at a time with with() so that a single rule fires. failuresOf turns a FormCheck's failures
 * into (path, message) pairs, so expected failures can be compared as plain vectors.
 */
#pragma once

// Valid records of each rule set, and the failures of a check as (path, message) pairs.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/forms/form_rules.h"

namespace forms_test {

using nlohmann::json;
using PathMessage = std::pair<std::vector<std::string>, std::string>;

inline json validSettings() {
    return {{"companyName", "VELMORA"}, {"currency", "JPY"},        {"fiscalStartMonth", 4}, {"logoPath", ""},
            {"themeMode", "system"},    {"backupSchedule", "none"}, {"backupRetention", 30}, {"setupComplete", true}};
}

inline json validProduct() {
    return {{"productId", "P-001"},
            {"sku", "VEL-TEE-001"},
            {"name", "VELMORA Logo Tee"},
            {"category", "Tシャツ"},
            {"variation", "定番"},
            {"size", "M"},
            {"color", "Black"},
            {"price", 8800},
            {"memo", " 綿100% "},
            {"saleStartDate", nullptr},
            {"saleEndDate", nullptr},
            {"costMethod", "per_unit"},
            {"breakEvenInitialCost", 100000}};
}

inline json validBatch() { return {{"batchName", "初回ロット"}, {"quantity", 50}, {"note", ""}}; }

inline json validExpense() {
    return {{"expenseDate", "2024-05-01"},
            {"amount", 12000},
            {"categoryId", 3},
            {"payee", "Shopify"},
            {"paymentMethod", "クレジットカード"},
            {"productId", nullptr},
            {"batchId", nullptr},
            {"isCommon", false},
            {"allocationMethod", "revenue"},
            {"allocationRatios", json::object()},
            {"memo", ""}};
}

// The record is taken by value, so the caller's record is left as it was and calls can be nested
// to change several fields; assigning a field that isn't there adds it.
inline json with(json record, const std::string& field, json value) {
    record[field] = std::move(value);
    return record;
}

// Keeps only the path and message of each failure, in the order the check reported them; code and
// details are dropped.
inline std::vector<PathMessage> failuresOf(const velmora::forms::FormCheck& check) {
    std::vector<PathMessage> out;
    for (const auto& failure : check.failures) out.emplace_back(failure.path, failure.message);
    return out;
}

// Builds strings of an exact length. With a multi-byte unit the byte count grows faster than
// times, which the length tests depend on.
inline std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

}  // namespace forms_test
