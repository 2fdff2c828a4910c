#pragma once

// Streaming XML over a package part, with the protections a hostile document needs: no DTD (so no
// entity expansion), a bounded element depth, and a bound on how much input may pass without any
// element or text reaching the handler (one giant tag or comment would otherwise be buffered whole).

#include "workbook/zip_archive.hpp"

#include <expat.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace workbook::detail {

// Element names arrive without their namespace prefix; attributes as expat gives them (name/value
// pairs, null-terminated), see `attribute`.
class XmlStream;

class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, const char** attributes) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view) {}

  protected:
    // The stream feeding this handler, to pause or fail from inside an event.
    XmlStream& stream() { return *stream_; }

  private:
    friend class XmlStream;
    XmlStream* stream_ = nullptr;
};

// Fills a buffer with the next bytes of the document; 0 at its end.
using ByteSource = std::move_only_function<std::expected<std::size_t, std::string>(char*, std::size_t)>;

// The value of the attribute whose local name is `name`, or nullptr.
const char* attribute(const char** attributes, std::string_view name);
std::string_view local_name(std::string_view qualified);
// The same for a name as the parser hands it over, in one pass (names are read for every element
// and attribute of a sheet, so measuring and then searching them shows).
std::string_view local_name(const char* qualified);

class XmlStream {
  public:
    XmlStream(ByteSource source, XmlHandler& handler);
    XmlStream(ZipEntryReader reader, XmlHandler& handler);
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;
    ~XmlStream();

    // Parses until the handler calls `pause` (true) or the document ends (false).
    std::expected<bool, std::string> run();
    // Called from a handler: stop after the current event; `run` then answers true.
    void pause();
    // Called from a handler: abandon the document; `run` answers the message.
    void fail(std::string message);

  private:
    static void on_start(void* self, const XML_Char* name, const XML_Char** attributes);
    static void on_end(void* self, const XML_Char* name);
    static void on_text(void* self, const XML_Char* text, int length);
    static void on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int);
    std::string parse_error() const;

    ByteSource source_;
    XmlHandler& handler_;
    XML_Parser parser_;
    std::string error_;
    int depth_ = 0;
    bool suspended_ = false;
    bool done_ = false;
    std::uint64_t quiet_bytes_ = 0;
    bool event_seen_ = false;
};

// Parses a whole part held in memory.
std::expected<void, std::string> parse_document(std::string_view xml, XmlHandler& handler);

} // namespace workbook::detail
