// The virus-table compiler of the publisher.
//
//   wdtables build SOURCE OUTDIR [--key PRIVATE.pem] [-I DIR]... [damage options]
//   wdtables dump DIR [--public PUBLIC.pem]
//   wdtables verify DIR --public PUBLIC.pem
//   wdtables keygen PRIVATE.pem PUBLIC.pem
//   wdtables public-key PRIVATE.pem PUBLIC.pem
//   wdtables embed-key PUBLIC.pem OUT.cpp [NAMESPACE NAME]
//
// embed-key writes the key as wd::engine::kPublisherKey unless another name is given.
//
// Damage options make broken sets for tests: --break KIND (see kBreaks), --format N,
// --marker AE|none, --info-record-size N, --table3-size-delta N, --module-check-delta N,
// --module-length-delta N.
#include "table_builder.h"
#include "table_reader.h"
#include "table_source.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace wd::tables;

namespace {

// One damage kind that --break can name: the signature-file damage and the index damage it asks of
// the builder, with one of the two left as None.
struct Break {
    const char* name;
    SignatureDamage signature;
    IndexDamage index;
};
// Build searches this list by name. Each entry sets exactly one of the two damages, so two --break
// options can combine a signature damage with an index damage, while a later kind of the same
// family replaces the earlier one.
const Break kBreaks[] = {
    {"missing-signature", SignatureDamage::Missing, IndexDamage::None},
    {"other-key", SignatureDamage::OtherKey, IndexDamage::None},
    {"flipped-signature", SignatureDamage::FlippedBit, IndexDamage::None},
    {"table1-hash", SignatureDamage::Table1Hash, IndexDamage::None},
    {"table3-hash", SignatureDamage::Table3Hash, IndexDamage::None},
    {"module-hash", SignatureDamage::ModuleHash, IndexDamage::None},
    {"duplicate-node", SignatureDamage::None, IndexDamage::DuplicateNode},
    {"node-zero", SignatureDamage::None, IndexDamage::NodeZero},
    {"node-too-high", SignatureDamage::None, IndexDamage::NodeTooHigh},
    {"link-not-multiple", SignatureDamage::None, IndexDamage::LinkNotMultiple},
    {"link-too-high", SignatureDamage::None, IndexDamage::LinkTooHigh},
    {"negative-link", SignatureDamage::None, IndexDamage::NegativeLink},
    {"cycle", SignatureDamage::None, IndexDamage::Cycle},
    {"root-zero", SignatureDamage::None, IndexDamage::RootZero},
    {"root-too-high", SignatureDamage::None, IndexDamage::RootTooHigh},
};

// Prints the command forms to standard error and returns exit status 2, which every caller passes
// on as the status of a malformed command line.
int Usage() {
    std::cerr << "usage:\n"
                 "  wdtables build SOURCE OUTDIR [--key PRIVATE.pem] [-I DIR]... [damage]\n"
                 "  wdtables dump DIR [--public PUBLIC.pem]\n"
                 "  wdtables verify DIR --public PUBLIC.pem\n"
                 "  wdtables keygen PRIVATE.pem PUBLIC.pem\n"
                 "  wdtables public-key PRIVATE.pem PUBLIC.pem\n"
                 "  wdtables embed-key PUBLIC.pem OUT.cpp [NAMESPACE NAME]\n";
    return 2;
}

// Reads the whole file in binary mode, so module and sample bytes come back byte for byte. Empty
// only when the file cannot be opened.
std::optional<std::string> ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mode is set by chmod after writing, so a file that already existed also gets it: 0644 by
// default, 0600 for the private key.
bool WriteText(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    {
        // The inner block closes the stream before chmod runs; a failed write shows in the stream
        // state checked just after it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return false;
    }
    return chmod(path.c_str(), mode) == 0;
}

// Accepts only a whole decimal int, because from_chars must use up every character: "12x", " 12"
// and "0x10" all fail, and so does a value out of int range.
bool ParseInt(const char* text, int& out) {
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && p == end;
}

// Empty when the file cannot be read or holds no public key that ParsePublicKeyPem accepts.
std::optional<PublicKey> LoadPublic(const fs::path& path) {
    auto pem = ReadText(path);
    return pem ? ParsePublicKeyPem(*pem) : std::nullopt;
}

// build SOURCE OUTDIR reads options in option-value pairs after the two paths. It parses the
// source, replaces parsed values with any command-line overrides, builds the set and writes it to
// OUTDIR. It returns 0 on success, 1 on a read, parse, build or write failure, and 2 on a usage
// error.
int Build(int argc, char** argv) {
    if (argc < 4)
        return Usage();
    fs::path sourcePath = argv[2];
    fs::path outDir = argv[3];
    // The source's own directory is searched first, so a module there wins over one of the same
    // name in any -I directory.
    std::vector<fs::path> includes = {sourcePath.parent_path()};
    BuildOptions options;
    std::optional<uint16_t> format;
    std::optional<bool> marker;
    std::optional<size_t> infoSize;
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        // Every option takes a value. A last option with no value is a usage error, and i moves
        // past the value before the option is matched.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        int n = 0;
        if (!value)
            return Usage();
        ++i;
        if (arg == "--key") {
            auto pem = ReadText(value);
            if (!pem) {
                std::cerr << "wdtables: cannot read " << value << "\n";
                return 1;
            }
            options.privateKeyPem = *pem;
        } else if (arg == "-I") {
            includes.emplace_back(value);
        } else if (arg == "--break") {
            bool known = false;
            for (const auto& b : kBreaks) {
                if (std::strcmp(b.name, value) == 0) {
                    if (b.signature != SignatureDamage::None)
                        options.signature = b.signature;
                    if (b.index != IndexDamage::None)
                        options.index = b.index;
                    known = true;
                }
            }
            if (!known) {
                std::cerr << "wdtables: unknown damage " << value << "\n";
                return 2;
            }
        } else if (arg == "--marker" &&
                   (std::strcmp(value, "AE") == 0 || std::strcmp(value, "none") == 0)) {
            marker = std::strcmp(value, "AE") == 0;
        } else if (ParseInt(value, n)) {
            if (arg == "--format" && n >= 0 && n <= 0xFFFF)
                format = static_cast<uint16_t>(n);
            else if (arg == "--info-record-size" && n >= 0 && n <= 100)
                infoSize = static_cast<size_t>(n);
            else if (arg == "--table3-size-delta")
                options.table3SizeDelta = n;
            else if (arg == "--module-check-delta")
                options.moduleCheckDelta = n;
            else if (arg == "--module-length-delta")
                options.moduleLengthDelta = n;
            else
                return Usage();
        } else {
            return Usage();
        }
    }
    auto text = ReadText(sourcePath);
    if (!text) {
        std::cerr << "wdtables: cannot read " << sourcePath << "\n";
        return 1;
    }
    // Each name is tried in every include directory in order, and the first readable file is
    // returned as raw bytes. The result is empty when no directory has it.
    auto loader = [&](const std::string& name) -> std::optional<std::vector<uint8_t>> {
        for (const auto& dir : includes) {
            auto bytes = ReadText(dir / name);
            if (bytes)
                return std::vector<uint8_t>(bytes->begin(), bytes->end());
        }
        return std::nullopt;
    };
    auto parsed = ParseTableSource(*text, loader);
    if (!parsed.source) {
        std::cerr << sourcePath.string() << ": " << parsed.error << "\n";
        return 1;
    }
    // These overrides are applied after parsing, so they take the place of whatever the source
    // said for format, marker and information record size.
    if (format)
        parsed.source->format = *format;
    if (marker)
        parsed.source->marker = *marker;
    if (infoSize)
        parsed.source->infoRecordSize = *infoSize;
    auto built = BuildTableSet(*parsed.source, options);
    // The error is copied so that WriteTableSet can put its own message into it when the build
    // succeeded but writing failed. When the build itself failed, the builder's error is printed.
    std::string error = built.error;
    if (!built.files || !WriteTableSet(*built.files, outDir, error)) {
        std::cerr << "wdtables: " << error << "\n";
        return 1;
    }
    return 0;
}

