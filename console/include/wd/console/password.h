#pragma once
// The start-up password as the configuration record holds it. The field never holds
// the password itself: a tag byte 1, a 4-byte random salt and the first 8 bytes of
// PBKDF2-HMAC-SHA256 of the (upper-cased) password. A first byte 0 means no password.
// An older file may still hold the password as plain text; it is accepted and replaced
// by the hashed form at the next save (SealPasswordField).
#include <cstdint>
#include <string>
#include <string_view>

#include "wd/console/config_record.h"

namespace wd::console {

inline constexpr uint8_t kPasswordTagHashed = 1;
inline constexpr std::size_t kPasswordSaltSize = 4;
inline constexpr std::size_t kPasswordHashSize = 8;
// Slow on purpose: the file is readable by anyone who can read the user's files.
inline constexpr int kPasswordIterations = 200000;

// Passwords are printable ASCII (space to tilde), at most this long in the windows that
// take them. The prompt and the options window upper-case them the same way, a to z only,
// so every password the options window stores can be typed into the prompt.
inline constexpr int kPasswordMaxLength = 8;
bool PasswordTextAllowed(std::string_view text);
std::string PasswordUpper(std::string_view text);

enum class PasswordFieldKind { None, Hashed, Plain, Unusable };

PasswordFieldKind KindOfPasswordField(const uint8_t (&field)[kPasswordFieldSize]);

// Stores Password in the field: hashed with a fresh salt, or all zero when empty. The
// caller upper-cases it first.
void SetPasswordField(uint8_t (&field)[kPasswordFieldSize], std::string_view password);
// Replaces a plain-text password by its hashed form; other fields stay as they are.
void SealPasswordField(uint8_t (&field)[kPasswordFieldSize]);

// Checks typed entries against a stored field without keeping the password anywhere.
class PasswordVerifier {
public:
    explicit PasswordVerifier(const uint8_t (&field)[kPasswordFieldSize]);
    // No password stored: every entry matches.
    bool Empty() const { return kind_ == PasswordFieldKind::None; }
    // The entry as typed (case counts); compared in constant time.
    bool Matches(std::string_view entry) const;

private:
    PasswordFieldKind kind_;
    uint8_t field_[kPasswordFieldSize];
};

} // namespace wd::console
