/*
 * Builds Args over a document it co-owns, holding back parse errors until an argument is read.
 */
#include "json/args.hpp"

namespace json {

Args Args::parse(std::string command, std::string_view args_json) {
    auto doc = Document::parse(args_json);
    if (!doc) {
        Args args = of(std::move(command), Json::object());
        args.malformed_ = doc.error().message;
        return args;
    }
    // Taken before doc is moved; moving the shared pointer leaves the document where it is.
    const Json* root = &(*doc)->root();
    return Args(std::move(command), std::move(*doc), root);
}

Args Args::of(std::string command, Json args) {
    auto doc = Document::wrap(std::move(args));
    const Json* root = &doc->root();
    return Args(std::move(command), std::move(doc), root);
}

} // namespace json
