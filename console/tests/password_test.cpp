/*
 * Checks the password field of the configuration record. SetPasswordField stores a password hashed
 * with a fresh salt, or clears the field for empty text. KindOfPasswordField classifies a field by
 * its first byte, and a PasswordVerifier built from a field answers Matches for typed text.
 * SealPasswordField turns an older plain-text field into the hashed kind. The last test covers
 * which password texts are allowed and how they are upper-cased.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "wd/console/password.h"

namespace wd::console {
namespace {

using Field = uint8_t[kPasswordFieldSize];

TEST(PasswordField, HashedFieldMatchesOnlyItsPasswordAndHoldsNoText) {
    Field field;
    SetPasswordField(field, "SECRET1");
    EXPECT_EQ(KindOfPasswordField(field), PasswordFieldKind::Hashed);
    EXPECT_EQ(field[0], kPasswordTagHashed);
    // The whole field is searched as raw bytes, so a copy of the text anywhere in it, not only at
    // the start, would fail the test.
    const std::string bytes(reinterpret_cast<const char*>(field), sizeof field);
    EXPECT_EQ(bytes.find("SECRET"), std::string::npos);

    const PasswordVerifier verifier(field);
    EXPECT_FALSE(verifier.Empty());
    EXPECT_TRUE(verifier.Matches("SECRET1"));
    // Matching is exact in case and length: the lower-case, shorter, longer and empty texts all
    // fail against the stored one.
    for (const char* wrong : {"secret1", "SECRET", "SECRET12", ""})
        EXPECT_FALSE(verifier.Matches(wrong)) << wrong;
}

TEST(PasswordField, SaltDiffersBetweenTwoStoresOfOnePassword) {
    Field a, b;
    SetPasswordField(a, "ABC");
    SetPasswordField(b, "ABC");
    // Two stores of the same text differ byte for byte, so each call draws its own salt rather
    // than hashing the text alone.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

TEST(PasswordField, EmptyPasswordClearsTheFieldAndAcceptsEverything) {
    Field field;
    // The field is filled with a nonzero byte first, so the check below shows every byte is
    // cleared, not just the first.
    std::memset(field, 0x33, sizeof field);
    SetPasswordField(field, "");
    for (uint8_t b : field)
        EXPECT_EQ(b, 0);
    const PasswordVerifier verifier(field);
    EXPECT_TRUE(verifier.Empty());
    EXPECT_TRUE(verifier.Matches(""));
    EXPECT_TRUE(verifier.Matches("ANY"));
}

TEST(PasswordField, KindsByFirstByte) {
    struct Case {
        uint8_t first;
        PasswordFieldKind kind;
    } cases[] = {
        {0, PasswordFieldKind::None},        {1, PasswordFieldKind::Hashed},
        {'A', PasswordFieldKind::Plain},     {' ', PasswordFieldKind::Plain},
        {0xC4, PasswordFieldKind::Plain},    {2, PasswordFieldKind::Unusable},
        {0x1F, PasswordFieldKind::Unusable}, {0x7F, PasswordFieldKind::Unusable},
    };
    // By this table, 0 is no password, 1 is hashed, a printable or high byte starts plain text,
    // and the other control bytes, 0x7F among them, are unusable.
    for (const Case& c : cases) {
        Field field = {};
        field[0] = c.first;
        EXPECT_EQ(KindOfPasswordField(field), c.kind) << int(c.first);
    }
    Field damaged = {2, 'A'};
    // A field of an unusable kind matches nothing, not even the exact bytes it holds.
    EXPECT_FALSE(PasswordVerifier(damaged).Matches("\2A"));
}

// An older file holds the password as text: it still opens the console, and the next
// save stores it hashed.
TEST(PasswordField, PlainFieldIsAcceptedAndSealedAtTheNextSave) {
    Field field = {};
    std::memcpy(field, "OLDPASS", 7);
    field[10] = 0x77; // bytes behind the text's end play no part
    EXPECT_TRUE(PasswordVerifier(field).Matches("OLDPASS"));
    // Plain matching stops at the text's terminator, so a prefix and a longer text both fail.
    EXPECT_FALSE(PasswordVerifier(field).Matches("OLDPAS"));
    EXPECT_FALSE(PasswordVerifier(field).Matches("OLDPASSX"));

    // Sealing hashes the plain text it finds, so the old password still matches afterwards.
    SealPasswordField(field);
    EXPECT_EQ(KindOfPasswordField(field), PasswordFieldKind::Hashed);
    EXPECT_TRUE(PasswordVerifier(field).Matches("OLDPASS"));

    Field copy;
    std::memcpy(copy, field, sizeof field);
    SealPasswordField(field); // a hashed field stays as it is
    EXPECT_EQ(std::memcmp(copy, field, sizeof field), 0);
}

TEST(PasswordField, ThirteenCharacterPlainFieldWithoutTerminator) {
    Field field;
    // Only thirteen bytes are copied and no terminator is written after them; the match still
    // holds, and a fourteenth letter makes it fail.
    std::memcpy(field, "ABCDEFGHIJKLM", 13);
    EXPECT_TRUE(PasswordVerifier(field).Matches("ABCDEFGHIJKLM"));
    EXPECT_FALSE(PasswordVerifier(field).Matches("ABCDEFGHIJKLMN"));
}

TEST(PasswordText, PrintableAsciiOnlyAndLettersAToZUpperCased) {
    const struct {
        std::string text;
        bool allowed;
        std::string upper;
    } cases[] = {
        {"", true, ""},
        {"abc xyz", true, "ABC XYZ"},
        {" !~09az{}", true, " !~09AZ{}"},
        {"tab\t", false, "TAB\t"},
        {"del\x7f", false, "DEL\x7f"},
        {"\xe4rger", false, "\xe4RGER"}, // a letter of the code page stays as it is
        {std::string("nul\0", 4), false, std::string("NUL\0", 4)},
    };
    // Only space to tilde is allowed; upper-casing changes only a to z, so tab, DEL, NUL and a
    // byte above 0x7F are kept as they are.
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordTextAllowed(c.text), c.allowed) << c.text;
        EXPECT_EQ(PasswordUpper(c.text), c.upper) << c.text;
    }
}

} // namespace
} // namespace wd::console
