#include "bridge/envelope.h"

namespace velmora::bridge {
namespace {

using nlohmann::json;

// A SAX reader that keeps the scalar members "id", "key" and "cmd" of the top-level object and
// stops the parser at the first level beyond the limit. The parser itself keeps its nesting on
// the heap, so reading never recurses.
class EnvelopeReader {
public:
    explicit EnvelopeReader(bool stopAfterId) : stopAfterId_(stopAfterId) {}

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return scalar(value); }
    bool string(json::string_t& value) {
        if (depth_ != 1) return true;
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
        if (depth_ != 1) return true;
        // A later member of the same name replaces an earlier one, as the full parse does.
        if (member_ == "key") envelope.key.reset();
        if (member_ == "cmd") envelope.cmd.reset();
        if (member_ != "id") return true;
        envelope.id = std::move(value);
        return !stopAfterId_;
    }
    bool enter(bool isObject) {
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

}  // namespace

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
