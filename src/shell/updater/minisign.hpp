#pragma once
// Minisign signatures (Ed25519 over the BLAKE2b-512 hash of the file, plus a signed trusted
// comment), checked with libsodium.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "base/error.hpp"

namespace shell::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;
using Digest = std::array<std::uint8_t, 64>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the base64 text of a public key file (the form release settings use), the text of the
// file itself, or its bare key line.
Result<PublicKey> parse_public_key(std::string_view text);

// Accepts the text of a .minisig file, or that text in base64 (the form release manifests use).
Result<Signature> parse_signature(std::string_view text);

// Streams a file's bytes into the hash that a prehashed signature signs.
class Hasher {
  public:
    Hasher();
    void update(std::span<const std::uint8_t> bytes);
    Digest finish();

  private:
    crypto_generichash_state state_{};
};

// Checks the key id, the signature of the file's hash and the trusted comment's global signature.
// Only the prehashed form is accepted.
Result<void> verify(const PublicKey& key, const Signature& sig, const Digest& file_hash);

} // namespace shell::updater::minisign
