// Saved-script commands: each opens the folder's database and hands the request to the saved
// scripts.
#include "store/scripts.hpp"
#include "ipc/events.hpp"

// Name and body must be present; the other fields, id and version among them, may be left out. The
// store receives the record as it was read here.
template <> struct json::Reader<ScriptSave> {
    static json::Read<ScriptSave> read(const json::Value& v) {
        ScriptSave s;
        return json::record(v, "ScriptSave", s, json::optional("id", s.id),
                            json::optional("version", s.version), json::required("name", s.name),
                            json::optional("description", s.description), json::required("body", s.body),
                            json::optional("table_ids", s.table_ids),
                            json::optional("step_count", s.step_count));
    }
};

namespace commands {

// The handlers below run with the folder's database already open. The two unnamed texts are the
// workspace and folder ids: they served to open it and are not needed again.
void register_script_commands(Registry& r) {
    using json::arg;
    using Text = std::string;
    add_folder_command(r, "list_scripts", [](const Context&, FolderDb& db, const Text&, const Text&) {
        return answer(scripts::list(db.conn));
    });
    add_folder_command(
        r, "get_script",
        [](const Context&, FolderDb& db, const Text&, const Text&, const Text& id) {
            return answer(scripts::get(db.conn, id));
        },
        arg<Text>("id"));
    // The script arrives as one argument and is decoded by the reader above, so a further field
    // needs a line there and none here.
    add_folder_command(
        r, "save_script",
        [](const Context&, FolderDb& db, const Text&, const Text&, const ScriptSave& script) {
            return answer(scripts::save(db.conn, script));
        },
        arg<ScriptSave>("script"));
    add_folder_command(
        r, "delete_script",
        [](const Context&, FolderDb& db, const Text&, const Text&, const Text& id) {
            return answer(scripts::delete_script(db.conn, id));
        },
        arg<Text>("id"));
}

} // namespace commands
