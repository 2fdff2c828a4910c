#pragma once
// The IPC command layer: the setup step that builds the shared state, the dispatch of named
// commands with JSON arguments to their handlers, events back to the interface, and the exit step.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "ipc/state.hpp"
#include "json/args.hpp"

namespace commands {

struct Reply {
    bool ok;
    // The result, or the error: a message string, or {message, start, end} for a command run. Null
    // for a value the command wrote straight to text (a grid page): read `text` then.
    nlohmann::json value;
    // The same value as compact JSON text with every record's keys in their declared order; this is
    // the form to hand to the interface.
    std::string text;
};
using ReplyFn = std::function<void(Reply)>;

// Where events go. Emits come from the emitting command's own thread before it replies, so a sink
// that delivers in call order delivers every event ahead of the reply that follows it.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
    // The payload with its keys in declared order; sinks that write text override this.
    virtual void emit_ordered(const std::string& event, const nlohmann::ordered_json& payload) {
        emit(event, nlohmann::json(payload));
    }
};

// The per-application data folder: $XDG_DATA_HOME/com.quarnglobal.desktop when that variable holds
// an absolute path, else ~/.local/share/com.quarnglobal.desktop. "unknown path" without a home.
Result<std::filesystem::path> app_data_dir();

// The setup step: the workspace store on "workspaces" inside `data_dir` (with a first workspace
// "Workspace" when there is none), then every shared object in its order.
Result<std::shared_ptr<AppState>> setup(const std::filesystem::path& data_dir);

// The exit step: checkpoint and close every cached database.
void shutdown(AppState& state);

class Registry;
struct Runtime;
struct Value;

class Dispatcher {
  public:
    Dispatcher(std::shared_ptr<AppState> state, std::shared_ptr<EventSink> events);
    // Does not wait for running bodies; their replies still go out.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Never blocks; the reply comes once, on any thread (on this one for the two cancel commands
    // and for a name that is no command: "Command {} not found").
    void dispatch(const std::string& name, const std::string& args_json, ReplyFn reply);
    // The same with the arguments already parsed; the reply is the value (or error) as compact JSON
    // text with every record's keys in their declared order.
    using TextReplyFn = std::function<void(bool ok, const std::string& json_text)>;
    void dispatch(const std::string& name, json::Args args, TextReplyFn reply);

    // Blocks until every request dispatched so far has replied.
    void wait_idle();

  private:
    using AnswerFn = std::function<void(bool ok, const Value& value)>;
    void answer_with(const std::string& name, json::Args args, AnswerFn reply);

    std::shared_ptr<Runtime> runtime_;
};

} // namespace commands
