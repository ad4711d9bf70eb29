#pragma once

// Field-by-field JSON conversion for plain records: VELMORA_JSON_WRITER(Type, fields...) defines
// to_json, VELMORA_JSON_READER(Type, fields...) defines from_json. An optional field is written as
// null when empty; reading skips members that are absent or null, so the field keeps its default.

#include <optional>

#include <nlohmann/json.hpp>

namespace velmora::json_fields {

template <class T>
nlohmann::json write(const T& value) {
    return nlohmann::json(value);
}

template <class T>
nlohmann::json write(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

template <class T>
void read(const nlohmann::json& j, const char* key, T& out) {
    const auto it = j.find(key);
    if (it != j.end() && !it->is_null()) it->get_to(out);
}

template <class T>
void read(const nlohmann::json& j, const char* key, std::optional<T>& out) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        out.reset();
    } else {
        out = it->template get<T>();
    }
}

}  // namespace velmora::json_fields

#define VELMORA_JSON_PUT(field) j[#field] = ::velmora::json_fields::write(v.field);
#define VELMORA_JSON_GET(field) ::velmora::json_fields::read(j, #field, v.field);

// Writes the listed fields of the record `v` into the object `j`.
#define VELMORA_JSON_PUT_FIELDS(...) NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(VELMORA_JSON_PUT, __VA_ARGS__))

#define VELMORA_JSON_WRITER(Type, ...)               \
    void to_json(nlohmann::json& j, const Type& v) { \
        j = nlohmann::json::object();                \
        VELMORA_JSON_PUT_FIELDS(__VA_ARGS__)         \
    }

#define VELMORA_JSON_READER(Type, ...)                                                               \
    void from_json(const nlohmann::json& j, Type& v) {                                               \
        if (!j.is_object()) throw nlohmann::json::type_error::create(302, "expected an object", &j); \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(VELMORA_JSON_GET, __VA_ARGS__))                     \
    }
