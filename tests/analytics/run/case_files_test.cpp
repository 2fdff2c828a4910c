// Runs the command-language case files of tests/analytics/cases (the format is described in the
// README there): every file is one test on a fresh folder database, its records run in order
// through the real executor. With TESSRA_RECORD_CASES=1 in the environment a failing file is
// rewritten with what the run printed, for writing a new case; read the diff before keeping it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/run/executor.hpp"
#include "analytics/run/session.hpp"
#include "db/database.hpp"
#include "store/query.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace executor = analytics::executor;
using testing_support::TempDir;
using Lines = std::vector<std::string>;

const fs::path cases_dir = fs::path(TESSRA_FIXTURES).parent_path() / "analytics" / "cases";

// One record of a case file: a header line, a body, and after "----" the expected lines.
struct Record {
    std::size_t line = 0; // of the header, 1-based
    std::string header;
    Lines body;
    std::optional<Lines> expected;
    std::size_t expected_line = 0; // of the first expected line (0 when there is no "----")
    std::size_t end_line = 0;      // one past the record's last line
};

Lines read_lines(const fs::path& path) {
    std::ifstream in(path);
    Lines lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Records are separated by blank lines; a line starting with '#' between records is a comment.
std::vector<Record> records(const Lines& lines) {
    std::vector<Record> out;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].empty() || lines[i].starts_with('#')) {
            ++i;
            continue;
        }
        Record record;
        record.line = i + 1;
        record.header = lines[i++];
        while (i < lines.size() && !lines[i].empty() && lines[i] != "----") {
            record.body.push_back(lines[i++]);
        }
        if (i < lines.size() && lines[i] == "----") {
            ++i;
            record.expected_line = i + 1;
            record.expected.emplace();
            while (i < lines.size() && !lines[i].empty()) {
                record.expected->push_back(lines[i++]);
            }
        }
        record.end_line = i;
        out.push_back(std::move(record));
    }
    return out;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

std::string joined(const Lines& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += (i ? std::string(separator) : "") + lines[i];
    }
    return out;
}

// One printed line, line breaks written as \n so that a record stays one block of lines.
std::string one_line(std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
        text.replace(at, 1, "\\n");
    }
    return text;
}

// An expected line ending in "..." stands for every line that starts with the rest of it.
bool matches(const Lines& expected, const Lines& actual) {
    if (expected.size() != actual.size()) {
        return false;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& want = expected[i];
        const bool prefix = want.ends_with("...");
        if (prefix ? !actual[i].starts_with(want.substr(0, want.size() - 3)) : want != actual[i]) {
            return false;
        }
    }
    return true;
}

// A cell as case files write it: NULL for NULL, (empty) for the empty text, so that no row is blank.
std::string cell(const std::optional<std::string>& value) {
    if (!value) {
        return "NULL";
    }
    return value->empty() ? "(empty)" : one_line(*value);
}

class CaseRun {
  public:
    explicit CaseRun(fs::path file) : file_(std::move(file)) {
        fs::create_directories(dir_ / "ws" / "databases");
        key_ = (dir_ / "ws" / "databases" / "f.duckdb").string();
        auto opened = db::Database::open(key_);
        if (!opened) {
            ADD_FAILURE() << "cannot open " << key_ << ": " << opened.error().message;
            return;
        }
        database_ = *opened;
        auto connected = database_->connect();
        if (!connected) {
            ADD_FAILURE() << "cannot connect: " << connected.error().message;
            return;
        }
        conn_ = std::move(*connected);
        ready_ = true;
    }

    void run() {
        if (!ready_) {
            return;
        }
        Lines lines = read_lines(file_);
        ASSERT_FALSE(lines.empty()) << file_ << " is empty";
        const std::vector<Record> all = records(lines);
        std::vector<std::pair<const Record*, Lines>> rewrites;
        for (const Record& record : all) {
            std::optional<Lines> actual = perform(record);
            if (!actual) {
                continue; // a set-up record, checked in perform
            }
            if (!record.expected) {
                ADD_FAILURE() << where(record) << ": the record has no \"----\" line";
            } else if (matches(*record.expected, *actual)) {
                continue;
            } else {
                ADD_FAILURE() << where(record) << ": " << joined(record.body, "\n") << "\nexpected:\n"
                              << joined(*record.expected, "\n") << "\nactual:\n"
                              << joined(*actual, "\n");
            }
            rewrites.emplace_back(&record, std::move(*actual));
        }
        if (!rewrites.empty() && std::getenv("TESSRA_RECORD_CASES") != nullptr) {
            rewrite(lines, rewrites);
        }
    }

  private:
    std::string where(const Record& record) const {
        return file_.filename().string() + ":" + std::to_string(record.line);
    }

    // Runs one record; answers the lines it printed, or nothing for a set-up record.
    std::optional<Lines> perform(const Record& record) {
        const std::vector<std::string> head = words(record.header);
        const std::string& kind = head.front();
        if (kind == "statement" && head.size() == 2 && head[1] == "ok") {
            const std::string sql = joined(record.body, "\n");
            auto done = conn_.execute(sql);
            // Set-up SQL changes tables behind the application's back, as no command does without
            // telling: the remembered column lists go, as after a reported change.
            query::forget_columns(*conn_.database());
            EXPECT_TRUE(done) << where(record) << ": " << sql << ": " << (done ? "" : done.error().message);
            return std::nullopt;
        }
        if (kind == "use" && head.size() == 2 && record.body.empty()) {
            table_ = head[1];
            return std::nullopt;
        }
        if (kind == "run") {
            return command(record, head);
        }
        if (kind == "query" && head.size() == 1) {
            return query(joined(record.body, "\n"));
        }
        if (kind == "file" && head.size() == 2 && record.body.empty()) {
            return file(head[1]);
        }
        ADD_FAILURE() << where(record) << ": unknown record '" << record.header << "'";
        return std::nullopt;
    }

