#include "shell/bridge.hpp"

#include <atomic>
#include <random>

#include "shell/assets.hpp"
#include "shell/capabilities.hpp"

namespace shell {
namespace {

constexpr const char* handler_name = "tessra";

std::string dump(const nlohmann::json& value) {
    // Text from files may hold invalid UTF-8; the page gets a replacement character, not a crash.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string string_property(JSCValue* object, const char* name) {
    JSCValue* v = jsc_value_object_get_property(object, name);
    std::string out;
    if (v && jsc_value_is_string(v)) {
        gchar* s = jsc_value_to_string(v);
        out = s;
        g_free(s);
    }
    if (v) {
        g_object_unref(v);
    }
    return out;
}

class BridgeSink : public commands::EventSink {
  public:
    explicit BridgeSink(std::weak_ptr<Bridge> bridge) : bridge_(std::move(bridge)) {}
    void emit(const std::string& event, const nlohmann::json& payload) override {
        if (auto b = bridge_.lock()) {
            b->emit(event, payload);
        }
    }
    void emit_ordered(const std::string& event, const nlohmann::ordered_json& payload) override {
        if (auto b = bridge_.lock()) {
            b->emit_text(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }

  private:
    std::weak_ptr<Bridge> bridge_;
};

} // namespace

std::string reply_head(const commands::Reply& reply) {
    std::string head = reply.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    // The dispatcher's text keeps the records' declared key order; the value is the fallback.
    head += reply.text.empty() ? dump(reply.value) : reply.text;
    head += R"(,"after":)";
    return head;
}

namespace {

// GVariant strings must be valid UTF-8 without NUL bytes. The envelopes are almost always plain
// ASCII, which a simple pass proves far faster than a UTF-8 check of a few hundred kilobytes.
bool plain_ascii(std::string_view text) {
    unsigned char outside = 0;
    for (const char c : text) {
        outside |= static_cast<unsigned char>(static_cast<unsigned char>(c) - 1) >= 0x7F ? 1 : 0;
    }
    return outside == 0;
}

GVariant* string_variant(std::string text) {
    if (!plain_ascii(text) && !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // Only a file's stray bytes get here; replacement characters beat a lost answer.
        return g_variant_new_take_string(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    }
    auto* owned = new std::string(std::move(text));
    return g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
        +[](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

} // namespace

GVariant* answer_arguments(std::string_view call_id, std::string envelope_json) {
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert_value(&dict, "id", string_variant(std::string(call_id)));
    g_variant_dict_insert_value(&dict, "text", string_variant(std::move(envelope_json)));
    return g_variant_dict_end(&dict);
}

std::string keyed_bridge_script(std::string script, std::string_view key) {
    constexpr std::string_view placeholder = "@TESSRA_BRIDGE_KEY@";
    if (const auto at = script.find(placeholder); at != std::string::npos) {
        script.replace(at, placeholder.size(), key);
    }
    return script;
}

std::string new_bridge_key() {
    std::random_device source;
    std::string key;
    constexpr std::string_view digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        key += digits[source() % 16];
    }
    return key;
}

Bridge::Bridge(WebKitWebView* view, std::shared_ptr<MainQueue> queue, std::string origin)
    : view_(view), queue_(std::move(queue)), origin_(std::move(origin)), key_(new_bridge_key()) {}

std::shared_ptr<Bridge> Bridge::create(WebKitWebView* view, std::shared_ptr<MainQueue> queue,
                                       std::string origin) {
    auto bridge = std::shared_ptr<Bridge>(new Bridge(view, std::move(queue), std::move(origin)));
    bridge->connect();
    return bridge;
}

void Bridge::connect() {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    // The bridge script runs in the top frame of every document before the page's own scripts; only
    // it knows the key that messages must carry.
    std::string script = keyed_bridge_script(assets::bridge_script(), key_);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, user_script);
    webkit_user_script_unref(user_script);

    // Messages carry no reply: answers go back by script evaluation, on the channel events take, so
    // nothing of the page's script world is kept beyond the signal handler. Holding a message's
    // script context until a late answer (a long import) crashed the window when WebKit freed it.
    g_signal_connect(
        manager, "script-message-received::tessra",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
            static_cast<Bridge*>(self)->on_message(webkit_javascript_result_get_js_value(result));
        }),
        this);
    webkit_user_content_manager_register_script_message_handler(manager, handler_name);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             static_cast<Bridge*>(self)->events_sent_ = 0;
                         }
                     }),
                     this);
}

void Bridge::set_dispatcher(std::shared_ptr<commands::Dispatcher> dispatcher) {
    dispatcher_ = std::move(dispatcher);
}

void Bridge::add_shell_call(const std::string& name, ShellCall call) {
    if (is_granted(name)) {
        shell_calls_[name] = std::move(call);
    }
}

std::shared_ptr<commands::EventSink> Bridge::sink() { return std::make_shared<BridgeSink>(weak_from_this()); }

void Bridge::emit(const std::string& event, const nlohmann::json& payload) {
    emit_text(event, dump(payload));
}

void Bridge::emit_text(const std::string& event, std::string payload_json) {
    std::string args = dump(nlohmann::json(event)) + "," + payload_json + ")";
    queue_->post([self = shared_from_this(), args = std::move(args)] {
        std::string script = "window.__TESSRA_IPC__&&window.__TESSRA_IPC__.deliver(" +
                             std::to_string(++self->events_sent_) + "," + args;
        webkit_web_view_evaluate_javascript(self->view_, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

commands::ReplyFn Bridge::reply_fn(std::string call_id) {
    // Whoever answers first wins; the answer is evaluated in the page on the main thread, after the
    // events emitted before it. A page that has gone since knows no such call and ignores it.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [self = shared_from_this(), answered, id = std::move(call_id)](commands::Reply r) {
        if (answered->exchange(true)) {
            return;
        }
        std::string envelope = reply_head(r);
        self->queue_->post([self, id, envelope = std::move(envelope)]() mutable {
            envelope += std::to_string(self->events_sent_);
            envelope += '}';
            webkit_web_view_call_async_javascript_function(self->view_, answer_function, -1,
                                                           answer_arguments(id, std::move(envelope)), nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
        });
    };
}

void Bridge::on_message(JSCValue* message) {
    // Only the application's own pages may talk to the back end, and of them only the top frame's
    // bridge script, which alone holds the key; anything else is not answered.
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri || !same_origin(uri, origin_) || !message || !jsc_value_is_object(message)) {
        return;
    }
    if (string_property(message, "key") != key_) {
        return;
    }
    std::string id = string_property(message, "id");
    if (id.empty()) {
        return;
    }
    std::string cmd = string_property(message, "cmd");
    std::string args = string_property(message, "args");
    if (args.empty()) {
        args = "{}";
    }
    route(cmd, args, reply_fn(std::move(id)));
}

void Bridge::route(const std::string& cmd, const std::string& args, commands::ReplyFn reply) {
    if (cmd.starts_with(shell_call_prefix)) {
        std::string name = cmd.substr(shell_call_prefix.size());
        auto it = shell_calls_.find(name);
        if (it == shell_calls_.end() || !is_granted(name)) {
            reply({false, "Shell call " + name + " is not allowed", {}});
            return;
        }
        nlohmann::json parsed = nlohmann::json::parse(args, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            reply({false, "invalid args for shell call " + name, {}});
            return;
        }
        it->second(parsed, std::move(reply));
        return;
    }
    if (!dispatcher_) {
        reply({false, "Command " + cmd + " not found", {}});
        return;
    }
    dispatcher_->dispatch(cmd, args, std::move(reply));
}

} // namespace shell
