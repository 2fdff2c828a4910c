// The embedded interface, page routes, origin checks and the capability list of the window.
#include <gtest/gtest.h>

#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/capabilities.hpp"
#include "shell/dialogs.hpp"
#include "shell/drop.hpp"
#include "shell/scheme.hpp"

namespace {

// Gives the text between the title tags, or an empty string when either tag is absent, so a page
// without a title shows up as a mismatch. The 7 is the length of the opening tag.
std::string title_of(const shell::assets::Asset& a) {
    auto text = a.view();
    auto start = text.find("<title>");
    auto end = text.find("</title>");
    if (start == std::string_view::npos || end == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(start + 7, end - start - 7));
}

// The page process's memory limit: each threshold is checked against the next one as it is set, so
// setting them in the wrong order silently keeps a default.
TEST(ShellWindow, ThePageProcessMemoryLimitKeepsEveryThreshold) {
    // The settings belong to the caller and are freed at the end. The checks are all EXPECT_, so a
    // failing one does not return early and skip that.
    WebKitMemoryPressureSettings* pressure = shell::page_memory_pressure();
    EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(pressure), shell::page_memory_limit_mb);
    // The thresholds are fractions of the memory limit. The conservative one has to stay below the
    // strict one, whose default in WebKit is 0.5, so 0.5 is accepted here only once the strict one
    // has been raised to 0.7.
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(pressure), 0.5);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(pressure), 0.7);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(pressure), 0.0);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(pressure), 5.0);
    webkit_memory_pressure_settings_free(pressure);
}

TEST(ShellRoutes, PagesAndTheNotFoundPage) {
    struct Case {
        const char* path;
        int status;
        const char* title;
    };
    // Paths are matched exactly: /workspace is a page, /workspace/ is not, and paths with .. are
    // not resolved to the file they would lead to. The answer to a missing script is the HTML page
    // for 404, so its type is text/html although the path ends in .js.
    const Case cases[] = {
        {"/", 200, "Tessra Analytics"},
        {"/index.html", 200, "Tessra Analytics"},
        {"/workspace", 200, "Tessra Analytics"},
        {"/shared", 200, "Tessra Analytics"},
        {"/recent", 200, "Tessra Analytics"},
        {"/trash", 200, "Tessra Analytics"},
        {"/settings", 200, "Tessra Analytics"},
        {"/nowhere", 404, "404: This page could not be found."},
        {"/workspace/", 404, "404: This page could not be found."},
        {"/assets/missing.js", 404, "404: This page could not be found."},
        {"/../index.html", 404, "404: This page could not be found."},
        {"/assets/../index.html", 404, "404: This page could not be found."},
        {"//index.html", 404, "404: This page could not be found."},
    };
    for (const auto& c : cases) {
        auto asset = shell::assets::resolve(c.path);
        EXPECT_EQ(asset.status, c.status) << c.path;
        EXPECT_EQ(asset.mime, "text/html; charset=utf-8") << c.path;
        EXPECT_EQ(title_of(asset), c.title) << c.path;
    }
}

TEST(ShellRoutes, ServesTheScriptsThePagesLoad) {
    auto index = shell::assets::resolve("/");
    auto text = std::string(index.view());
    auto at = text.find("src=\"/assets/");
    ASSERT_NE(at, std::string::npos);
    // Skips the five characters src=" and takes everything up to the next quote, which leaves a
    // path that starts with /assets/ and can be given to resolve as it is.
    auto path = text.substr(at + 5, text.find('"', at + 5) - at - 5);
    auto script = shell::assets::resolve(path);
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.mime, "text/javascript; charset=utf-8");
    EXPECT_GT(script.view().size(), 1000u);
}

TEST(ShellRoutes, MimeTypes) {
    // The type follows from the extension alone, so the files need not exist. A name without one,
    // such as blob, gets the general binary type.
    const std::pair<const char*, const char*> cases[] = {
        {"a.css", "text/css; charset=utf-8"},
        {"a.svg", "image/svg+xml"},
        {"favicon.ico", "image/x-icon"},
        {"f.woff2", "font/woff2"},
        {"index.txt", "text/plain; charset=utf-8"},
        {"blob", "application/octet-stream"},
    };
    for (const auto& [path, mime] : cases) {
        EXPECT_EQ(shell::assets::mime_for(path), mime) << path;
    }
}

TEST(ShellRoutes, TheBridgeScriptIsEmbedded) {
    EXPECT_NE(shell::assets::bridge_script().find("__TESSRA_IPC__"), std::string::npos);
}

// Messages are answered only with the window's key, which only the top frame's bridge script holds:
// each window gets a key of its own, written into the script in place of its placeholder.
TEST(ShellBridge, EachWindowsScriptCarriesItsOwnKey) {
    const std::string a = shell::new_bridge_key();
    const std::string b = shell::new_bridge_key();
    // 32 hexadecimal digits carry 128 bits. As no other characters occur, the key can stand
    // between quotes in the script without escaping.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
    const std::string script = shell::keyed_bridge_script(shell::assets::bridge_script(), a);
    EXPECT_NE(script.find('"' + a + '"'), std::string::npos);
    EXPECT_EQ(script.find("@TESSRA_BRIDGE_KEY@"), std::string::npos);
    // Matched as literal text: renaming the field or the variable in the bridge script breaks this
    // check even if the script still works.
    EXPECT_NE(script.find("key: key"), std::string::npos);
}

