/*
 * Resolves each requested path to an embedded asset and returns its bytes with status, type and
 * headers to WebKit. register_app_scheme installs serve as the handler and must run before the
 * context loads a page of the scheme.
 */
#include "shell/scheme.hpp"

#include <string>

#include "shell/assets.hpp"

namespace shell {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is treated as one for the root.
    assets::Asset asset = assets::resolve(path ? path : "/");
    GInputStream* stream = g_memory_input_stream_new_from_bytes(asset.bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(asset.bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset.mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The views are copied into strings because libsoup needs NUL-terminated text.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app_origin).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(content_security_policy).c_str());
    // The response takes ownership of the headers, so they are not released below, unlike the
    // response and the stream.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

} // namespace

void register_app_scheme(WebKitWebContext* context) {
    std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace shell
