/*
 * Turns JSON text into a tree while noting repeated keys, and answers lookups on the result.
 * Document::parse feeds parser events to a builder that writes straight into the new document;
 * Document::wrap skips the parser, so it has no notes. Value pairs a node with its document, which
 * lets a later reader ask about repeats at any depth.
 */
#include "json/document.hpp"

#include <vector>

namespace json {

// Builds the tree through nlohmann's SAX interface. Containers are created in place and the stack
// holds pointers to the open ones; a parent only grows after its open child is closed, so those
// pointers stay valid. An object's member map is heap-allocated and never moves, which makes its
// address a stable name for the repeated-key notes.
class DocumentBuilder {
  public:
    explicit DocumentBuilder(Document& doc) : doc_(doc) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

    // The container is placed in its parent before its own keys arrive. That order matters because
    // key_ holds one name only, and the first inner key overwrites it.
    bool start_object(std::size_t) {
        Json* made = place(Json::object());
        stack_.push_back(made);
        return true;
    }
    bool key(std::string& k) {
        Json& object = *stack_.back();
        // Must be checked before the value is stored. In {"a":1,"a":2} the second "a" finds the
        // first already there and is noted; its value then replaces 1. A third "a" adds nothing,
        // since the notes are a set.
        if (object.contains(k)) {
            doc_.repeated_.emplace(&object.get_ref<const Json::object_t&>(), k);
        }
        key_ = std::move(k);
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        Json* made = place(Json::array());
        stack_.push_back(made);
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // Keeps the text for parse to report; returning false stops the parser.
        error_ = ex.what();
        return false;
    }

    const std::string& error() const { return error_; }

  private:
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    // Stores a value where the parser currently stands and returns its final address: the root
    // when nothing is open, the end of an open array, or the slot named by key_ in an open object.
    Json* place(Json value) {
        if (stack_.empty()) {
            doc_.root_ = std::move(value);
            return &doc_.root_;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }

    Document& doc_;
    std::vector<Json*> stack_;
    std::string key_;
    std::string error_;
};

Result<std::shared_ptr<const Document>> Document::parse(std::string_view text) {
    auto doc = std::make_shared<Document>();
    DocumentBuilder builder(*doc);
    // The two flags make the parser refuse anything but whitespace after the value, and refuse
    // comments.
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder,
                                    nlohmann::detail::input_format_t::json, true, false);
    if (!ok) {
        std::string message = builder.error();
        // nlohmann prefixes its messages with an internal tag such as "[json.exception.parse_error.101] ".
        if (const auto close = message.find("] ");
            !message.empty() && message[0] == '[' && close != std::string::npos) {
            // Skips the bracket and the space after it: in "[x] bad" the bracket is at 2, so 4
            // characters go and "bad" remains.
            message.erase(0, close + 2);
        }
        return fail(message.empty() ? "invalid JSON" : message);
    }
    return std::shared_ptr<const Document>(std::move(doc));
}

std::shared_ptr<const Document> Document::wrap(Json value) {
    auto doc = std::make_shared<Document>();
    doc->root_ = std::move(value);
    return doc;
}

bool Document::repeated(const Json& object, std::string_view key) const {
    // The object test must come first, because get_ref throws when the value is of another type.
    if (repeated_.empty() || !object.is_object()) {
        return false;
    }
    return repeated_.find(std::make_pair(static_cast<const void*>(&object.get_ref<const Json::object_t&>()),
                                         std::string(key))) != repeated_.end();
}

std::optional<Value> Value::member(std::string_view key) const {
    if (!json_->is_object()) {
        return std::nullopt;
    }
    const auto it = json_->find(key);
    // A key that is present with null still gives a Value, so callers can tell null from missing.
    if (it == json_->end()) {
        return std::nullopt;
    }
    return Value(*it, *doc_);
}

} // namespace json
