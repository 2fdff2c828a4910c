/*
 * Inspects a text file's encoding and line ends, and rewrites it as UTF-8 for the reader. The
 * checks each open the path afresh and share no state: the head checks read a bounded prefix
 * through head_of, while first_line_end_change streams the whole file. copy_as_utf8 reads fixed
 * blocks, has ICU convert them through UTF-16 to UTF-8, and hands the result to LineEndWriter,
 * which must be finished after the last block. Converter, pivot and pending CR state survive from
 * block to block, so characters and line ends may straddle a boundary.
 */
#include "import/text_copy.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include "base/text.hpp"
#include "base/unicode.hpp"

namespace import::text_copy {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

// Returns fewer than `bytes` when the file is shorter, and an empty string when it cannot be
// opened, since gcount is then 0; callers see no error.
std::string head_of(const std::string& path, std::size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::string head(bytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

struct DetectorClose {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

// ICU's converter of each encoding the interface names.
std::string_view icu_name(std::string_view encoding) {
    if (encoding == "utf-16") {
        return "UTF-16"; // reads the byte-order mark, and big-endian without one
    }
    if (encoding == "windows-1252") {
        return "windows-1252";
    }
    if (encoding == "iso-8859-1") {
        return "ISO-8859-1";
    }
    // Any other name falls through to UTF-8 without an error, so a misspelt name has to be caught
    // beforehand with is_known_encoding.
    return "UTF-8";
}

// Writes UTF-8 blocks with every CR LF made a LF; a CR at the end of a block waits for the next.
class LineEndWriter {
  public:
    explicit LineEndWriter(std::ofstream& out) : out_(out) {}

    // A block "a\r" writes "a" and holds the CR; a next block "\nb" drops it and writes "\nb",
    // while "b" would give "\rb". In "\r\rb" both CRs are kept. The input must already be UTF-8,
    // where the bytes 0D and 0A never occur inside another character.
    void write(const char* data, std::size_t size) {
        buffer_.clear();
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (pending_cr_) {
                pending_cr_ = false;
                if (c != '\n') {
                    buffer_.push_back('\r');
                }
            }
            if (c == '\r') {
                pending_cr_ = true;
                continue;
            }
            buffer_.push_back(c);
        }
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    }

    // Call after the last write: when the text ends in a lone CR, that byte exists only as
    // pending_cr_ until now.
    void finish() {
        if (pending_cr_) {
            out_.put('\r');
            pending_cr_ = false;
        }
    }

  private:
    std::ofstream& out_;
    std::string buffer_;
    bool pending_cr_ = false;
};

} // namespace

bool is_known_encoding(std::string_view encoding) {
    for (std::string_view known : kEncodings) {
        if (known == encoding) {
            return true;
        }
    }
    return false;
}

std::string_view display_name(std::string_view encoding) {
    if (encoding == "utf-16") {
        return "UTF-16";
    }
    if (encoding == "windows-1252") {
        return "Windows-1252";
    }
    if (encoding == "iso-8859-1") {
        return "ISO-8859-1";
    }
    return "UTF-8";
}

std::string bom_encoding(const std::string& path) {
    const std::string head = head_of(path, 3);
    if (head.starts_with("\xEF\xBB\xBF")) {
        return "utf-8";
    }
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
        return "utf-16";
    }
    return {};
}

bool head_is_utf8(const std::string& path, std::size_t bytes) {
    std::string head = head_of(path, bytes);
    // A head shorter than the limit is the whole file, so an incomplete last character there is a
    // real error and stays in.
    if (head.size() == bytes) {
        // Drop a character the limit may have cut: at most three continuation bytes and their lead.
        std::size_t cut = head.size();
        // With a limit of 4, "ab" followed by E2 82, the start of a three-byte character, loses 82
        // and then E2, which ends the loop and leaves "ab". A complete last character is dropped
        // as well.
        for (std::size_t back = 0; back < 4 && cut > 0; ++back) {
            const auto c = static_cast<unsigned char>(head[cut - 1]);
            --cut;
            if ((c & 0xC0) != 0x80) {
                break;
            }
        }
        head.resize(cut);
    }
    return unicode::is_valid_utf8(head);
}

bool head_mixes_line_ends(const std::string& path, std::size_t bytes) {
    const std::string head = head_of(path, bytes);
    bool crlf = false, lf = false;
    for (std::size_t i = head.find('\n'); i != std::string::npos; i = head.find('\n', i + 1)) {
        (i > 0 && head[i - 1] == '\r' ? crlf : lf) = true;
    }
    return crlf && lf;
}

std::uint64_t first_line_end_change(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(kBlock);
    std::uint64_t line = 1;
    int first_kind = 0; // 1 CR LF, 2 LF
    // Kept across blocks, so a CR that ends one block still pairs with the LF that opens the next.
    char previous = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got; ++i) {
            if (block[i] == '\n') {
                // For "a\r\nb\r\nc\n" first_kind becomes 1, the second line end matches it, and
                // the third is kind 2 while line is 3, so 3 is returned.
                const int kind = previous == '\r' ? 1 : 2;
                if (first_kind == 0) {
                    first_kind = kind;
                } else if (kind != first_kind) {
                    return line;
                }
                ++line;
            }
            previous = block[i];
        }
    }
    return 0;
}

