/*
 * Produces and checks signature files that bind SHA-256 hashes of the table files and of modules
 * at given offsets to an Ed25519 key, using OpenSSL. ManifestBody writes a header line, then one
 * "role hex" line per present file in role order, then "module offset hex" lines. SignatureLine
 * appends the "ed25519 " line signed over exactly those body bytes. VerifySignatureFile splits off
 * that last line, parses the body strictly, and returns the manifest only when the signature
 * checks out. The remaining functions wrap key generation, PEM conversion and streaming hashing,
 * with deleters that free each OpenSSL object.
 */
#include "wd/tables/table_signature.h"

#include "wd/tables/table_format.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <charconv>

namespace wd::tables {
namespace {

// Must be the body's first line; VerifySignatureFile refuses anything else there.
constexpr std::string_view kHeaderLine = "WDSIG 1";
constexpr std::string_view kSignatureTag = "ed25519 ";

// Indexed by TableRole value; this order is also the order of the file lines written and demanded
// on verification.
constexpr std::array<std::string_view, kTableRoleCount> kRoleNames = {"table1", "table2", "table3",
                                                                      "names1", "names2", "macros"};

// These deleters let unique_ptr free OpenSSL objects on every early return.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1; // upper case is not the format
}

// Needs exactly 2N lower-case digits, e.g. 64 for a SHA-256 hash; on failure, out may already be
// partly filled.
template <size_t N> bool ParseHex(std::string_view text, std::array<uint8_t, N>& out) {
    if (text.size() != 2 * N)
        return false;
    for (size_t i = 0; i < N; ++i) {
        int hi = HexDigit(text[2 * i]);
        int lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// Plain decimal with at most 10 digits and no leading zero ("0" passes, "07" fails), so each
// offset has the single spelling std::to_string writes. from_chars rejects signs and values above
// 4294967295, and the end check rejects trailing characters.
bool ParseOffset(std::string_view text, uint32_t& out) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Null for unreadable PEM and for any key type other than Ed25519.
PkeyPtr PrivateFromPem(std::string_view pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return nullptr;
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

// Refuses a key whose raw public key is not exactly PublicKey's size.
std::optional<PublicKey> RawPublic(EVP_PKEY* key) {
    PublicKey out{};
    size_t size = out.size();
    if (EVP_PKEY_get_raw_public_key(key, out.data(), &size) != 1 || size != out.size())
        return std::nullopt;
    return out;
}

} // namespace

// role must be below kTableRoleCount; the array is indexed unchecked.
std::string_view TableRoleName(TableRole role) {
    return kRoleNames[static_cast<size_t>(role)];
}

const Sha256* TableManifest::FileHash(TableRole role) const {
    const auto& h = files[static_cast<size_t>(role)];
    return h ? &*h : nullptr;
}

// Binary search; modules must be sorted by strictly increasing offset, as VerifySignatureFile
// enforces.
const Sha256* TableManifest::ModuleHash(uint32_t offset) const {
    auto it = std::lower_bound(modules.begin(), modules.end(), offset,
                               [](const auto& entry, uint32_t o) { return entry.first < o; });
    return it != modules.end() && it->first == offset ? &it->second : nullptr;
}

// ok stays true only while every call since the last Reset has succeeded; once false, Update
// ignores input.
struct Sha256Stream::Impl {
    // Not MdCtxPtr: a member of this class may not have a type of this file alone.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    bool ok = false;
    // Run at construction and after each Final, so one stream can hash several messages in turn.
    void Reset() { ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1; }
};

Sha256Stream::Sha256Stream() : impl_(std::make_unique<Impl>()) {
    impl_->Reset();
}
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(const void* data, size_t size) {
    if (impl_->ok && size > 0)
        impl_->ok = EVP_DigestUpdate(impl_->ctx.get(), data, size) == 1;
}

Sha256 Sha256Stream::Final() {
    Sha256 out{};
    unsigned int size = 0;
    // A failed digest yields all zeros, which no published hash equals.
    if (!impl_->ok || EVP_DigestFinal_ex(impl_->ctx.get(), out.data(), &size) != 1 ||
        size != out.size())
        out.fill(0);
    // Leaves the stream ready for a new message.
    impl_->Reset();
    return out;
}

Sha256 Sha256Of(std::span<const uint8_t> bytes) {
    Sha256Stream s;
    s.Update(bytes.data(), bytes.size());
    return s.Final();
}

// Two lower-case digits per byte, high nibble first: 0xA5 gives "a5".
std::string ToHex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Absent roles produce no line. Module lines follow vector order, so the vector must be sorted by
// offset for the result to verify.
std::string ManifestBody(const TableManifest& manifest) {
    std::string out(kHeaderLine);
    out += '\n';
    for (size_t r = 0; r < kTableRoleCount; ++r) {
        if (manifest.files[r])
            out += std::string(kRoleNames[r]) + ' ' + ToHex(*manifest.files[r]) + '\n';
    }
    for (const auto& [offset, hash] : manifest.modules)
        out += "module " + std::to_string(offset) + ' ' + ToHex(hash) + '\n';
    return out;
}

// Returns nullopt on any malformed or out-of-order line or a bad signature; the size limit is
// checked before anything is parsed.
std::optional<TableManifest> VerifySignatureFile(std::string_view file, const PublicKey& key) {
    if (file.size() > kMaxSignatureFileSize || file.empty() || file.back() != '\n')
        return std::nullopt;
    // The signature line is the last line; everything before it is what was signed.
    size_t lastStart = file.rfind('\n', file.size() - 2);
    lastStart = lastStart == std::string_view::npos ? 0 : lastStart + 1;
    std::string_view body = file.substr(0, lastStart);
    std::string_view sigLine = file.substr(lastStart, file.size() - 1 - lastStart);
    if (!sigLine.starts_with(kSignatureTag))
        return std::nullopt;
    Ed25519Signature sig{};
    // Nothing may follow the hex digits on the signature line.
    if (!ParseHex(sigLine.substr(kSignatureTag.size()), sig))
        return std::nullopt;

    TableManifest manifest;
    bool first = true;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find('\n', pos);
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view line = body.substr(pos, end - pos);
        pos = end + 1;
        if (first) {
            if (line != kHeaderLine)
                return std::nullopt;
            first = false;
            continue;
        }
        size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return std::nullopt;
        std::string_view tag = line.substr(0, space);
        std::string_view rest = line.substr(space + 1);
        if (tag == "module") {
            size_t space2 = rest.find(' ');
            uint32_t offset = 0;
            Sha256 hash{};
            if (space2 == std::string_view::npos || !ParseOffset(rest.substr(0, space2), offset) ||
                !ParseHex(rest.substr(space2 + 1), hash))
                return std::nullopt;
            // Offsets must strictly increase, which refuses duplicates and keeps ModuleHash's
            // binary search valid.
            if (!manifest.modules.empty() && manifest.modules.back().first >= offset)
                return std::nullopt;
            manifest.modules.emplace_back(offset, hash);
            continue;
        }
        auto role = std::find(kRoleNames.begin(), kRoleNames.end(), tag);
        if (role == kRoleNames.end() || !manifest.modules.empty())
            return std::nullopt; // file lines come first, each role once, in role order
        size_t index = static_cast<size_t>(role - kRoleNames.begin());
        // Any filled slot at or after this role means a repeat or a line out of order; "table2"
        // after "names1" is refused.
        for (size_t later = index; later < kTableRoleCount; ++later) {
            if (manifest.files[later])
                return std::nullopt;
        }
        Sha256 hash{};
        if (!ParseHex(rest, hash))
            return std::nullopt;
        manifest.files[index] = hash;
    }
    // first still true means the body had no header line. The signature is checked only after the
    // whole body has parsed.
    if (first || !VerifyEd25519(Bytes(body), sig, key))
        return std::nullopt;
    return manifest;
}

// Returns the private key as unencrypted PEM along with the raw public key, or nullopt if any step
// fails.
std::optional<KeyPair> GenerateKeyPair() {
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        return std::nullopt;
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    char* data = nullptr;
    // data points into the BIO's buffer, so it is copied into the string before the BIO is freed.
    long size = BIO_get_mem_data(bio.get(), &data);
    auto pub = RawPublic(key.get());
    if (!pub || size <= 0)
        return std::nullopt;
    return KeyPair{std::string(data, static_cast<size_t>(size)), *pub};
}

std::optional<PublicKey> PublicKeyOfPrivate(std::string_view privatePem) {
    PkeyPtr key = PrivateFromPem(privatePem);
    return key ? RawPublic(key.get()) : std::nullopt;
}

// Returns an empty string on any failure.
std::string PublicKeyPem(const PublicKey& raw) {
    PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!key || !bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1)
        return {};
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::optional<PublicKey> ParsePublicKeyPem(std::string_view pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return std::nullopt;
    PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return std::nullopt;
    return RawPublic(key.get());
}

// Ed25519 signs the message in one pass, so no digest is named in the init call and the one-shot
// EVP_DigestSign is used.
std::optional<Ed25519Signature> SignEd25519(std::span<const uint8_t> message,
                                            std::string_view privatePem) {
    PkeyPtr key = PrivateFromPem(privatePem);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::nullopt;
    Ed25519Signature sig{};
    size_t size = sig.size();
    if (EVP_DigestSign(ctx.get(), sig.data(), &size, message.data(), message.size()) != 1 ||
        size != sig.size())
        return std::nullopt;
    return sig;
}

// Any failure, whether from setup or from a bad signature, gives false.
bool VerifyEd25519(std::span<const uint8_t> message, const Ed25519Signature& signature,
                   const PublicKey& publicKey) {
    PkeyPtr key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

// The line VerifySignatureFile expects last: the tag, lower-case hex and a newline.
std::optional<std::string> SignatureLine(std::string_view body, std::string_view privatePem) {
    auto sig = SignEd25519(Bytes(body), privatePem);
    if (!sig)
        return std::nullopt;
    return std::string(kSignatureTag) + ToHex(*sig) + '\n';
}

std::optional<std::string> SignManifest(const TableManifest& manifest,
                                        std::string_view privatePem) {
    std::string body = ManifestBody(manifest);
    auto line = SignatureLine(body, privatePem);
    if (!line)
        return std::nullopt;
    return body + *line;
}

} // namespace wd::tables
