/*
 * Turns a package's relationship parts into sheet names paired with part names, and supplies the
 * text helpers for escapes and UTF-8. read_relationships feeds a rels part through
 * RelationshipsHandler, which resolves internal targets into names that can be looked up in the
 * zip. office_document does this for the package root to find the main part, and worksheet_parts
 * joins sheet entries to relationships by id. No state is kept between calls.
 */
#include "workbook/ooxml_package.hpp"

#include "base/error.hpp"
#include "workbook/xml_stream.hpp"

namespace workbook::detail {
namespace {

// Keeps the trailing slash so that a name can be appended directly: "xl/workbook.xml" gives "xl/",
// and a name with no slash gives an empty string.
std::string directory_of(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Resolves a relationship target against the directory of its source part, folding "." and "..".
std::string resolve(const std::string& source_part, std::string_view target) {
    // A leading slash makes the target start at the package root instead of the source's
    // directory. For source "xl/worksheets/sheet1.xml", the target "../styles.xml" joins to
    // "xl/worksheets/../styles.xml" and folds to "xl/styles.xml".
    std::string joined = !target.empty() && target.front() == '/'
                             ? std::string(target.substr(1))
                             : directory_of(source_part) + std::string(target);
    std::vector<std::string> segments;
    std::size_t start = 0;
    // The bound is inclusive so that start may equal the size, as after a trailing slash; the
    // empty segment this yields is dropped below.
    while (start <= joined.size()) {
        auto end = joined.find('/', start);
        if (end == std::string::npos) {
            end = joined.size();
        }
        const std::string segment = joined.substr(start, end - start);
        if (segment == "..") {
            // A ".." with nothing left to remove is ignored, so the result cannot climb above the
            // package root.
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) {
            out += '/';
        }
        out += s;
    }
    return out;
}

// Appends to a vector it holds by reference, so that vector must outlive the parse. Entries keep
// document order, which decides the winner when a type or id is repeated.
class RelationshipsHandler final : public XmlHandler {
  public:
    RelationshipsHandler(std::string source, std::vector<Relationship>& out)
        : source_(std::move(source)), out_(out) {}
    void start(std::string_view name, const char** attributes) override {
        if (name != "Relationship") {
            return;
        }
        const char* id = attribute(attributes, "Id");
        const char* type = attribute(attributes, "Type");
        const char* target = attribute(attributes, "Target");
        const char* mode = attribute(attributes, "TargetMode");
        // An element lacking one of the three required attributes is skipped without failing the
        // parse.
        if (id == nullptr || type == nullptr || target == nullptr) {
            return;
        }
        Relationship rel{id, type, {}, mode != nullptr && std::string_view(mode) == "External"};
        // An external target is not a part name, so it is left empty; check external before using
        // target.
        if (!rel.external) {
            rel.target = resolve(source_, target);
        }
        out_.push_back(std::move(rel));
    }
    void end(std::string_view) override {}

  private:
    std::string source_;
    std::vector<Relationship>& out_;
};

// Returns -1 for a character that is not a hex digit, which decode_escapes uses to reject the
// escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::expected<std::vector<Relationship>, std::string> read_relationships(const ZipArchive& zip,
                                                                         const std::string& part) {
    std::vector<Relationship> rels;
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the empty part name gives
    // "_rels/.rels", the package's own relationships.
    const std::string rels_part =
        directory_of(part) + "_rels/" + part.substr(directory_of(part).size()) + ".rels";
    if (zip.find(rels_part).empty()) {
        return rels;
    }
    auto xml = TRY(zip.read_all(rels_part, max_small_part));
    RelationshipsHandler handler(part, rels);
    if (auto parsed = parse_document(xml, handler); !parsed) {
        return std::unexpected("'" + rels_part + "': " + parsed.error());
    }
    return rels;
}

std::expected<std::string, std::string> office_document(const ZipArchive& zip, std::string_view fallback) {
    auto root = TRY(read_relationships(zip, ""));
    // An external main part cannot be read from the zip, so it is treated like an absent one and
    // the fallback name is tried.
    if (const Relationship* rel = find_relationship(root, "officeDocument");
        rel != nullptr && !rel->external) {
        return rel->target;
    }
    if (!zip.find(fallback).empty()) {
        return std::string(fallback);
    }
    return std::unexpected("the package has no workbook part");
}

bool relationship_is(const Relationship& rel, std::string_view kind) {
    // The strict size test guarantees a character before the suffix, so the index cannot wrap
    // below zero. Requiring a slash there keeps a type ending in "/chartsheet" from matching
    // "sheet".
    return rel.type.size() > kind.size() && rel.type.ends_with(kind) &&
           rel.type[rel.type.size() - kind.size() - 1] == '/';
}

// The first match wins. The pointer refers into rels, so it is valid only while that vector lives
// unmodified.
const Relationship* find_relationship(const std::vector<Relationship>& rels, std::string_view kind) {
    for (const auto& rel : rels) {
        if (relationship_is(rel, kind)) {
            return &rel;
        }
    }
    return nullptr;
}

std::expected<std::vector<WorksheetPart>, std::string>
worksheet_parts(const std::vector<SheetEntry>& entries, const std::vector<Relationship>& rels) {
    std::vector<WorksheetPart> sheets;
    for (const auto& entry : entries) {
        const Relationship* found = nullptr;
        // The loop runs to the end, so with duplicate ids the last relationship is used.
        for (const auto& rel : rels) {
            if (rel.id == entry.relationship_id) {
                found = &rel;
            }
        }
        if (found == nullptr) {
            return std::unexpected("sheet '" + entry.name + "' has no part in the package");
        }
        if (!relationship_is(*found, "worksheet") || found->external) {
            continue; // chart, dialog and macro sheets hold no cells to import
        }
        sheets.push_back({entry.name, found->target});
    }
    return sheets;
}

// The lead byte carries the high bits and each following byte six more: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Works in one pass and does not rescan its output, so an escaped underscore protects what
// follows: "_x005F_x0041_" becomes the literal text "_x0041_".
void decode_escapes(std::string& text) {
    if (text.find("_x") == std::string::npos) {
        return;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape spans seven characters, i to i + 6, so the bound is tested before the later
        // characters are read.
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            std::uint32_t cp = 0;
            bool ok = true;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                const int v = hex_value(text[k]);
                ok = ok && v >= 0;
                cp = cp * 16 + static_cast<std::uint32_t>(v < 0 ? 0 : v);
            }
            // With a non-hex digit the underscore is copied as plain text and scanning resumes at
            // the next character.
            if (ok) {
                // A surrogate pair is written as two escapes in a row.
                if (cp >= 0xD800 && cp <= 0xDBFF && i + 13 < text.size() && text[i + 7] == '_' &&
                    text[i + 8] == 'x' && text[i + 13] == '_') {
                    std::uint32_t low = 0;
                    bool low_ok = true;
                    for (std::size_t k = i + 9; k < i + 13; ++k) {
                        const int v = hex_value(text[k]);
                        low_ok = low_ok && v >= 0;
                        low = low * 16 + static_cast<std::uint32_t>(v < 0 ? 0 : v);
                    }
                    if (low_ok && low >= 0xDC00 && low <= 0xDFFF) {
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200
                        // = 0x1F600.
                        append_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                        // Together with the loop's own increment this skips all fourteen
                        // characters of the pair.
                        i += 13;
                        continue;
                    }
                }
                // A high surrogate without a valid low one also lands here and becomes U+FFFD; the
                // text after it is then scanned on its own.
                append_utf8(out, cp);
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    text = std::move(out);
}

} // namespace workbook::detail
