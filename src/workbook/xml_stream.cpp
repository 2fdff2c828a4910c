/*
 * Wraps expat, which pushes events, so that callers can pull: run() feeds buffers from a byte
 * source until a handler pauses, the input ends or an error occurs. It returns true for a pause
 * and false for the end. The static callbacks recover the stream from the user data pointer, strip
 * namespace prefixes and forward to the handler. A handler calls pause() or fail() from inside a
 * callback, and run() then reports the outcome. Limits on depth and on input without events bound
 * what a document can make the parser hold.
 */
#include "workbook/xml_stream.hpp"

#include "base/error.hpp"

#include <algorithm>
#include <cstring>

namespace workbook::detail {
namespace {

constexpr int max_depth = 256;
constexpr std::uint64_t max_quiet_bytes = 32u << 20;
constexpr int feed_size = 256 * 1024;

} // namespace

std::string_view local_name(std::string_view qualified) {
    const auto colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Finds the end and the last colon in one pass: "r:id" gives "id", and "row" comes back whole. The
// view points into the input.
std::string_view local_name(const char* qualified) {
    const char* start = qualified;
    const char* at = qualified;
    for (; *at != '\0'; ++at) {
        if (*at == ':') {
            start = at + 1;
        }
    }
    return std::string_view(start, static_cast<std::size_t>(at - start));
}

// Expat passes names and values in turn, ended by a null name. The first attribute with a matching
// local name wins, whatever its prefix. The returned pointer is good only during the callback.
const char* attribute(const char** attributes, std::string_view name) {
    for (const char** a = attributes; a[0] != nullptr; a += 2) {
        if (local_name(a[0]) == name) {
            return a[1];
        }
    }
    return nullptr;
}

XmlStream::XmlStream(ZipEntryReader reader, XmlHandler& handler)
    : XmlStream(
          [r = std::move(reader)](char* buffer, std::size_t size) mutable { return r.read(buffer, size); },
          handler) {}

// The encoding given here overrides the one in the XML declaration. This kind of parser does no
// namespace processing, so names arrive with their prefix.
XmlStream::XmlStream(ByteSource source, XmlHandler& handler)
    : source_(std::move(source)), handler_(handler), parser_(XML_ParserCreate("UTF-8")) {
    // Gives the handler its way back to pause() and fail().
    handler_.stream_ = this;
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlStream::on_start, &XmlStream::on_end);
    XML_SetCharacterDataHandler(parser_, &XmlStream::on_text);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlStream::on_doctype);
}

XmlStream::~XmlStream() { XML_ParserFree(parser_); }

void XmlStream::pause() {
    // Once an error is recorded a pause is ignored, so a failure cannot turn into a suspension.
    if (!suspended_ && error_.empty()) {
        suspended_ = true;
        XML_StopParser(parser_, XML_TRUE);
    }
}

void XmlStream::fail(std::string message) {
    // The first message wins, and this stop, unlike the one in pause(), cannot be resumed.
    if (error_.empty()) {
        error_ = std::move(message);
        XML_StopParser(parser_, XML_FALSE);
    }
}

void XmlStream::on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto& s = *static_cast<XmlStream*>(self);
    s.event_seen_ = true;
    // An element at depth 256 passes; one at 257 fails before the handler sees it.
    if (++s.depth_ > max_depth) {
        s.fail("the XML nests too deeply");
        return;
    }
    s.handler_.start(local_name(name), attributes);
}

void XmlStream::on_end(void* self, const XML_Char* name) {
    auto& s = *static_cast<XmlStream*>(self);
    s.event_seen_ = true;
    --s.depth_;
    s.handler_.end(local_name(name));
}

void XmlStream::on_text(void* self, const XML_Char* text, int length) {
    auto& s = *static_cast<XmlStream*>(self);
    s.event_seen_ = true;
    s.handler_.text(std::string_view(text, static_cast<std::size_t>(length)));
}

void XmlStream::on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // Stopping at the doctype keeps entities declared inside it from being expanded.
    static_cast<XmlStream*>(self)->fail("the XML declares a document type, which packages never do");
}

std::string XmlStream::parse_error() const {
    // After fail() expat knows only that parsing was aborted, so the recorded message takes
    // precedence.
    if (!error_.empty()) {
        return error_;
    }
    return std::string("malformed XML (") + XML_ErrorString(XML_GetErrorCode(parser_)) + " at line " +
           std::to_string(XML_GetCurrentLineNumber(parser_)) + ")";
}

std::expected<bool, std::string> XmlStream::run() {
    if (done_) {
        return false;
    }
    if (suspended_) {
        // Cleared before resuming, so that a callback can pause again within the same buffer.
        suspended_ = false;
        const XML_Status status = XML_ResumeParser(parser_);
        if (status == XML_STATUS_ERROR) {
            return std::unexpected(parse_error());
        }
        if (status == XML_STATUS_SUSPENDED) {
            return true;
        }
        XML_ParsingStatus ps{};
        XML_GetParsingStatus(parser_, &ps);
        // If the final buffer was already fed, resuming completes the document. A finished parser
        // hands out no further buffer, and going on would end in the out of memory error below.
        if (ps.parsing == XML_FINISHED) {
            done_ = true;
            return false;
        }
    }
    while (true) {
        void* buffer = XML_GetBuffer(parser_, feed_size);
        if (buffer == nullptr) {
            return std::unexpected("out of memory while reading XML");
        }
        auto got = TRY(source_(static_cast<char*>(buffer), feed_size));
        // A read of zero bytes marks the end of input. Feeding it as final makes expat report a
        // document that was cut short.
        const bool final = got == 0;
        event_seen_ = false;
        const XML_Status status =
            XML_ParseBuffer(parser_, static_cast<int>(got), final ? XML_TRUE : XML_FALSE);
        if (status == XML_STATUS_ERROR) {
            return std::unexpected(parse_error());
        }
        if (status == XML_STATUS_SUSPENDED) {
            return true;
        }
        if (final) {
            done_ = true;
            return false;
        }
        // A token that is still incomplete yields no event while expat keeps buffering it. With
        // full 256 KiB reads, 128 quiet ones make exactly 32 MiB and pass; the next one fails.
        quiet_bytes_ = event_seen_ ? 0 : quiet_bytes_ + got;
        if (quiet_bytes_ > max_quiet_bytes) {
            return std::unexpected("the XML holds a single token larger than " +
                                   std::to_string(max_quiet_bytes >> 20) + " MiB");
        }
    }
}

// Parses a document held in memory and runs on through any pause. The lambda keeps its own
// shrinking view and returns 0 once it is empty, so the bytes behind xml must stay valid during
// the call. An empty xml is reported as malformed.
std::expected<void, std::string> parse_document(std::string_view xml, XmlHandler& handler) {
    XmlStream stream(
        [xml](char* buffer, std::size_t size) mutable -> std::expected<std::size_t, std::string> {
            const std::size_t n = std::min(size, xml.size());
            std::memcpy(buffer, xml.data(), n);
            xml.remove_prefix(n);
            return n;
        },
        handler);
    while (true) {
        auto more = TRY(stream.run());
        if (!more) {
            return {};
        }
    }
}

} // namespace workbook::detail
