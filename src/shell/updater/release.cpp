/*
 * Reads the JSON release manifest into a Release and orders version strings by semantic-version
 * rules. Versions are parsed into three numbers and a list of pre-release identifiers, which are
 * then compared from left to right. The manifest parser uses that same comparison to refuse a
 * malformed version, and fails unless this platform's entry has a string signature and an https
 * url.
 */
#include "shell/updater/release.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell::updater {
namespace {

struct Version {
    // Holds exactly three numbers once parse_version succeeds; an empty pre means a full release.
    std::vector<unsigned long> core;
    std::vector<std::string> pre;
};

// Empty pieces are kept: "1..2" gives "1", "" and "2", and empty text gives one empty piece. The
// callers rely on this to refuse stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = s.find(sep, start);
        parts.push_back(
            s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

bool number(std::string_view s, unsigned long& out) {
    // from_chars would stop at the first other character and accept "12a" as 12, so the digits are
    // checked first. A value too large for the type fails below.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return std::from_chars(s.data(), s.data() + s.size(), out).ec == std::errc();
}

std::optional<Version> parse_version(std::string_view text) {
    if (text.starts_with('v')) {
        text.remove_prefix(1);
    }
    // Build metadata has no part in the order. It is cut before the search for a dash, so
    // "1.0.0+a-b" is not taken for a pre-release.
    text = text.substr(0, text.find('+'));
    Version v;
    size_t dash = text.find('-');
    for (auto part : split(text.substr(0, dash), '.')) {
        unsigned long n = 0;
        if (!number(part, n)) {
            return std::nullopt;
        }
        v.core.push_back(n);
    }
    if (v.core.size() != 3) {
        return std::nullopt;
    }
    if (dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            // Refuses "1.0.0-" and "1.0.0-rc..1".
            if (part.empty()) {
                return std::nullopt;
            }
            v.pre.emplace_back(part);
        }
    }
    return v;
}

int compare_identifiers(const std::string& a, const std::string& b) {
    unsigned long na = 0, nb = 0;
    bool da = number(a, na), db = number(b, nb);
    // Numbers compare by value, so "rc.2" comes before "rc.10"; as text it would be the reverse.
    if (da && db) {
        return na < nb ? -1 : na > nb ? 1 : 0;
    }
    if (da != db) {
        return da ? -1 : 1; // numeric identifiers sort before alphanumeric ones
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

Result<int> compare_versions(std::string_view a, std::string_view b) {
    auto va = parse_version(a), vb = parse_version(b);
    if (!va || !vb) {
        return fail("Invalid version '" + std::string(va ? b : a) + "'");
    }
    if (va->core != vb->core) {
        return va->core < vb->core ? -1 : 1;
    }
    // With equal numbers, a full release ranks above its pre-releases: 1.2.0 against 1.2.0-rc.1
    // gives 1.
    if (va->pre.empty() || vb->pre.empty()) {
        return va->pre.empty() == vb->pre.empty() ? 0 : (va->pre.empty() ? 1 : -1);
    }
    for (size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i) {
        if (int c = compare_identifiers(va->pre[i], vb->pre[i])) {
            return c;
        }
    }
    // When the shared identifiers are equal, the shorter list comes first: "rc" before "rc.1".
    return va->pre.size() < vb->pre.size() ? -1 : va->pre.size() > vb->pre.size() ? 1 : 0;
}

bool is_https(std::string_view url) { return url.size() > 8 && url.substr(0, 8) == "https://"; }

Result<Release> parse_manifest(std::string_view json_text) {
    // With exceptions off, bad JSON yields a discarded value, which the next test turns into an
    // error.
    auto doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return fail("The release manifest is not valid JSON");
    }
    auto text = [](const nlohmann::json& obj, const char* key) -> std::optional<std::string> {
        auto it = obj.find(key);
        // A value of the wrong type counts as absent: a numeric "notes" is dropped, a numeric
        // "version" fails the manifest.
        if (it == obj.end() || !it->is_string()) {
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    Release r;
    auto version = text(doc, "version");
    if (!version) {
        return fail("The release manifest has no version");
    }
    // Comparing the version with itself serves as a validity check; TRY passes the failure on.
    TRY(compare_versions(*version, *version));
    r.version = version->starts_with('v') ? version->substr(1) : *version;
    r.notes = text(doc, "notes");
    r.date = text(doc, "pub_date");
    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object() || !platforms->contains(platform_key)) {
        return fail("The release manifest has no package for " + std::string(platform_key));
    }
    // On a JSON object that is not const, operator[] would insert a missing key; the contains test
    // above ensures that it is there.
    const auto& entry = (*platforms)[std::string(platform_key)];
    if (!entry.is_object()) {
        return fail("The release manifest has no package for " + std::string(platform_key));
    }
    auto url = text(entry, "url");
    auto signature = text(entry, "signature");
    if (!url || !signature) {
        return fail("The release manifest's package needs a url and a signature");
    }
    if (!is_https(*url)) {
        return fail("Update downloads must use https: " + *url);
    }
    r.url = *url;
    r.signature = *signature;
    return r;
}

} // namespace shell::updater
