#pragma once
// Delimited text files that the engine's reader cannot take as they are. Its reader knows UTF-8
// only, and gives up on a file whose lines end now with CR LF and now with LF; such a file is
// copied, streaming, as UTF-8 with every line ending in LF, and the copy is read instead.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace import::text_copy {

// The encodings a file may be read in, as the interface names them; the first is the engine's own.
inline constexpr std::array<std::string_view, 4> kEncodings = {"utf-8", "utf-16", "windows-1252",
                                                               "iso-8859-1"};
bool is_known_encoding(std::string_view encoding);
// "UTF-8", "UTF-16", "Windows-1252", "ISO-8859-1".
std::string_view display_name(std::string_view encoding);

// The encoding a byte-order mark at the start of the file names: "utf-8", "utf-16" or empty.
std::string bom_encoding(const std::string& path);
// Whether the first `bytes` of the file are UTF-8; a character cut off by the limit counts as whole.
bool head_is_utf8(const std::string& path, std::size_t bytes = std::size_t{1} << 20);
// Whether the first `bytes` of the file end some lines with CR LF and others with a bare LF.
bool head_mixes_line_ends(const std::string& path, std::size_t bytes = std::size_t{1} << 20);
// The whole file scanned for the first line end of the other kind: its 1-based line, or 0 when
// every line ends alike.
std::uint64_t first_line_end_change(const std::string& path);
// Of the encodings above other than UTF-8, the one the file most likely is in (ICU's charset
// detection over its first bytes); Windows-1252 when nothing better is found.
std::string likely_encoding(const std::string& path);

// Copies `from` into `to` as UTF-8, read in `encoding`, with a CR LF line end made a LF. Memory stays
// the size of one block however large the file. A set `cancel` stops it ("Import cancelled").
Result<> copy_as_utf8(const std::string& from, const std::string& to, std::string_view encoding,
                      const std::atomic<bool>& cancel);

} // namespace import::text_copy
