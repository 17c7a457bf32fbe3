// Signs update programs and checks their signature trailer.
//
//   wdsign sign --build-time SECONDS [--key PRIVATE.pem] IN OUT
//   wdsign verify [--key PUBLIC.pem] FILE
//
// The build time is in seconds since 1970-01-01 UTC. Without --key, sign uses the build's
// update key pair and verify the key compiled into the programs. verify prints the key it
// checked against ("key XXXXXXXXXXXXXXXX: where it came from", the first 16 hex digits of
// the key's SHA-256), then "valid build-time=T length=N" and exits 0, or the reason and
// exits 1.
#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "wd/common/update_trailer.h"
#include "wd/platform/whole_file.h"
#include "wd/tables/table_signature.h"

namespace fs = std::filesystem;
using namespace wd::common;

namespace {

int Usage() {
    std::cerr << "usage:\n"
                 "  wdsign sign --build-time SECONDS [--key PRIVATE.pem] IN OUT\n"
                 "  wdsign verify [--key PUBLIC.pem] FILE\n";
    return 2;
}

// A key file: small, and a regular file.
std::optional<std::string> ReadText(const std::string& path) {
    return wd::platform::ReadWholeFile(fs::absolute(path).string(), 1 << 20);
}

struct Arguments {
    std::optional<int64_t> buildTime;
    std::string key;
    std::vector<std::string> files;
};

std::optional<Arguments> Parse(int argc, char** argv) {
    Arguments a;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--build-time" || arg == "--key") && i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--key") {
                a.key = value;
                continue;
            }
            int64_t t = 0;
            const char* end = value + std::strlen(value);
            auto [p, ec] = std::from_chars(value, end, t);
            if (ec != std::errc() || p != end || p == value)
                return std::nullopt;
            a.buildTime = t;
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        } else {
            a.files.push_back(arg);
        }
    }
    return a;
}

// Host paths go to the platform layer absolute: it reads a relative path as Windows form.
std::string Absolute(const std::string& path) {
    return fs::absolute(path).string();
}

int Sign(const Arguments& a) {
    if (!a.buildTime || a.files.size() != 2)
        return Usage();
    const std::string keyFile = a.key.empty() ? WD_UPDATES_SIGNING_KEY : a.key;
    if (keyFile.empty()) {
        std::cerr << "wdsign: this build has no private update key; give --key\n";
        return 1;
    }
    auto pem = ReadText(keyFile);
    TrailerStatus why = TrailerStatus::Unreadable;
    auto program = ReadUpdateFile(Absolute(a.files[0]), &why);
    if (!program) {
        std::cerr << "wdsign: " << a.files[0] << ": " << TrailerStatusText(why) << "\n";
        return 1;
    }
    auto signedFile = pem ? SignUpdateProgram(*program, *a.buildTime, *pem) : std::nullopt;
    if (!signedFile) {
        std::cerr << "wdsign: cannot sign " << a.files[0] << " with " << keyFile << "\n";
        return 1;
    }
    {
        std::ofstream out(a.files[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(signedFile->data()),
                  static_cast<std::streamsize>(signedFile->size()));
        if (!out) {
            std::cerr << "wdsign: cannot write " << a.files[1] << "\n";
            return 1;
        }
    }
    // The signed program runs as the unsigned one did.
    struct stat st {};
    if (stat(a.files[0].c_str(), &st) == 0)
        chmod(a.files[1].c_str(), st.st_mode & 07777);
    return 0;
}

int Verify(const Arguments& a) {
    if (a.buildTime || a.files.size() != 1)
        return Usage();
    UpdateKey key = kUpdatePublisherKey;
    std::string origin = "compiled into the programs: " WD_UPDATES_KEY_ORIGIN;
    if (!a.key.empty()) {
        auto pem = ReadText(a.key);
        auto parsed = pem ? wd::tables::ParsePublicKeyPem(*pem) : std::nullopt;
        if (!parsed) {
            std::cerr << "wdsign: no Ed25519 public key in " << a.key << "\n";
            return 1;
        }
        key = *parsed;
        origin = "--key " + a.key;
    }
    // A build without a key of its own checks against a throw-away pair: never silently.
    std::cout << "key " << wd::tables::ToHex(wd::tables::Sha256Of(key)).substr(0, 16) << ": "
              << origin << "\n";
    TrailerStatus why = TrailerStatus::Unreadable;
    auto file = ReadUpdateFile(Absolute(a.files[0]), &why);
    const TrailerCheck check = file ? VerifyUpdateProgram(*file, key) : TrailerCheck{why, {}};
    if (!check.Ok()) {
        std::cout << TrailerStatusText(check.status) << "\n";
        return 1;
    }
    std::cout << "valid build-time=" << check.trailer.buildTime
              << " length=" << check.trailer.length << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    auto args = Parse(argc, argv);
    if (!args)
        return Usage();
    const std::string command = argv[1];
    if (command == "sign")
        return Sign(*args);
    if (command == "verify")
        return Verify(*args);
    return Usage();
}
