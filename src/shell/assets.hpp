#pragma once
// The web interface compiled into the executable, and the mapping of page addresses to its files.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <glib.h>

namespace shell::assets {

// One file of the interface, ready to serve. Owns a reference to the embedded bytes.
struct Asset {
    GBytes* bytes = nullptr;
    std::string mime;
    int status = 200;

    Asset() = default;
    Asset(GBytes* b, std::string m, int s) : bytes(b), mime(std::move(m)), status(s) {}
    Asset(const Asset&) = delete;
    Asset& operator=(const Asset&) = delete;
    Asset(Asset&& o) noexcept
        : bytes(std::exchange(o.bytes, nullptr)), mime(std::move(o.mime)), status(o.status) {}
    ~Asset() {
        if (bytes) {
            g_bytes_unref(bytes);
        }
    }
    std::string_view view() const;
};

// The embedded file at a relative path such as "index.html" or "assets/main.js".
std::optional<Asset> file(std::string_view relative);

// What the window shows for an address path: "/" is index.html, "/workspace" is workspace.html,
// an existing file is itself, and everything else is the not-found page with status 404.
Asset resolve(std::string_view path);

// The script that every page gets before its own (the page side of the bridge).
std::string bridge_script();

std::string mime_for(std::string_view path);

} // namespace shell::assets
