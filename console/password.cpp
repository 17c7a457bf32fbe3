/*
 * Stores and checks console passwords in a fixed-size byte field whose first byte decides how the
 * rest is read. A zero first byte means no password. The hashed tag means a random salt follows,
 * then a PBKDF2-HMAC-SHA256 digest. A printable first byte means zero-padded plain text, and any
 * other first byte marks the field unusable. SetPasswordField writes the hashed form,
 * SealPasswordField turns a plain field into a hashed one in place, and PasswordVerifier copies a
 * field once so Matches can check typed entries against it.
 */
#include "wd/console/password.h"

#include "wd/common/strings.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <string>

namespace wd::console {
namespace {

// Layout of a hashed field: tag byte at offset 0, salt from offset 1, digest right after the salt;
// the static_assert makes the three parts fill the field exactly.
constexpr std::size_t kSaltAt = 1;
constexpr std::size_t kHashAt = kSaltAt + kPasswordSaltSize;
static_assert(kHashAt + kPasswordHashSize == kPasswordFieldSize);

// Writes exactly kPasswordHashSize bytes to out and throws if OpenSSL reports failure, so callers
// never go on with a partial digest.
void Derive(std::string_view password, const uint8_t* salt, uint8_t* out) {
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                          kPasswordSaltSize, kPasswordIterations, EVP_sha256(), kPasswordHashSize,
                          out) != 1)
        throw std::runtime_error("PBKDF2 failed");
}

// The stored text ends at the first zero byte, or at the field's end when no byte is zero; the
// view points into field and is only valid while field is.
std::string_view PlainText(const uint8_t (&field)[kPasswordFieldSize]) {
    std::size_t n = 0;
    while (n < kPasswordFieldSize && field[n] != 0)
        ++n;
    return {reinterpret_cast<const char*>(field), n};
}

} // namespace

// Only printable ASCII 0x20 to 0x7E passes; an empty text passes too.
bool PasswordTextAllowed(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

std::string PasswordUpper(std::string_view text) {
    return common::UpCaseAscii(text);
}

PasswordFieldKind KindOfPasswordField(const uint8_t (&field)[kPasswordFieldSize]) {
    const uint8_t first = field[0];
    if (first == 0)
        return PasswordFieldKind::None;
    if (first == kPasswordTagHashed)
        return PasswordFieldKind::Hashed;
    // What a user could have typed into the old field; anything else is damage, and a
    // damaged field matches no entry.
    if (first >= 0x20 && first != 0x7F)
        return PasswordFieldKind::Plain;
    return PasswordFieldKind::Unusable;
}

// The whole field is zeroed first, so an empty password leaves a None field with no old salt or
// digest behind; each call draws a new salt, so the same password gives different fields.
void SetPasswordField(uint8_t (&field)[kPasswordFieldSize], std::string_view password) {
    std::memset(field, 0, kPasswordFieldSize);
    if (password.empty())
        return;
    uint8_t salt[kPasswordSaltSize];
    if (RAND_bytes(salt, sizeof salt) != 1)
        throw std::runtime_error("no random bytes for the password salt");
    field[0] = kPasswordTagHashed;
    std::memcpy(field + kSaltAt, salt, kPasswordSaltSize);
    Derive(password, salt, field + kHashAt);
}

void SealPasswordField(uint8_t (&field)[kPasswordFieldSize]) {
    if (KindOfPasswordField(field) != PasswordFieldKind::Plain)
        return;
    // The text is copied out before SetPasswordField zeroes the field, because PlainText's view
    // points into those same bytes.
    const std::string plain(PlainText(field));
    SetPasswordField(field, plain);
}

// The kind is decided once here, and the field is copied, so later changes to the caller's field
// do not affect this verifier.
PasswordVerifier::PasswordVerifier(const uint8_t (&field)[kPasswordFieldSize])
    : kind_(KindOfPasswordField(field)) {
    std::memcpy(field_, field, kPasswordFieldSize);
}

bool PasswordVerifier::Matches(std::string_view entry) const {
    switch (kind_) {
    case PasswordFieldKind::None:
        // No password set: every entry matches, the empty one included.
        return true;
    case PasswordFieldKind::Hashed: {
        uint8_t hash[kPasswordHashSize];
        // The entry is hashed again with the stored salt, and the digests are compared with
        // CRYPTO_memcmp.
        Derive(entry, field_ + kSaltAt, hash);
        return CRYPTO_memcmp(hash, field_ + kHashAt, kPasswordHashSize) == 0;
    }
    case PasswordFieldKind::Plain: {
        // Both sides zero-padded to the whole field, so the time does not depend on
        // where they differ; bytes behind the stored text's end play no part.
        if (entry.size() > kPasswordFieldSize)
            return false;
        uint8_t stored[kPasswordFieldSize] = {};
        uint8_t typed[kPasswordFieldSize] = {};
        const std::string_view text = PlainText(field_);
        std::memcpy(stored, text.data(), text.size());
        std::memcpy(typed, entry.data(), entry.size());
        return CRYPTO_memcmp(typed, stored, kPasswordFieldSize) == 0;
    }
    // An unusable field falls through to false for every entry.
    case PasswordFieldKind::Unusable:
        break;
    }
    return false;
}

} // namespace wd::console
