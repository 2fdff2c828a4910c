/*
 * Turns Minisign key and signature text into fixed-size byte arrays and checks a file's hash
 * against them with libsodium. Both parsers unwrap an optional outer layer of base64, split the
 * text into lines and check lengths before copying. A caller feeds the downloaded bytes to a
 * Hasher, takes the digest once at the end and passes it to verify with the parsed key and
 * signature. Failures come back as a Result with a message.
 */
#include "shell/updater/minisign.hpp"

#include <sodium.h>
#include <vector>

namespace shell::updater::minisign {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and "b": a
// final newline adds no empty line, while a blank line in the middle stays as an empty one, so
// line positions hold.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool decode(std::string_view b64, std::vector<std::uint8_t>& out) {
    // The decoded bytes are fewer than the characters, so the input's length is room enough; the
    // buffer shrinks to the real length on success.
    out.assign(b64.size(), 0);
    size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and still reports
    // success. Comparing that pointer with the end of the text is what refuses trailing garbage.
    if (sodium_base642bin(out.data(), out.size(), b64.data(), b64.size(), "\r\n", &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != b64.data() + b64.size()) {
        return false;
    }
    out.resize(len);
    return true;
}

// Base64 text that decodes to a minisign file is unwrapped; anything else is taken as it is.
std::string unwrap(std::string_view text) {
    // Line ends are skipped by the decoder but a space is not, so a trailing one would make good
    // base64 fail.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    if (text.starts_with(untrusted_prefix)) {
        return std::string(text);
    }
    std::vector<std::uint8_t> bytes;
    if (decode(text, bytes)) {
        std::string decoded(bytes.begin(), bytes.end());
        // A bare key line is valid base64 too, so decoding alone proves nothing; the decoded text
        // must also begin like a Minisign file.
        if (decoded.starts_with(untrusted_prefix)) {
            return decoded;
        }
    }
    return std::string(text);
}

bool init_sodium() {
    // sodium_init answers 1 when the library is already initialised, so only a negative value is a
    // failure. The static runs it once, even with several threads.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
    std::string file = unwrap(text);
    auto lines = lines_of(file);
    std::string_view key_line = lines.empty() ? std::string_view() : lines.front();
    if (key_line.starts_with(untrusted_prefix)) {
        key_line = lines.size() > 1 ? lines[1] : std::string_view();
    }
    std::vector<std::uint8_t> raw;
    // 42 bytes are a 2-byte algorithm mark, an 8-byte key id and a 32-byte key. The length is
    // tested before the mark is read, so short input is never indexed.
    if (!decode(key_line, raw) || raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
        return fail("The updater's public key is not a valid Minisign key");
    }
    PublicKey key;
    std::copy(raw.begin() + 2, raw.begin() + 10, key.key_id.begin());
    std::copy(raw.begin() + 10, raw.end(), key.key.begin());
    return key;
}

Result<Signature> parse_signature(std::string_view text) {
    std::string file = unwrap(text);
    auto lines = lines_of(file);
    const auto bad = [] { return fail("The update's signature is malformed"); };
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return bad();
    }
    std::vector<std::uint8_t> raw;
    // 74 bytes are the 2-byte mark, the 8-byte key id and the 64-byte signature.
    if (!decode(lines[1], raw) || raw.size() != 74 || raw[0] != 'E') {
        return bad();
    }
    Signature sig;
    // "ED" marks a signature of the file's hash, "Ed" one of the file itself. Both parse; verify
    // refuses the second with its own message.
    if (raw[1] == 'D') {
        sig.prehashed = true;
    } else if (raw[1] != 'd') {
        return bad();
    }
    std::copy(raw.begin() + 2, raw.begin() + 10, sig.key_id.begin());
    std::copy(raw.begin() + 10, raw.end(), sig.signature.begin());
    // The prefix is cut off because the global signature covers just the text after it.
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::vector<std::uint8_t> global;
    if (!decode(lines[3], global) || global.size() != 64) {
        return bad();
    }
    std::copy(global.begin(), global.end(), sig.global_signature.begin());
    return sig;
}

Hasher::Hasher() {
    init_sodium();
    // BLAKE2b mixes the output length into its starting state, so the 64 bytes asked for here must
    // match the size of Digest in finish.
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Hasher::update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_update(&state_, bytes.data(), bytes.size());
}

Digest Hasher::finish() {
    Digest out{};
    crypto_generichash_final(&state_, out.data(), out.size());
    return out;
}

Result<void> verify(const PublicKey& key, const Signature& sig, const Digest& file_hash) {
    if (!init_sodium()) {
        return fail("The signature library could not start");
    }
    if (!sig.prehashed) {
        return fail("The update's signature uses the legacy form, which is not accepted");
    }
    // The id is only a label that picks the key and gives a clearer message; the proof is the
    // signature check that follows.
    if (sig.key_id != key.key_id) {
        return fail("The update is signed with a different key");
    }
    if (crypto_sign_verify_detached(sig.signature.data(), file_hash.data(), file_hash.size(),
                                    key.key.data()) != 0) {
        return fail("The update's signature does not match the downloaded file");
    }
    // The signed message is the 64 signature bytes followed by the comment. This ties the comment
    // to this signature, so one taken from another release fails.
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return fail("The update's trusted comment is not signed by the key");
    }
    return {};
}

} // namespace shell::updater::minisign