std::string likely_encoding(const std::string& path) {
    const std::string head = head_of(path, std::size_t{64} << 10);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorClose> detector(ucsdet_open(&status));
    if (U_FAILURE(status)) {
        return "windows-1252";
    }
    ucsdet_setText(detector.get(), head.data(), static_cast<std::int32_t>(head.size()), &status);
    std::int32_t found = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &found, &status);
    if (U_FAILURE(status)) {
        return "windows-1252";
    }
    // ICU lists its matches best first. One that names an encoding outside those tested here is
    // passed over, and the next best gets its turn.
    for (std::int32_t i = 0; i < found; ++i) {
        UErrorCode name_status = U_ZERO_ERROR;
        const std::string name = text::ascii_lower(ucsdet_getName(matches[i], &name_status));
        if (U_FAILURE(name_status)) {
            continue;
        }
        if (name == "utf-16le" || name == "utf-16be") {
            return "utf-16";
        }
        if (name == "windows-1252" || name == "iso-8859-1") {
            return name;
        }
    }
    return "windows-1252";
}

Result<> copy_as_utf8(const std::string& from, const std::string& to, std::string_view encoding,
                      const std::atomic<bool>& cancel) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        return fail(text::format("File not found: {}", from));
    }
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out) {
        return fail(text::format("CSV import failed: could not write a working copy of the file at {}", to));
    }
    UErrorCode status = U_ZERO_ERROR;
    Converter source(ucnv_open(std::string(icu_name(encoding)).c_str(), &status));
    Converter target(ucnv_open("UTF-8", &status));
    // ICU calls do nothing once status holds a failure, so this one check covers both opens.
    if (U_FAILURE(status)) {
        return fail(text::format("CSV import failed: the encoding {} is not available ({})",
                                 display_name(encoding), u_errorName(status)));
    }
    std::vector<char> input(kBlock);
    std::vector<char> output(kBlock * 3 + 16); // one byte may become three
    std::vector<UChar> pivot(kBlock);
    // These two bound the UTF-16 units already decoded but not yet written as UTF-8. They and the
    // converters carry state from call to call, which is why reset is true for the first call
    // only.
    UChar* pivot_source = pivot.data();
    UChar* pivot_target = pivot.data();
    LineEndWriter writer(out);
    bool reset = true;
    while (true) {
        if (cancel.load()) {
            return fail("Import cancelled");
        }
        in.read(input.data(), static_cast<std::streamsize>(input.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        // A short read means the end of the file. A file of exactly 1 MiB takes a second round
        // with got 0 and last true, which lets the converters flush.
        const bool last = got < input.size();
        const char* src = input.data();
        const char* src_end = input.data() + got;
        // Each pass converts as much as the output block holds; a full block is written and the
        // conversion resumes where it stopped.
        do {
            status = U_ZERO_ERROR;
            char* dst = output.data();
            ucnv_convertEx(target.get(), source.get(), &dst, output.data() + output.size(), &src, src_end,
                           pivot.data(), &pivot_source, &pivot_target, pivot.data() + pivot.size(), reset,
                           last, &status);
            reset = false;
            writer.write(output.data(), static_cast<std::size_t>(dst - output.data()));
            if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
                return fail(text::format("CSV import failed: the file could not be read as {} ({})",
                                         display_name(encoding), u_errorName(status)));
            }
        } while (status == U_BUFFER_OVERFLOW_ERROR);
        if (last) {
            break;
        }
    }
    writer.finish();
    out.flush();
    // A stream's write error stays set, so one check after the flush covers every block.
    if (!out) {
        return fail(text::format("CSV import failed: could not write a working copy of the file at {}", to));
    }
    return {};
}

} // namespace import::text_copy
