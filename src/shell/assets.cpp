/*
 * Turns a page address into bytes held in the executable's GResource bundle, together with a MIME
 * type and an HTTP-like status. An address goes through resolve, which tries the literal file,
 * then a page name with ".html" added, then the 404 page. Each of these lookups goes through file,
 * which checks the path before it touches the bundle. The bridge script is fetched by its own key,
 * outside the web prefix, so no page address reaches it.
 */
#include "shell/assets.hpp"

#include <array>
#include <gio/gio.h>
#include <utility>

extern "C" GResource* tessra_web_get_resource(void);
extern "C" void tessra_web_register_resource(void);

namespace shell::assets {
namespace {

constexpr std::string_view web_prefix = "/tessra/web/";

struct MimeEntry {
    std::string_view extension;
    std::string_view mime;
};

// Order does not matter here, as the dot is part of each suffix: "main.json" does not end in
// ".js", nor does "main.mjs".
constexpr std::array<MimeEntry, 14> mime_table{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
}};

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Addresses never climb out of the asset tree, and never name a folder.
bool plausible(std::string_view relative) {
    if (relative.empty() || relative.back() == '/') {
        return false;
    }
    // Walks the parts between slashes: "a/../b" yields "a", then ".." and is refused, while a
    // leading or doubled slash yields an empty part and is refused too.
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        std::string_view part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The compiled-in bundle; it needs one registration before its first lookup.
GResource* bundle() {
    // A function-local static is initialised once, even with concurrent first callers, so
    // registration happens before any lookup and is not repeated.
    static GResource* resource = [] {
        tessra_web_register_resource();
        return tessra_web_get_resource();
    }();
    return resource;
}

} // namespace

std::string_view Asset::view() const {
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // GLib may return null for empty bytes, hence the fallback pointer. The view borrows from this
    // Asset and must not outlive it.
    return {data ? data : "", size};
}

std::string mime_for(std::string_view path) {
    for (const auto& e : mime_table) {
        if (ends_with(path, e.extension)) {
            return std::string(e.mime);
        }
    }
    return "application/octet-stream";
}

std::optional<Asset> file(std::string_view relative) {
    if (!plausible(relative)) {
        return std::nullopt;
    }
    std::string key = std::string(web_prefix) + std::string(relative);
    GBytes* bytes = g_resource_lookup_data(bundle(), key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) {
        return std::nullopt;
    }
    // The lookup returned a new reference, which the Asset takes over and releases in its
    // destructor.
    return Asset(bytes, mime_for(relative), 200);
}

Asset resolve(std::string_view path) {
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    std::string_view relative = path.substr(1);
    if (auto found = file(relative)) {
        return std::move(*found);
    }
    // Page routes have no extension: "/workspace" is served by workspace.html.
    if (relative.find('.') == std::string_view::npos) {
        if (auto page = file(std::string(relative) + ".html")) {
            return std::move(*page);
        }
    }
    auto missing = file("404.html");
    if (!missing) {
        // The static bytes are not copied; 9 is the length of the literal without its terminator.
        return Asset(g_bytes_new_static("Not found", 9), "text/plain; charset=utf-8", 404);
    }
    // file marks whatever it finds as 200, so the status is replaced here.
    missing->status = 404;
    return std::move(*missing);
}

std::string bridge_script() {
    GBytes* bytes = g_resource_lookup_data(bundle(), "/tessra/shell/bridge_core.js",
                                           G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) {
        return {};
    }
    // The Asset is here to release the reference; the text is copied out before that happens.
    Asset a(bytes, "", 200);
    return std::string(a.view());
}

} // namespace shell::assets
