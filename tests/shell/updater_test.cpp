// The updater against a loopback HTTPS server with its own certificate authority, and Minisign
// signatures made at test time by Debian's minisign with a throwaway key pair.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/updater/client.hpp"
#include "shell/updater/minisign.hpp"

namespace fs = std::filesystem;
using namespace shell::updater;

namespace {

// Reads the file in binary mode, so the text equals the bytes on disk. A file that cannot be
// opened yields an empty string, not an error.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream replaces any earlier content and closes at the end of the statement, so the
// bytes can be read by a command or the server as soon as this returns.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A fatal assertion needs a void function and leaves only this helper. The caller goes on after a
// failed command, with the failure already recorded against the test.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The -w0 option keeps the encoding on one line, which lets the result go into a JSON string as it
// is. The loop appends what each fread returned, so output longer than the 4096-byte buffer
// arrives whole.
std::string base64_of(const fs::path& p) {
    std::string out;
    FILE* f = popen(("base64 -w0 '" + p.string() + "'").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    pclose(f);
    return out;
}

// minisign::verify takes a digest and not the file, so the tests hash a text here and can alter it
// first to stand for a changed download.
minisign::Digest hash_of(const std::string& bytes) {
    minisign::Hasher h;
    h.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return h.finish();
}

// A throwaway directory with a key pair, made once for the whole suite.
class Keys : public ::testing::Test {
  protected:
    // Shared by the tests of a suite through static storage. UpdateServer puts its certificates
    // and served files in the same directory, so it is valid only between the suite's setup and
    // teardown.
    static inline fs::path dir;

    static void SetUpTestSuite() {
        // The process id keeps test binaries that run at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("tessra-updater-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // "release" plays the key the updater is configured with, "other" a valid key it must not
        // accept. The -W option leaves the secret key without a password, so signing does not stop
        // at a prompt.
        for (const char* name : {"release", "other"}) {
            run("minisign -G -W -p '" + (dir / (std::string(name) + ".pub")).string() + "' -s '" +
                (dir / (std::string(name) + ".key")).string() + "' >/dev/null");
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // Signs with the named secret key and returns the path minisign writes by default: package.bin
    // gives package.bin.minisig. Extra flags go before the key option; "-l" asks for the legacy
    // form. The trusted comment is the same for every file signed here.
    static fs::path sign(const fs::path& file, const std::string& key = "release",
                         const std::string& flags = "") {
        fs::path sig = file.string() + ".minisig";
        run("minisign -S " + flags + " -s '" + (dir / (key + ".key")).string() + "' -m '" + file.string() +
            "' -t 'quarn-desktop 1.2.0' >/dev/null");
        return sig;
    }
    // Encodes the whole .pub file, comment line included, which is the form the settings carry.
    static std::string public_key(const std::string& key = "release") {
        return base64_of(dir / (key + ".pub"));
    }
};

// Starts from one good triple of key, signature and digest, then spoils one part at a time. Each
// refusal therefore points to a single check inside verify, and most cases compare the exact
// message to show which check answered.
TEST_F(Keys, MinisignVerification) {
    fs::path file = dir / "package.bin";
    // The payload is 100,004 bytes, much larger than a single hash block.
    write_file(file, std::string(100000, 'x') + "tail");
    fs::path sig_path = sign(file);
    auto key = minisign::parse_public_key(public_key());
    ASSERT_TRUE(key) << key.error().message;
    auto sig = minisign::parse_signature(base64_of(sig_path));
    ASSERT_TRUE(sig) << sig.error().message;
    EXPECT_TRUE(minisign::verify(*key, *sig, hash_of(read_file(file))));

    // The plain file texts are accepted as well as their base64 forms.
    EXPECT_TRUE(minisign::parse_public_key(read_file(dir / "release.pub")));
    EXPECT_TRUE(minisign::parse_signature(read_file(sig_path)));

    // One appended byte gives a different digest while key and signature stay valid, so the
    // mismatch is put down to the file.
    auto tampered = minisign::verify(*key, *sig, hash_of(read_file(file) + "!"));
    ASSERT_FALSE(tampered);
    EXPECT_EQ(tampered.error().message, "The update's signature does not match the downloaded file");

    auto other = minisign::parse_public_key(public_key("other"));
    ASSERT_TRUE(other);
    // The digest is the right one here, so only the key can be the reason for the refusal.
    auto wrong_key = minisign::verify(*other, *sig, hash_of(read_file(file)));
    ASSERT_FALSE(wrong_key);
    EXPECT_EQ(wrong_key.error().message, "The update is signed with a different key");

    // Same key id, different key material: the signature itself must fail.
    minisign::PublicKey forged = *other;
    // Copying the id gets the forged key past the comparison that stopped the previous case, which
    // leaves the cryptographic check to reject it.
    forged.key_id = key->key_id;
    EXPECT_FALSE(minisign::verify(forged, *sig, hash_of(read_file(file))));

    auto comment = *sig;
    // The signature over the file still holds, since neither file nor key changed. Only the second
    // signature, which covers the trusted comment, can notice the edit.
    comment.trusted_comment = "quarn-desktop 9.9.9";
    auto bad_comment = minisign::verify(*key, comment, hash_of(read_file(file)));
    ASSERT_FALSE(bad_comment);
    EXPECT_EQ(bad_comment.error().message, "The update's trusted comment is not signed by the key");
}

// A legacy signature is well formed, so parsing accepts it and marks it as not prehashed; the
// refusal comes later, from verify. Malformed text, in contrast, must already fail in the parser.
TEST_F(Keys, LegacySignaturesAndMalformedInputAreRefused) {
    fs::path file = dir / "legacy.bin";
    write_file(file, "payload");
    // Here the signature is parsed from the plain file text, not from its base64 form.
    auto sig = minisign::parse_signature(read_file(sign(file, "release", "-l")));
    ASSERT_TRUE(sig);
    EXPECT_FALSE(sig->prehashed);
    auto key = minisign::parse_public_key(public_key());
    auto legacy = minisign::verify(*key, *sig, hash_of("payload"));
    ASSERT_FALSE(legacy);
    EXPECT_EQ(legacy.error().message, "The update's signature uses the legacy form, which is not accepted");

    for (const char* text :
         {"", "untrusted comment: x\nRWQ=\ntrusted comment: y\nAAAA\n", "not base64 at all!"}) {
        EXPECT_FALSE(minisign::parse_signature(text)) << text;
    }
    // The inputs are an empty text, a base64 value of four characters, too short for a key, and a
    // comment line with no key after it.
    for (const char* text : {"", "RWQ=", "untrusted comment: k\n"}) {
        EXPECT_FALSE(minisign::parse_public_key(text)) << text;
    }
}

TEST(UpdaterVersions, SemanticOrder) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"0.1.5", "0.1.5", 0},
        {"0.1.6", "0.1.5", 1},
        {"0.2.0", "0.1.9", 1},
        {"1.10.0", "1.9.9", 1},
        {"v1.2.0", "1.2.0", 0},
        {"1.2.0-rc.1", "1.2.0", -1},
        {"1.2.0-rc.2", "1.2.0-rc.10", -1},
        {"1.2.0-alpha", "1.2.0-1", 1},
        {"1.2.0+build.7", "1.2.0", 0},
    };
    for (const auto& [a, b, expected] : cases) {
        auto got = compare_versions(a, b);
        ASSERT_TRUE(got) << a << " " << b;
        // The result must be exactly -1, 0 or 1, not just any number with the right sign.
        EXPECT_EQ(*got, expected) << a << " vs " << b;
    }
    // Three numeric parts are required, and a trailing dash with nothing after it is refused as
    // well.
    for (const char* bad : {"1.2", "1.2.x", "", "1..2", "1.2.3-"}) {
        EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
    }
}

TEST(UpdaterManifest, Parsing) {
    // The version carries a leading v in the manifest and is expected without it below, so the
    // parser normalises it before callers see it.
    auto ok = parse_manifest(R"({"version":"v1.2.0","notes":"Fixes","pub_date":"2026-01-31T12:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://x.example/q.bin","signature":"c2ln"}}})");
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->version, "1.2.0");
    EXPECT_EQ(ok->notes, "Fixes");
    EXPECT_EQ(ok->url, "https://x.example/q.bin");

    // Each text fails at a different step, which also pins the order of the checks. The version
    // "1.2" is reported although that manifest lacks the platform too. An empty array counts as
    // invalid even though it is well-formed JSON, because the manifest must be an object.
    const std::pair<const char*, const char*> bad[] = {
        {"[]", "The release manifest is not valid JSON"},
        {R"({"platforms":{}})", "The release manifest has no version"},
        {R"({"version":"1.2","platforms":{}})", "Invalid version '1.2'"},
        {R"({"version":"1.2.0","platforms":{"darwin-x86_64":{}}})",
         "The release manifest has no package for linux-x86_64"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://x"}}})",
         "The release manifest's package needs a url and a signature"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"http://x.example/q","signature":"s"}}})",
         "Update downloads must use https: http://x.example/q"},
    };
    for (const auto& [text, message] : bad) {
        auto r = parse_manifest(text);
        // Stops before error() is called on a manifest that parsed after all.
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message, message);
    }
}

