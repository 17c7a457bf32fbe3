#pragma once
// The signature file of a virus-table set: SHA-256 of every table file and of every code
// module of table file 2, signed with Ed25519 by the tables' publisher. The library holds
// the publisher's public key and refuses a set whose signature file does not verify.
//
// The file is text, one entry a line, LF endings, nothing else allowed:
//   WDSIG 1
//   table1 <sha256>            table files by role: table1..3, names1, names2, macros
//   module <offset> <sha256>   stored bytes of the module at that offset of table file 2
//   ed25519 <signature>        over every byte before this line; always the last line
// Hashes and the signature are lower-case hex.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wd::tables {

// Lies beside table file 1.
inline constexpr char kSignatureFileName[] = "WDDRV.SIG";
// A set cannot name more modules than records plus the scan module; this bounds the file.
inline constexpr size_t kMaxSignatureFileSize = 8u << 20;

using Sha256 = std::array<uint8_t, 32>;
using PublicKey = std::array<uint8_t, 32>;

enum class TableRole { Table1, Table2, Table3, Names1, Names2, Macros };
inline constexpr size_t kTableRoleCount = 6;
std::string_view TableRoleName(TableRole role);

struct TableManifest {
    std::array<std::optional<Sha256>, kTableRoleCount> files;
    std::vector<std::pair<uint32_t, Sha256>> modules; // ascending offsets

    const Sha256* FileHash(TableRole role) const;
    const Sha256* ModuleHash(uint32_t offset) const;
};

class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void Update(const void* data, size_t size);
    Sha256 Final(); // the stream starts afresh afterwards

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

Sha256 Sha256Of(std::span<const uint8_t> bytes);
std::string ToHex(std::span<const uint8_t> bytes);

// Everything before the signature line.
std::string ManifestBody(const TableManifest& manifest);

// Parses a signature file and checks its signature with the key. Empty when the text
// breaks the format in any way or the signature does not verify.
std::optional<TableManifest> VerifySignatureFile(std::string_view file, const PublicKey& key);

// Ed25519 keys of the publisher. The private key stays in PEM (PKCS#8) form.
struct KeyPair {
    std::string privatePem;
    PublicKey publicKey{};
};
std::optional<KeyPair> GenerateKeyPair();
std::optional<PublicKey> PublicKeyOfPrivate(std::string_view privatePem);
std::string PublicKeyPem(const PublicKey& key);
std::optional<PublicKey> ParsePublicKeyPem(std::string_view pem);
// Signs the body; empty when the key is unusable.
std::optional<std::string> SignManifest(const TableManifest& manifest, std::string_view privatePem);
// A signature line over a body, for callers that build odd files on purpose.
std::optional<std::string> SignatureLine(std::string_view body, std::string_view privatePem);

// Ed25519 over any bytes, for the suite's other signed files (update programs).
inline constexpr size_t kEd25519SignatureSize = 64;
using Ed25519Signature = std::array<uint8_t, kEd25519SignatureSize>;
std::optional<Ed25519Signature> SignEd25519(std::span<const uint8_t> message,
                                            std::string_view privatePem);
bool VerifyEd25519(std::span<const uint8_t> message, const Ed25519Signature& signature,
                   const PublicKey& key);

} // namespace wd::tables
