/*
 * Tests the signature file of a table set. A manifest lists SHA-256 hashes of the table files and
 * of modules by offset, and SignManifest appends a signature line to its text. VerifySignatureFile
 * returns the manifest only if the signature matches and every line follows the format. The tests
 * also cover the key PEM round trip and damaged signed sets, each of which ReadTableSet must
 * report as exactly one problem.
 */
#include "table_builder.h"
#include "table_reader.h"

#include "wd/tables/table_signature.h"

#include <gtest/gtest.h>

namespace wd::tables {
namespace {

class TableSignature : public ::testing::Test {
protected:
    // One key pair is generated for the whole suite and dereferenced without a check, so a failed
    // generation is not caught here.
    static void SetUpTestSuite() { key_ = *GenerateKeyPair(); }
    static KeyPair key_;

    // files[0] is the hash of no bytes, files[2] is a partial hash, and files[1] is left unset.
    // Modules sit at offsets 0 and 1234.
    static TableManifest Manifest() {
        TableManifest m;
        m.files[0] = Sha256Of(std::span<const uint8_t>());
        m.files[2] = Sha256{1, 2, 3};
        m.modules = {{0, Sha256{4}}, {1234, Sha256{5}}};
        return m;
    }
};
KeyPair TableSignature::key_;

TEST_F(TableSignature, SignedFileVerifies) {
    auto file = SignManifest(Manifest(), key_.privatePem);
    ASSERT_TRUE(file);
    auto m = VerifySignatureFile(*file, key_.publicKey);
    ASSERT_TRUE(m);
    // TableRole::Table1 reads files[0], whose expected hex here is the digest of empty input.
    // Table2 reads the unset files[1] and gives null.
    EXPECT_EQ(ToHex(*m->FileHash(TableRole::Table1)),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(m->FileHash(TableRole::Table2), nullptr);
    // Module lookup is by exact offset only, so 1233 finds nothing.
    ASSERT_NE(m->ModuleHash(1234), nullptr);
    EXPECT_EQ((*m->ModuleHash(1234))[0], 5);
    EXPECT_EQ(m->ModuleHash(1233), nullptr);
    // The signature line begins right where the manifest body ends, so a signed file is the body
    // followed by a single signature line.
    EXPECT_EQ(file->rfind("ed25519 ", std::string::npos), ManifestBody(Manifest()).size());
}

TEST_F(TableSignature, AnyChangeBreaksIt) {
    std::string good = *SignManifest(Manifest(), key_.privatePem);
    std::string body = ManifestBody(Manifest());
    auto other = *GenerateKeyPair();
    // Appends a valid signature over the given text. The cases built with it therefore fail on the
    // format rules, not on the signature.
    auto resign = [&](const std::string& text) {
        return text + *SignatureLine(text, key_.privatePem);
    };
    struct Case {
        const char* what;
        std::string file;
    };
    // The module cases show that offsets must strictly increase, since offset 5 twice is refused,
    // and that modules may not come before the file lines. Hex must be lower-case and 64 digits
    // long.
    const Case cases[] = {
        {"a flipped hash digit",
         [&] {
             std::string f = good;
             f[f.find("table1 ") + 7] ^= 1;
             return f;
         }()},
        {"another key", *SignManifest(Manifest(), other.privatePem)},
        {"no line end at the end", good.substr(0, good.size() - 1)},
        {"text after the signature", good + "module 9 " + std::string(64, '0') + "\n"},
        {"empty", ""},
        {"signature only", *SignatureLine("", key_.privatePem)},
        {"wrong header", resign("WDSIG 2\n" + body.substr(8))},
        {"upper-case hex", resign("WDSIG 1\ntable1 " + std::string(64, 'A') + "\n")},
        {"short hash", resign("WDSIG 1\ntable1 00\n")},
        {"unknown role", resign("WDSIG 1\ntable4 " + std::string(64, '0') + "\n")},
        {"role twice", resign("WDSIG 1\ntable1 " + std::string(64, '0') + "\ntable1 " +
                              std::string(64, '0') + "\n")},
        {"roles out of order", resign("WDSIG 1\ntable2 " + std::string(64, '0') + "\ntable1 " +
                                      std::string(64, '0') + "\n")},
        {"module before a file", resign("WDSIG 1\nmodule 0 " + std::string(64, '0') + "\ntable1 " +
                                        std::string(64, '0') + "\n")},
        {"modules out of order", resign("WDSIG 1\nmodule 5 " + std::string(64, '0') +
                                        "\nmodule 5 " + std::string(64, '0') + "\n")},
        {"offset with a leading zero", resign("WDSIG 1\nmodule 05 " + std::string(64, '0') + "\n")},
        {"offset too large", resign("WDSIG 1\nmodule 99999999999 " + std::string(64, '0') + "\n")},
        {"carriage returns", resign("WDSIG 1\r\n")},
        {"too large", std::string(kMaxSignatureFileSize + 1, '\n')},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(VerifySignatureFile(c.file, key_.publicKey)) << c.what;
    // A bare header with a valid signature verifies, so a manifest with no entries is accepted.
    EXPECT_TRUE(VerifySignatureFile(resign("WDSIG 1\n"), key_.publicKey));
}

TEST_F(TableSignature, KeyFiles) {
    // A public key written as PEM parses back to the same key. Deriving the public key from the
    // private PEM gives that key too.
    auto pub = ParsePublicKeyPem(PublicKeyPem(key_.publicKey));
    ASSERT_TRUE(pub);
    EXPECT_EQ(*pub, key_.publicKey);
    EXPECT_EQ(PublicKeyOfPrivate(key_.privatePem), key_.publicKey);
    EXPECT_FALSE(ParsePublicKeyPem("not a key"));
    // A public-key PEM is not accepted as a private key, and signing with text that is not a key
    // fails.
    EXPECT_FALSE(PublicKeyOfPrivate(PublicKeyPem(key_.publicKey)));
    EXPECT_FALSE(SignManifest(Manifest(), "not a key"));
}

// The smallest source that builds: one signature and a one-byte module. Each damage must give
// exactly one problem containing its phrase, and None must give none.
TEST_F(TableSignature, DamagedSetsAreReported) {
    TableSource src;
    src.scanModule.code = {0xC3};
    SignatureSource s;
    s.name = "A";
    s.pattern = {1, 2, 3};
    src.signatures.push_back(s);
    struct Case {
        SignatureDamage damage;
        const char* problem;
    };
    const Case cases[] = {
        {SignatureDamage::None, nullptr},
        {SignatureDamage::Missing, "no signature file"},
        {SignatureDamage::OtherKey, "does not verify"},
        {SignatureDamage::FlippedBit, "does not verify"},
        {SignatureDamage::Table1Hash, "table1 is not the file signed"},
        {SignatureDamage::Table3Hash, "table3 is not the file signed"},
        {SignatureDamage::ModuleHash, "the module at 0 is not the one signed"},
    };
    for (const auto& c : cases) {
        BuildOptions options;
        options.privateKeyPem = key_.privatePem;
        options.signature = c.damage;
        auto built = BuildTableSet(src, options);
        ASSERT_TRUE(built.files) << built.error;
        auto report = ReadTableSet(*built.files, &key_.publicKey);
        if (!c.problem) {
            EXPECT_TRUE(report.problems.empty()) << report.dump;
            continue;
        }
        ASSERT_EQ(report.problems.size(), 1u) << report.dump;
        EXPECT_NE(report.problems[0].find(c.problem), std::string::npos) << report.problems[0];
    }
}

} // namespace
} // namespace wd::tables
