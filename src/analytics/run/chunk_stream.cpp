#include "analytics/run/chunk_stream.hpp"

#include "analytics/run/cancel.hpp"

namespace analytics::commands::chunk_stream {

planner::Planned<bool> each(db::Connection& conn, std::string_view sql, const Visit& visit) {
    // The engine stops its workers whenever this much of the result waits to be fetched; with its
    // default of about a megabyte they stop every few chunks and wait to be woken again, which
    // makes a long read wait on the scheduler more than it computes.
    struct Buffer {
        db::Connection& conn;
        bool set;
        ~Buffer() {
            if (set) {
                (void)conn.execute("RESET streaming_buffer_size");
            }
        }
    } buffer{conn, conn.execute("SET streaming_buffer_size = '64MB'").has_value()};
    auto statement = TRY(conn.prepare(sql));
    auto stream = TRY(statement.stream());
    for (;;) {
        // One check per chunk costs nothing next to the chunk's rows.
        TRY(cancel::check());
        auto chunk = TRY(stream.next());
        if (!chunk) {
            return true;
        }
        auto step = TRY(visit(*chunk));
        if (step == Step::Stop) {
            return false;
        }
    }
}

} // namespace analytics::commands::chunk_stream
