/*
 * Registers the updater calls on the bridge and runs their blocking work on detached threads. A
 * check stores the release it finds under a new id and sends that id to the page; the download and
 * install calls name the id to get the release back. The table of offers is shared by the handlers
 * and their threads and guarded by its mutex. Each call ends in one reply, a result or an error
 * message.
 */
#include "shell/updater_service.hpp"

#include <map>
#include <mutex>
#include <thread>

#include "shell/config.hpp"

namespace shell::updater {
namespace {

using nlohmann::json;

// Releases offered to the page, by the id it names them with, and where each was downloaded.
struct Offers {
    struct Offer {
        Release release;
        // Empty until a download of this offer has succeeded.
        std::optional<std::filesystem::path> package;
    };
    std::mutex mutex;
    std::map<long long, Offer> by_id;
    // Ids count up and are not reused, so an old id cannot come to name a later release.
    long long next_id = 1;
};

json progress_payload(long long id, const DownloadEvent& event) {
    return std::visit(
        [id](const auto& e) -> json {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Started>) {
                // contentLength is null when the size is not known in advance, so the key is
                // present either way.
                return {{"id", id},
                        {"event", "Started"},
                        {"data",
                         {{"contentLength", e.content_length ? json(*e.content_length) : json(nullptr)}}}};
            } else if constexpr (std::is_same_v<E, Chunk>) {
                return {{"id", id}, {"event", "Progress"}, {"data", {{"chunkLength", e.length}}}};
            } else {
                return {{"id", id}, {"event", "Finished"}};
            }
        },
        event);
}

std::optional<long long> id_of(const json& args) {
    auto it = args.find("id");
    // A string "3" or a fraction 3.0 is no id; both are refused like a missing one.
    if (it == args.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<long long>();
}

} // namespace

Settings app_settings() {
    // The values follow the field order of Settings. All are strings, so a swapped pair would
    // still compile. The empty last one selects the system's certificate authorities.
    return Settings{std::string(config::updater_endpoint),
                    std::string(config::updater_public_key),
                    std::string(config::version),
                    {}};
}

void install(Bridge& bridge, const std::filesystem::path& executable, Settings settings) {
    // Handlers and detached threads outlive this function, so they share ownership of the offers
    // and the settings.
    auto offers = std::make_shared<Offers>();
    auto shared_settings = std::make_shared<const Settings>(std::move(settings));
    // A running download must not keep the bridge alive: progress is dropped once the bridge is
    // gone.
    std::weak_ptr<Bridge> weak = bridge.weak_from_this();

    bridge.add_shell_call("updater.check", [offers, shared_settings](const json&, commands::ReplyFn reply) {
        std::thread([offers, shared_settings, reply = std::move(reply)] {
            auto found = check(*shared_settings);
            if (!found) {
                return reply({false, found.error().message});
            }
            // Success without a release means that the running version is current; the page gets
            // null.
            if (!*found) {
                return reply({true, nullptr});
            }
            const Release& r = **found;
            long long id = 0;
            {
                // The lock covers just the table and ends before the reply. Two checks that find
                // the same release store it twice, as ids 1 and 2 for instance.
                std::lock_guard lock(offers->mutex);
                id = offers->next_id++;
                offers->by_id[id] = {r, std::nullopt};
            }
            reply({true,
                   {{"id", id},
                    {"version", r.version},
                    {"currentVersion", shared_settings->current_version},
                    {"date", r.date ? json(*r.date) : json(nullptr)},
                    {"body", r.notes ? json(*r.notes) : json(nullptr)}}});
        }).detach();
    });

    // Builds the handlers of the three remaining calls from two flags: whether to download, and
    // whether to install afterwards.
    auto job = [offers, shared_settings, weak, executable](bool fetch, bool put_in_place) {
        return [=](const json& args, commands::ReplyFn reply) {
            auto id = id_of(args);
            std::optional<Offers::Offer> offer;
            if (id) {
                std::lock_guard lock(offers->mutex);
                if (auto it = offers->by_id.find(*id); it != offers->by_id.end()) {
                    // The offer is copied out, so the thread can work for long without the lock
                    // and is not affected if the entry is erased meanwhile.
                    offer = it->second;
                }
            }
            if (!offer) {
                return reply({false, "No update has been offered under this id"});
            }
            std::thread([=, offer = std::move(*offer), reply = std::move(reply)]() mutable {
                if (fetch) {
                    // Capturing by reference works because download blocks: the callback is used
                    // while this thread's variables still exist.
                    auto emit = [&](const DownloadEvent& e) {
                        if (auto b = weak.lock()) {
                            b->emit(progress_event, progress_payload(*id, e));
                        }
                    };
                    auto package = download(*shared_settings, offer.release, executable, emit);
                    if (!package) {
                        return reply({false, package.error().message});
                    }
                    // The thread's own copy feeds the install step below; the shared entry lets a
                    // later "updater.install" call find the file.
                    offer.package = *package;
                    std::lock_guard lock(offers->mutex);
                    offers->by_id[*id].package = *package;
                }
                if (put_in_place) {
                    // Reached without a package when "updater.install" is called before a download
                    // has finished.
                    if (!offer.package) {
                        return reply({false, "The update has not been downloaded yet"});
                    }
                    if (auto ok = updater::install(*offer.package, executable); !ok) {
                        return reply({false, ok.error().message});
                    }
                    std::lock_guard lock(offers->mutex);
                    // Erased only after a successful install, so a failed one can be tried again
                    // without another download. Afterwards the id is unknown.
                    offers->by_id.erase(*id);
                }
                // Progress is emitted from this same thread, so the reply comes after the last
                // event.
                reply({true, nullptr});
            }).detach();
        };
    };
    bridge.add_shell_call("updater.download", job(true, false));
    bridge.add_shell_call("updater.install", job(false, true));
    bridge.add_shell_call("updater.download_and_install", job(true, true));
}

} // namespace shell::updater