// Only --public pairs may follow the directory, and the last key given is the one used; verify
// requires a key. dump prints the report's dump and returns 0 whatever was found. verify prints
// each problem, or "ok" when there are none, and returns 1 if there is any problem.
int DumpOrVerify(int argc, char** argv, bool verify) {
    if (argc < 3)
        return Usage();
    std::optional<PublicKey> key;
    // Arguments are read in pairs, so a lone last argument is never examined.
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--public") != 0)
            return Usage();
        key = LoadPublic(argv[i + 1]);
        if (!key) {
            std::cerr << "wdtables: no Ed25519 public key in " << argv[i + 1] << "\n";
            return 1;
        }
    }
    if (verify && !key)
        return Usage();
    TableSetFiles files;
    std::string error;
    if (!LoadTableSet(argv[2], files, error)) {
        std::cerr << "wdtables: " << error << "\n";
        return 1;
    }
    // With a null key, ReadTableSet has no key to check the signature file against.
    ReadReport report = ReadTableSet(files, key ? &*key : nullptr);
    if (verify) {
        for (const auto& p : report.problems)
            std::cout << p << "\n";
        if (report.problems.empty())
            std::cout << "ok\n";
        return report.problems.empty() ? 0 : 1;
    }
    std::cout << report.dump;
    return 0;
}