// The page runs only the application's own scripts and holds no frames.
TEST(ShellRoutes, ThePolicyAllowsOnlyTheApplicationsOwnScripts) {
    const std::string policy(shell::content_security_policy);
    // The semicolon belongs to the match: "script-src 'self';" is not found if another source
    // follows 'self'. The last directive is given without one, so it may end the policy.
    for (const char* directive : {"default-src 'self';", "script-src 'self';", "frame-src 'none';",
                                  "child-src 'none';", "object-src 'none';", "frame-ancestors 'none'"}) {
        EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    }
    // Cuts out the one directive from its name to its semicolon, so the search for "unsafe" looks
    // at script sources and leaves the other directives alone.
    const auto script = policy.substr(policy.find("script-src"));
    const auto directive = script.substr(0, script.find(';'));
    EXPECT_EQ(directive.find("unsafe"), std::string::npos) << directive;
    // This covers https as well, so no directive can name a web address.
    EXPECT_EQ(policy.find("http"), std::string::npos) << policy;
}

TEST(ShellCapabilities, OnlyTheGrantedShellCalls) {
    for (const char* call :
         {"dialog.open", "dialog.save", "dialog.message", "process.restart", "updater.check",
          "updater.download", "updater.install", "updater.download_and_install"}) {
        EXPECT_TRUE(shell::is_granted(call)) << call;
    }
    // Names are compared whole: a trailing space is enough to be refused, and the grant for
    // dialog.open does not extend to dialog.ask.
    for (const char* call : {"fs.read_text_file", "fs.write_file", "notification.notify", "os.platform",
                             "process.exit", "dialog.ask", "shell.open", "", "dialog.open "}) {
        EXPECT_FALSE(shell::is_granted(call)) << call;
    }
}

TEST(ShellCapabilities, SameOrigin) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"tessra://localhost/", "tessra://localhost", true},
        {"tessra://localhost/workspace?tab=x", "tessra://localhost", true},
        {"tessra://localhost", "tessra://localhost", true},
        {"tessra://localhost#top", "tessra://localhost", true},
        {"tessra://localhost.evil.example/", "tessra://localhost", false},
        {"tessra://localhost@evil.example/", "tessra://localhost", false},
        {"tessra://localhost:81/", "tessra://localhost", false},
        {"https://localhost/", "tessra://localhost", false},
        {"about:blank", "tessra://localhost", false},
        {"http://localhost:3031/", "http://localhost:3031", true},
        {"http://localhost:30310/", "http://localhost:3031", false},
        {"anything", "", false},
    };
    for (const auto& [uri, origin, expected] : cases) {
        EXPECT_EQ(shell::same_origin(uri, origin), expected) << uri << " vs " << origin;
    }
}

TEST(ShellBridge, ReplyEnvelope) {
    using commands::Reply;
    // The head stops right after "after": so that the number and the closing brace can be
    // appended, which gives envelopes such as those in the next test.
    EXPECT_EQ(shell::reply_head(Reply{true, nlohmann::json::array({1, "a"}), {}}),
              R"({"ok":true,"value":[1,"a"],"after":)");
    EXPECT_EQ(shell::reply_head(Reply{false, "Command x not found", {}}),
              R"({"ok":false,"error":"Command x not found","after":)");
    // The dispatcher's own text wins: it keeps the records' key order.
    EXPECT_EQ(shell::reply_head(Reply{true, {{"a", 1}, {"b", 2}}, R"({"b":2,"a":1})"}),
              R"({"ok":true,"value":{"b":2,"a":1},"after":)");
    // Invalid UTF-8 from a file does not break the reply.
    EXPECT_EQ(shell::reply_head(Reply{true, std::string("a\xff"), {}}),
              "{\"ok\":true,\"value\":\"a\xEF\xBF\xBD\",\"after\":");
}

