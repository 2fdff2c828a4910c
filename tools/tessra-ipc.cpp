// The headless driver: the application's setup step and command dispatch without the window.
// Reads one request per line on standard input,
//     {"id":N,"cmd":"name","args":{...}}
// handles the requests concurrently and writes one line per reply,
//     {"id":N,"ok":true,"value":...}  or  {"id":N,"ok":false,"error":...}
// and one line per event, {"event":"name","payload":{...}}. At the end of the input it waits for
// the running requests, then closes every database as the application does at exit.
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/allocator.hpp"
#include "base/logging.hpp"
#include "ipc/commands.hpp"
#include "ipc/instance.hpp"
#include "json/document.hpp"

namespace {

using Ordered = nlohmann::ordered_json;

// One writer for replies and events, so lines never interleave and an event emitted before a reply
// is written before it.
class LineWriter {
  public:
    void write(const Ordered& line) { write(line.dump(-1, ' ', false, Ordered::error_handler_t::replace)); }
    void write(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

  private:
    std::mutex mutex_;
};

class StdoutEvents : public commands::EventSink {
  public:
    explicit StdoutEvents(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}
    void emit(const std::string& event, const nlohmann::json& payload) override {
        emit_ordered(event, Ordered(payload));
    }
    void emit_ordered(const std::string& event, const Ordered& payload) override {
        Ordered line;
        line["event"] = event;
        line["payload"] = payload;
        out_->write(line);
    }

  private:
    std::shared_ptr<LineWriter> out_;
};

Ordered reply_line(const json::Json& id, bool ok, const Ordered& value) {
    Ordered line;
    line["id"] = Ordered(id);
    line["ok"] = ok;
    line[ok ? "value" : "error"] = value;
    return line;
}

// The reply around a value that is already JSON text, spliced in as it is.
std::string reply_text(const json::Json& id, bool ok, const std::string& value) {
    std::string line = R"({"id":)" + Ordered(id).dump(-1, ' ', false, Ordered::error_handler_t::replace);
    line += ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"error":)";
    line += value;
    line.push_back('}');
    return line;
}

} // namespace

int main() {
    allocator::keep_reply_sized_blocks_in_heap();
    auto data_dir = commands::app_data_dir();
    std::optional<commands::DataFolderLock> lock;
    if (data_dir) {
        auto held = commands::DataFolderLock::acquire(*data_dir);
        if (!held) {
            std::cerr << (held.error().busy ? "" : "Failed to setup app: ") << held.error().message
                      << std::endl;
            return 1;
        }
        lock.emplace(std::move(*held));
    }
    logging::set_sink([](std::string_view target, std::string_view message) {
        std::cerr << "warning: " << target << ": " << message << std::endl;
    });
    auto state = data_dir ? commands::setup(*data_dir)
                          : Result<std::shared_ptr<AppState>>(std::unexpected(data_dir.error()));
    if (!state) {
        std::cerr << "Failed to setup app: " << state.error().message << std::endl;
        return 1;
    }

    auto out = std::make_shared<LineWriter>();
    commands::Dispatcher dispatcher(*state, std::make_shared<StdoutEvents>(out));

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        auto doc = json::Document::parse(line);
        if (!doc || !(*doc)->root().is_object()) {
            out->write(reply_line(nullptr, false,
                                  Ordered(doc ? "request must be a JSON object" : doc.error().message)));
            continue;
        }
        const json::Json& request = (*doc)->root();
        const json::Json id = request.contains("id") ? request["id"] : json::Json(nullptr);
        const auto cmd = request.find("cmd");
        if (cmd == request.end() || !cmd->is_string()) {
            out->write(reply_line(id, false, Ordered("request needs a \"cmd\" string")));
            continue;
        }
        static const json::Json no_args = json::Json::object();
        const auto args = request.find("args");
        const json::Json* args_value = args == request.end() ? &no_args : &*args;
        dispatcher.dispatch(
            cmd->get<std::string>(), json::Args(cmd->get<std::string>(), *doc, args_value),
            [out, id](bool ok, const std::string& value) { out->write(reply_text(id, ok, value)); });
    }

    dispatcher.wait_idle();
    commands::shutdown(**state);
    return 0;
}