// keygen writes the private PEM with mode 0600 and the public PEM with 0644. A failure in
// generating or in either write gives the same message and status 1.
int Keygen(int argc, char** argv) {
    if (argc != 4)
        return Usage();
    auto pair = GenerateKeyPair();
    if (!pair || !WriteText(argv[2], pair->privatePem, 0600) ||
        !WriteText(argv[3], PublicKeyPem(pair->publicKey))) {
        std::cerr << "wdtables: cannot make the key pair\n";
        return 1;
    }
    return 0;
}

// public-key writes the public half of a private key PEM. An unreadable file, a PEM with no usable
// key and a failed write all give the same message.
int PublicFromPrivate(int argc, char** argv) {
    if (argc != 4)
        return Usage();
    auto pem = ReadText(argv[2]);
    auto pub = pem ? PublicKeyOfPrivate(*pem) : std::nullopt;
    if (!pub || !WriteText(argv[3], PublicKeyPem(*pub))) {
        std::cerr << "wdtables: no Ed25519 private key in " << argv[2] << "\n";
        return 1;
    }
    return 0;
}

// Takes either both defaults (4 arguments) or both a namespace and a name (6 arguments), never
// just one of them.
int EmbedKey(int argc, char** argv) {
    if (argc != 4 && argc != 6)
        return Usage();
    auto key = LoadPublic(argv[2]);
    if (!key) {
        std::cerr << "wdtables: no Ed25519 public key in " << argv[2] << "\n";
        return 1;
    }
    const std::string space = argc == 6 ? argv[4] : "wd::engine";
    const std::string name = argc == 6 ? argv[5] : "kPublisherKey";
    // The array is declared extern before its definition, because a const at namespace scope
    // otherwise has internal linkage and other files could not link to it.
    std::string text = "// Made by the build from the publisher's public key; not edited by hand.\n"
                       "#include <array>\n#include <cstdint>\n\nnamespace " +
                       space + " {\nextern const std::array<uint8_t, 32> " + name +
                       ";\nconst std::array<uint8_t, 32> " + name + " = {";
    // Each byte is written as "0x%02x" and separated by ", ". The longest piece, ", 0xab", is 6
    // characters plus the terminator, which fits in buf; bytes 0x1f, 0x0a come out as "0x1f,
    // 0x0a".
    for (size_t i = 0; i < key->size(); ++i) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%s0x%02x", i ? ", " : "", (*key)[i]);
        text += buf;
    }
    text += "};\n}  // namespace " + space + "\n";
    // Left alone when unchanged, so the library is not rebuilt for nothing.
    auto old = ReadText(argv[3]);
    // A missing or unreadable output file never compares equal, so it is always written.
    if (old && *old == text)
        return 0;
    return WriteText(argv[3], text) ? 0 : 1;
}

} // namespace

// Dispatches on the first argument. A missing or unknown command prints usage and returns 2.
int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    if (command == "build")
        return Build(argc, argv);
    if (command == "dump")
        return DumpOrVerify(argc, argv, false);
    if (command == "verify")
        return DumpOrVerify(argc, argv, true);
    if (command == "keygen")
        return Keygen(argc, argv);
    if (command == "public-key")
        return PublicFromPrivate(argc, argv);
    if (command == "embed-key")
        return EmbedKey(argc, argv);
    return Usage();
}