// A loopback HTTPS server whose certificate comes from an authority made for this suite.
class UpdateServer : public Keys {
  protected:
    static inline fs::path www;
    static inline fs::path ca;
    static inline int port = 0;
    // The process id and both descriptors start at -1, which tells the teardown what was never
    // started or opened if the setup ends early.
    static inline pid_t server = -1;
    static inline int server_stdin = -1;
    static inline int server_stdout = -1;

    static void SetUpTestSuite() {
        // This setup hides the one in Keys, so it has to call it by hand, and first: the directory
        // and the key pairs must exist before anything below uses them.
        Keys::SetUpTestSuite();
        www = dir / "www";
        fs::create_directories(www);
        std::string d = dir.string();
        ca = dir / "ca.pem";
        run("cd '" + d +
            "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
            "-subj '/CN=Tessra Test CA' 2>/dev/null && "
            "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=localhost' "
            "2>/dev/null && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
            "-days 2 -extfile san.ext 2>/dev/null");

        // The first pipe feeds the server's input and the second carries its output back.
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        server = fork();
        if (server == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // Without this the child would hold the writing end of its own input and would never
            // see it end, so the teardown would wait forever.
            close(in[1]);
            close(out[0]);
            execlp("python3", "python3", TESSRA_AREA_DIR "/https_server.py", www.c_str(),
                   (dir / "server.pem").c_str(), (dir / "server.key").c_str(), nullptr);
            // Reached only if python3 cannot be started. _exit skips the exit handlers and buffers
            // copied from the test process.
            _exit(127);
        }
        // The parent drops the ends that belong to the child. With out[1] closed, the read below
        // returns 0 if the child dies, instead of blocking.
        close(in[0]);
        close(out[1]);
        server_stdin = in[1];
        server_stdout = out[0];
        // The port comes as one line; keep the pipe open so the server never writes into a closed one.
        std::string line;
        char c = 0;
        // Blocks until the server has printed its line, so no test can connect before the port is
        // known. An early end of output leaves the line empty or partial.
        while (read(server_stdout, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ASSERT_FALSE(line.empty()) << "the test server did not start";
        port = std::atoi(line.c_str());
    }

    static void TearDownTestSuite() {
        // The input must close before the wait, because its end is what makes the server exit; in
        // the other order waitpid would block. The directory goes last, when the server no longer
        // reads from it.
        if (server_stdin >= 0) {
            close(server_stdin); // the server stops when its input ends
        }
        if (server > 0) {
            waitpid(server, nullptr, 0);
        }
        if (server_stdout >= 0) {
            close(server_stdout);
        }
        Keys::TearDownTestSuite();
    }

    // Valid only once the setup has filled in the port.
    static std::string url(const std::string& path) {
        return "https://127.0.0.1:" + std::to_string(port) + "/" + path;
    }

    // The installed version is fixed at 0.1.5, so tests choose offered versions around it. The
    // test authority is passed as the trusted certificate file.
    Settings settings(const std::string& manifest = "latest.json") const {
        return Settings{url(manifest), public_key(), "0.1.5", ca.string()};
    }

    // Publishes a package with its signature and a manifest that offers it.
    static Release publish(const std::string& version, const std::string& payload,
                           const std::string& key = "release") {
        // The payload must be on disk before it is signed. Each call overwrites the same package,
        // signature and manifest, so only the last published release is being served.
        write_file(www / "quarn-desktop.bin", payload);
        fs::path sig = sign(www / "quarn-desktop.bin", key);
        nlohmann_json_manifest(version, base64_of(sig));
        // Returned directly, so a test can call download() without going through check() first.
        return Release{version, std::nullopt, std::nullopt, url("quarn-desktop.bin"), base64_of(sig)};
    }

    // Joins the JSON by hand and without escaping, which works because versions, base64 text and
    // the URL contain no quotes or backslashes.
    static void nlohmann_json_manifest(const std::string& version, const std::string& signature) {
        write_file(www / "latest.json", R"({"version":")" + version + R"(","notes":"Faster grids",)" +
                                            R"("platforms":{"linux-x86_64":{"url":")" +
                                            url("quarn-desktop.bin") + R"(","signature":")" + signature +
                                            R"("}}})");
    }
};

