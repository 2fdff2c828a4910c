#pragma once
// The page's way into the application: commands go to the dispatcher or to a granted shell
// service, replies come back on the main thread, and back-end events are broadcast to the page.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "ipc/commands.hpp"
#include "shell/main_queue.hpp"

namespace shell {

// A shell service: receives the call's arguments and answers through the reply function, from any
// thread. It may emit events through the bridge before replying.
using ShellCall = std::function<void(const nlohmann::json& args, commands::ReplyFn reply)>;

class Bridge : public std::enable_shared_from_this<Bridge> {
  public:
    // The message handler is named "tessra"; `origin` is the only origin whose pages are heard.
    static std::shared_ptr<Bridge> create(WebKitWebView* view, std::shared_ptr<MainQueue> queue,
                                          std::string origin);

    void set_dispatcher(std::shared_ptr<commands::Dispatcher> dispatcher);

    // Registers a shell service under "<service>.<call>"; calls that are not granted stay refused.
    void add_shell_call(const std::string& name, ShellCall call);

    // Broadcasts an event to the page; safe from any thread, delivered in the order emitted.
    void emit(const std::string& event, const nlohmann::json& payload);
    // The same with the payload already written as JSON text.
    void emit_text(const std::string& event, std::string payload_json);

    // The event sink handed to the dispatcher.
    std::shared_ptr<commands::EventSink> sink();

    WebKitWebView* view() const { return view_; }
    const std::string& origin() const { return origin_; }

  private:
    Bridge(WebKitWebView* view, std::shared_ptr<MainQueue> queue, std::string origin);
    void connect();
    void on_message(JSCValue* message);
    commands::ReplyFn reply_fn(std::string call_id);
    void route(const std::string& cmd, const std::string& args, commands::ReplyFn reply);

    WebKitWebView* view_;
    std::shared_ptr<MainQueue> queue_;
    std::string origin_;
    // Known to the top frame's bridge script only; a message without it is not answered.
    std::string key_;
    std::shared_ptr<commands::Dispatcher> dispatcher_;
    std::map<std::string, ShellCall, std::less<>> shell_calls_;
    // Events sent to the current document; reset when a new document commits. Main thread only.
    unsigned long long events_sent_ = 0;
};

// The bridge script with `key` in place of its placeholder: the key its messages must carry. Exposed
// for tests.
std::string keyed_bridge_script(std::string script, std::string_view key);
// A fresh key for a bridge: 32 hex digits from the system's random source. Exposed for tests.
std::string new_bridge_key();

// The reply envelope the page's bridge script reads: ok, value or error, and (appended on the main
// thread) the number of events the page must have seen first. Exposed for tests.
std::string reply_head(const commands::Reply& reply);
// The function the shell calls in the page to hand a finished envelope to the pending call `id`. Both
// come as arguments, so the page's engine reads the envelope as JSON text, never as script: parsing
// a 500 x 20 grid page as a script's object literal took 10 ms, as JSON 2 ms. Exposed for tests.
inline constexpr const char* answer_function =
    "window.__TESSRA_IPC__&&window.__TESSRA_IPC__.answer(id, JSON.parse(text))";
// The arguments of `answer_function` ("id" and "text"), made valid UTF-8. The envelope's text is
// handed over as it is, not copied. Exposed for tests.
GVariant* answer_arguments(std::string_view call_id, std::string envelope_json);

} // namespace shell