    Lines command(const Record& record, const std::vector<std::string>& head) {
        std::string table = table_;
        std::uint64_t row = 0;
        bool quiet = false;
        for (std::size_t i = 1; i < head.size(); ++i) {
            if (head[i] == "quiet") {
                quiet = true;
            } else if (head[i].starts_with("table=")) {
                table = head[i].substr(6);
            } else if (head[i].starts_with("row=")) {
                row = std::stoull(head[i].substr(4));
            } else {
                ADD_FAILURE() << where(record) << ": unknown run option '" << head[i] << "'";
            }
        }
        auto reply = executor::run_command(conn_, state_, key_, table, joined(record.body, "\n"), row);
        if (!reply) {
            return {one_line("error: " + reply.error().to_string())};
        }
        if (const auto* scalars = std::get_if<executor::ScalarsOutcome>(&reply->outcome)) {
            Lines out{reply->command + " -> scalars"};
            for (const auto& item : scalars->items) {
                out.push_back(item.var + "|" + item.label + "|" + cell(item.value));
            }
            return out;
        }
        const auto& outcome = std::get<executor::TableOutcome>(reply->outcome);
        std::string line = reply->command + " -> " + outcome.table;
        if (outcome.permanent) {
            line += " permanent";
        }
        if (outcome.label != reply->command) {
            line += " label \"" + outcome.label + "\"";
        }
        Lines out{line};
        std::string names;
        for (const auto& column : outcome.meta.columns) {
            names += (names.empty() ? "" : "|") + column.name;
        }
        out.push_back(names);
        if (quiet) {
            return out;
        }
        // Read as the grid reads a result: its columns first, then its rows in record order.
        if (auto columns = ::query::columns(conn_, outcome.table); !columns) {
            out.push_back(one_line("error: " + columns.error().message));
            return out;
        }
        Lines rows = query("SELECT * FROM " + TableRef::parse(outcome.table).sql() + " ORDER BY rowid");
        out.insert(out.end(), rows.begin(), rows.end());
        return out;
    }

    // A statement of the file reads the tables directly, past the application's readers; results kept
    // as queries are stored first, as any read through the application would.
    Lines query(const std::string& sql) {
        if (auto stored = ::query::store_kept_results(conn_); !stored) {
            return {one_line("error: " + stored.error().message)};
        }
        auto result = conn_.query(sql);
        if (!result) {
            return {one_line("error: " + result.error().message)};
        }
        Lines out;
        for (std::uint64_t r = 0; r < result->row_count(); ++r) {
            std::string line;
            for (std::uint64_t c = 0; c < result->column_count(); ++c) {
                line += (c ? "|" : "") + cell(result->text(c, r));
            }
            out.push_back(std::move(line));
        }
        return out;
    }

    // The file's lines; a relative path is read from the folder's directory, where TO writes.
    Lines file(const std::string& name) {
        const fs::path path =
            fs::path(name).is_absolute() ? fs::path(name) : dir_ / "ws" / "databases" / name;
        if (!fs::exists(path)) {
            return {"error: no file " + name};
        }
        return read_lines(path);
    }

    // Puts the printed lines in place of the expected ones, from the last record up so that earlier
    // line numbers stay right.
    void rewrite(Lines lines, const std::vector<std::pair<const Record*, Lines>>& rewrites) {
        for (auto it = rewrites.rbegin(); it != rewrites.rend(); ++it) {
            const Record& record = *it->first;
            const auto end = lines.begin() + static_cast<std::ptrdiff_t>(record.end_line);
            if (record.expected) {
                const auto first = lines.begin() + static_cast<std::ptrdiff_t>(record.expected_line - 1);
                lines.erase(first, end);
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(record.expected_line - 1),
                             it->second.begin(), it->second.end());
            } else {
                Lines added{"----"};
                added.insert(added.end(), it->second.begin(), it->second.end());
                lines.insert(end, added.begin(), added.end());
            }
        }
        std::ofstream out(file_);
        for (const auto& line : lines) {
            out << line << '\n';
        }
    }

    fs::path file_;
    TempDir dir_;
    std::string key_;
    std::shared_ptr<db::Database> database_;
    db::Connection conn_;
    analytics::AnalyticsState state_;
    std::string table_;
    bool ready_ = false;
};

std::vector<fs::path> case_files() {
    std::vector<fs::path> out;
    std::error_code missing;
    if (!fs::is_directory(cases_dir, missing)) {
        return {cases_dir / "(no case files)"}; // fails as an empty file
    }
    for (const auto& entry : fs::directory_iterator(cases_dir)) {
        if (entry.path().extension() == ".test") {
            out.push_back(entry.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

class CaseFile : public ::testing::TestWithParam<fs::path> {};

TEST_P(CaseFile, Runs) { CaseRun(GetParam()).run(); }

INSTANTIATE_TEST_SUITE_P(Commands, CaseFile, ::testing::ValuesIn(case_files()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                             std::string name = info.param.stem().string();
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

} // namespace