TEST_F(UpdateServer, CheckOffersOnlyNewerReleases) {
    publish("0.1.6", "new build");
    auto newer = check(settings());
    ASSERT_TRUE(newer) << newer.error().message;
    // check() answers on two levels: the outer result tells whether the manifest could be fetched
    // and read, the inner optional whether it offers something newer.
    ASSERT_TRUE(newer->has_value());
    EXPECT_EQ((*newer)->version, "0.1.6");
    EXPECT_EQ((*newer)->notes, "Faster grids");

    // The same version, an older one, and a pre-release of the installed version, which ranks
    // below it. None is an error; the answer is simply empty.
    for (const char* version : {"0.1.5", "0.1.4", "0.1.5-rc.1"}) {
        publish(version, "old build");
        auto same = check(settings());
        ASSERT_TRUE(same) << same.error().message;
        EXPECT_FALSE(same->has_value()) << version;
    }
}

TEST_F(UpdateServer, RefusesPlainHttpAndUntrustedServers) {
    publish("0.1.6", "new build");
    Settings plain = settings();
    // Only the scheme differs from a working endpoint, and the message names the scheme, so the
    // refusal does not come from a failed connection.
    plain.endpoint = "http://127.0.0.1:" + std::to_string(port) + "/latest.json";
    auto http = check(plain);
    ASSERT_FALSE(http);
    EXPECT_EQ(http.error().message, "The update endpoint must use https: " + plain.endpoint);

    // Without the test authority the server's certificate is not trusted.
    Settings system_trust = settings();
    system_trust.ca_file.clear();
    auto untrusted = check(system_trust);
    ASSERT_FALSE(untrusted);
    // The rest of the message comes from the TLS layer and can vary, so only the prefix is
    // compared.
    EXPECT_TRUE(untrusted.error().message.starts_with("Could not fetch the release manifest: "))
        << untrusted.error().message;

    auto missing = check(settings("nothing-here.json"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("404"), std::string::npos) << missing.error().message;
}

TEST_F(UpdateServer, DownloadReportsProgressVerifiesAndInstalls) {
    std::string payload(300000, 'q');
    Release release = publish("0.1.6", payload);
    fs::path app = dir / "bin" / "quarn-desktop";
    fs::create_directories(app.parent_path());
    write_file(app, "old build");

    std::vector<DownloadEvent> events;
    auto package = download(settings(), release, app, [&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(package) << package.error().message;
    // The least possible sequence is Started, one Chunk and Finished.
    ASSERT_GE(events.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<Started>(events.front()));
    EXPECT_EQ(std::get<Started>(events.front()).content_length, payload.size());
    ASSERT_TRUE(std::holds_alternative<Finished>(events.back()));
    std::uint64_t received = 0;
    // Skips the first and last events. std::get throws if anything other than a Chunk lies between
    // them, and the lengths must add up to the 300,000 bytes of the payload.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        received += std::get<Chunk>(events[i]).length;
    }
    EXPECT_EQ(received, payload.size());
    EXPECT_EQ(read_file(app), "old build"); // nothing changes before the install

    ASSERT_TRUE(install(*package, app));
    EXPECT_EQ(read_file(app), payload);
    // The old file was written without an execute bit, so install has to set it. The package
    // itself must be gone afterwards.
    EXPECT_TRUE((fs::status(app).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE(fs::exists(*package));
}

TEST_F(UpdateServer, ABadSignatureLeavesNothingBehind) {
    fs::path app = dir / "bin2" / "quarn-desktop";
    fs::create_directories(app.parent_path());
    write_file(app, "old build");
    // The release is made by a function, not stored, because both cases publish to the same served
    // file. Building them up front would leave only the last one in place.
    struct Case {
        const char* name;
        std::function<Release()> make;
        const char* message;
    };
    const Case cases[] = {
        {"other key", [] { return publish("0.1.6", "evil", "other"); },
         "The update is signed with a different key"},
        {"swapped file",
         [] {
             Release r = publish("0.1.6", "good");
             // Replaces the served file after signing, so the signature is genuine but belongs to
             // the earlier content.
             write_file(www / "quarn-desktop.bin", "evil");
             return r;
         },
         "The update's signature does not match the downloaded file"},
    };
    for (const auto& c : cases) {
        Release r = c.make();
        auto package = download(settings(), r, app, [](const DownloadEvent&) {});
        ASSERT_FALSE(package) << c.name;
        EXPECT_EQ(package.error().message, c.message) << c.name;
        EXPECT_EQ(read_file(app), "old build");
        // The folder holds only the installed app before the download, so a count of one shows
        // that no partial or rejected file stayed next to it.
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(app.parent_path())) {
            ++files;
        }
        EXPECT_EQ(files, 1u) << c.name << ": the rejected download was left on disk";
    }
}

} // namespace
