#pragma once
// A parsed JSON text that still knows which object keys were written twice. nlohmann keeps only
// the last value of a repeated key, but a record that names a field twice must be refused, so the
// parser notes every repeated key of every object as it builds the tree.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace json {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

class Document {
  public:
    // The parser's own message on malformed text.
    static Result<std::shared_ptr<const Document>> parse(std::string_view text);
    // A document around a value built in code; it has no repeated keys.
    static std::shared_ptr<const Document> wrap(Json value);

    const Json& root() const { return root_; }
    // Whether `key` was written more than once in `object` (an object value inside this document).
    bool repeated(const Json& object, std::string_view key) const;

  private:
    friend class DocumentBuilder;
    Json root_;
    std::set<std::pair<const void*, std::string>, std::less<>> repeated_;
};

// One value inside a document. Cheap to copy; valid while its document lives.
class Value {
  public:
    Value(const Json& json, const Document& doc) : json_(&json), doc_(&doc) {}

    const Json& json() const { return *json_; }
    const Document& document() const { return *doc_; }
    // The member under `key` of an object; none for a missing key or a value that is no object.
    std::optional<Value> member(std::string_view key) const;
    bool repeated(std::string_view key) const { return doc_->repeated(*json_, key); }
    Value element(std::size_t index) const { return Value((*json_)[index], *doc_); }

  private:
    const Json* json_;
    const Document* doc_;
};

} // namespace json
