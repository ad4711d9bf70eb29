#include "bridge/envelope.h"

#include <stdexcept>
#include <vector>

namespace velmora::bridge {
namespace {

using nlohmann::json;

// What a parsed value holds beyond its text: a value of an array may have as much room again
// beside it as the array grows; a member of an object sits in a tree node with its name.
constexpr std::size_t kValueBytes = 2 * sizeof(json);
constexpr std::size_t kMemberBytes = 64 + sizeof(json::string_t);

// A SAX reader that keeps the scalar members "id", "key" and "cmd" of the top-level object,
// counts what the parsed request would hold, and stops the parser at the first level beyond the
// limit. The parser itself keeps its nesting on the heap, so reading never recurses.
class EnvelopeReader {
public:
    explicit EnvelopeReader(bool stopAfterId) : stopAfterId_(stopAfterId) {}

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return scalar(value); }
    bool string(json::string_t& value) {
        envelope.parsedBytes += sizeof(json::string_t) + value.size();
        if (depth_ != 1) return scalar(nullptr);
        if (member_ == "key")
            envelope.key = std::move(value);
        else if (member_ == "cmd")
            envelope.cmd = std::move(value);
        else
            return scalar(std::move(value));
        return true;
    }
    bool binary(json::binary_t&) { return true; }
    bool key(json::string_t& name) {
        envelope.parsedBytes += kMemberBytes + name.size();
        if (depth_ == 1) member_ = std::move(name);
        return true;
    }
    bool start_object(std::size_t) { return enter(true); }
    bool start_array(std::size_t) { return enter(false); }
    bool end_object() { return leave(); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Envelope envelope;
    bool topIsObject = false;

private:
    bool scalar(json value) {
        envelope.parsedBytes += kValueBytes;
        if (depth_ != 1) return true;
        // A later member of the same name replaces an earlier one, as the full parse does.
        if (member_ == "key") envelope.key.reset();
        if (member_ == "cmd") envelope.cmd.reset();
        if (member_ != "id") return true;
        envelope.id = std::move(value);
        return !stopAfterId_;
    }
    bool enter(bool isObject) {
        envelope.parsedBytes += kValueBytes;
        if (depth_ == 0) topIsObject = isObject;
        if (depth_ == 1) {
            scalar(nullptr);  // a container id reads as null; a container key or command as none
            if (stopAfterId_ && member_ == "id") return false;
        }
        return ++depth_ <= kMaxRequestDepth;
    }
    bool leave() {
        --depth_;
        return true;
    }

    const bool stopAfterId_;
    std::size_t depth_ = 0;
    std::string member_;
};

// Builds the parsed request as the parser reads it, moving each text out of the parser's buffer
// (the parser starts the next token in an empty one).
class RequestBuilder {
public:
    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(json::number_integer_t value) { return put(value); }
    bool number_unsigned(json::number_unsigned_t value) { return put(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
    bool string(json::string_t& value) { return put(std::move(value)); }
    bool binary(json::binary_t&) { return false; }  // JSON text holds none
    bool key(json::string_t& name) {
        member_ = std::move(name);
        return true;
    }
    bool start_object(std::size_t) {
        open_.push_back(&place(json::object()));
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(&place(json::array()));
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    json root;

private:
    bool put(json value) {
        place(std::move(value));
        return true;
    }
    // A container stays where it was placed while it is open: only the innermost one grows.
    json& place(json value) {
        if (open_.empty()) return root = std::move(value);
        json& parent = *open_.back();
        if (parent.is_array()) return parent.emplace_back(std::move(value));
        return parent[member_] = std::move(value);
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    std::vector<json*> open_;
    json::string_t member_;
};

}  // namespace

json parseRequest(std::string_view text) {
    RequestBuilder builder;
    if (!json::sax_parse(text, &builder)) throw std::invalid_argument("malformed bridge request");
    return std::move(builder.root);
}

Envelope readEnvelope(std::string_view text) {
    EnvelopeReader reader(false);
    const bool parsed = json::sax_parse(text, &reader);
    reader.envelope.wellFormed = parsed && reader.topIsObject;
    return std::move(reader.envelope);
}

json readRequestId(std::string_view text) {
    EnvelopeReader reader(true);
    json::sax_parse(text, &reader);
    return std::move(reader.envelope.id);
}

}  // namespace velmora::bridge