// The page must get exactly the envelope's value, whatever the text holds: quotes, backslashes, line
// separators, white space between tokens, text beyond ASCII, and bytes that are not UTF-8 (which
// become replacement characters rather than losing the answer). Run in the page's own script
// engine, with a stand-in for the bridge that keeps what it was given.
TEST(ShellBridge, TheAnswerHandsThePageTheEnvelopeUnchanged) {
    // U+2028 and U+2029 may stand unescaped in JSON but count as line ends in JavaScript. The
    // backslash before a quote would upset escaping that handles quotes alone.
    const std::string awkward =
        "it's \\ \"quoted\" \u2028 \u2029 </script> \xC3\xA9 \xF0\x9F\x98\x80 \\' \n\t";
    struct Case {
        std::string envelope;
        nlohmann::json expected;
    };
    // Expected values are JSON values and not text, so white space and key order do not count. In
    // the last case the byte FF, which cannot occur in UTF-8, becomes EF BF BD, while the valid
    // U+2028 before it stays. Its literal is split because b and c are hexadecimal digits and
    // would otherwise be read as part of the escape before them.
    const std::vector<Case> cases = {
        {R"({"ok":true,"value":{"rows":[["x"]],"total_count":1},"after":3})",
         {{"ok", true}, {"value", {{"rows", {{"x"}}}, {"total_count", 1}}}, {"after", 3}}},
        {nlohmann::json{{"ok", true}, {"value", awkward}, {"after", 0}}.dump(),
         {{"ok", true}, {"value", awkward}, {"after", 0}}},
        // The dispatcher's own text may carry white space between tokens, line breaks included.
        {"{\"ok\": false,\r\n \"error\": \"It's gone\",\n\"after\": 12}",
         {{"ok", false}, {"error", "It's gone"}, {"after", 12}}},
        {"{\"ok\":true,\"value\":\"a\xE2\x80\xA8"
         "b\xFF"
         "c\",\"after\":1}",
         {{"ok", true},
          {"value", "a\xE2\x80\xA8"
                    "b\xEF\xBF\xBD"
                    "c"},
          {"after", 1}}},
    };
    for (const auto& [envelope, expected] : cases) {
        SCOPED_TRACE(envelope);
        // A new GVariant has a floating reference; sinking it makes the test the owner until the
        // unref at the end of the loop.
        GVariant* arguments = g_variant_ref_sink(shell::answer_arguments("tok:7", envelope));
        const char* id = nullptr;
        const char* text = nullptr;
        // With "&s" the strings are borrowed and not copied: id and text point into arguments,
        // which must live until the call below is done.
        ASSERT_TRUE(g_variant_lookup(arguments, "id", "&s", &id));
        ASSERT_TRUE(g_variant_lookup(arguments, "text", "&s", &text));
        JSCContext* context = jsc_context_new();
        // answer_function is used as a function body that refers to id and text, so it is wrapped
        // in a function with parameters of those names. The window object has to exist before the
        // call, and its answer keeps both arguments in window.got.
        const std::string set_up =
            std::string(
                "var window = { __TESSRA_IPC__: { answer: function (id, r) { window.got = [id, r]; } } };"
                "function hand(id, text) { ") +
            shell::answer_function + "; }";
        g_object_unref(jsc_context_evaluate(context, set_up.c_str(), -1));
        JSCValue* hand = jsc_context_get_value(context, "hand");
        // Arguments go in as pairs of type and value, closed by G_TYPE_NONE. The envelope arrives
        // as a string value and is not pasted into script source, so it needs no quoting here.
        JSCValue* ran = jsc_value_function_call(hand, G_TYPE_STRING, id, G_TYPE_STRING, text, G_TYPE_NONE);
        // The exception belongs to the context and is not released with the other objects below.
        JSCException* thrown = jsc_context_get_exception(context);
        EXPECT_EQ(thrown, nullptr) << (thrown ? jsc_exception_get_message(thrown) : "");
        // Converting the array directly would give "tok:7,[object Object]"; as JSON the whole
        // answer can be parsed and compared.
        JSCValue* got = jsc_context_evaluate(context, "JSON.stringify(window.got)", -1);
        char* seen = jsc_value_to_string(got);
        EXPECT_EQ(nlohmann::json::parse(seen), (nlohmann::json::array({"tok:7", expected})));
        g_free(seen);
        g_object_unref(got);
        g_object_unref(ran);
        g_object_unref(hand);
        g_object_unref(context);
        g_variant_unref(arguments);
    }
}

TEST(ShellDialogs, ExtensionFiltersIgnoreCase) {
    // Each letter becomes a bracket pair with both cases, so *.[cC][sS][vV] matches data.CSV and
    // data.Csv. Digits stay as they are, and a * is put in brackets so that it stands for itself
    // and not for any text.
    EXPECT_EQ(shell::dialogs::extension_pattern("csv"), "*.[cC][sS][vV]");
    EXPECT_EQ(shell::dialogs::extension_pattern("7z"), "*.7[zZ]");
    EXPECT_EQ(shell::dialogs::extension_pattern("a*b"), "*.[aA][*][bB]");
}

TEST(ShellDrop, OnlyLocalFilesAreDelivered) {
    const char* uris[] = {"file:///home/ann/Q1%20sales.csv", "https://example.com/x.csv",
                          "file:///tmp/b.xlsx", nullptr};
    // The result holds plain paths in the order of the drop: %20 is decoded to a space and the
    // https entry is left out. The list ends at its null entry, and a null list counts as empty.
    EXPECT_EQ(shell::drop::local_paths(uris),
              (std::vector<std::string>{"/home/ann/Q1 sales.csv", "/tmp/b.xlsx"}));
    EXPECT_TRUE(shell::drop::local_paths(nullptr).empty());
}

} // namespace
