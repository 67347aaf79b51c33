#include "keldo/util/rsa_key_pair.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace keldo::util
{
namespace
{

// Standard output and the exit status of a shell command.
std::pair<std::string, int> run(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return {"", -1};
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    return {output, ::pclose(pipe)};
}

std::string write(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Rsa_key_pair_test, OpenSslAcceptsThePairAsPkcs1KeysWithTheStandardExponent)
{
    test::Temporary_folder folder;
    const auto [public_key, private_key] = generate_rsa_key_pair();

    EXPECT_EQ(public_key->kind, Rsa_key::public_key);
    EXPECT_EQ(private_key->kind, Rsa_key::private_key);
    EXPECT_EQ(public_key->size_in_bits, 2048);
    EXPECT_EQ(private_key->size_in_bits, 2048);
    EXPECT_EQ(public_key->pem.rfind("-----BEGIN RSA PUBLIC KEY-----\n", 0), 0u);
    EXPECT_TRUE(ends_with(public_key->pem, "-----END RSA PUBLIC KEY-----\n"));
    EXPECT_EQ(private_key->pem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    EXPECT_TRUE(ends_with(private_key->pem, "-----END RSA PRIVATE KEY-----\n"));

    const auto private_file = write(folder.path() / "private.pem", private_key->pem);
    const auto public_file = write(folder.path() / "public.pem", public_key->pem);

    // A pass phrase would be asked for on a terminal; none must be needed.
    const auto [check, check_status] = run("openssl rsa -check -noout -passin pass: -in " + private_file);
    EXPECT_EQ(check_status, 0) << check;
    EXPECT_NE(check.find("RSA key ok"), std::string::npos) << check;

    const auto [text, text_status] = run("openssl rsa -RSAPublicKey_in -text -noout -in " + public_file);
    EXPECT_EQ(text_status, 0) << text;
    EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos) << text;
    EXPECT_NE(text.find("Exponent: 65537 (0x10001)"), std::string::npos) << text;

    const auto [public_modulus, s1] = run("openssl rsa -RSAPublicKey_in -modulus -noout -in " + public_file);
    const auto [private_modulus, s2] = run("openssl rsa -modulus -noout -in " + private_file);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(public_modulus, private_modulus);
}

TEST(Rsa_key_pair_test, EveryCallMakesANewPair)
{
    const auto first = generate_rsa_key_pair();
    const auto second = generate_rsa_key_pair();
    EXPECT_NE(first.first->pem, second.first->pem);
    EXPECT_NE(first.second->pem, second.second->pem);
}

TEST(Rsa_key_pair_test, WritingWithoutAKeyFails)
{
    std::string text = "kept";
    EXPECT_FALSE(rsa_key_to_pem(nullptr, Rsa_key::public_key, text));
    EXPECT_EQ(text, "kept");
}

} // namespace
} // namespace keldo::util
