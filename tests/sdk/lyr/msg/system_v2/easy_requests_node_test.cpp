/*
 * Starts an Easy_requests_node on a Service_bus, sends it requests through a Bus_client and checks
 * the answers about services, the system GUID and key pairs. The fixture holds the bus, the client
 * and the parsed options, but no node until a test calls make_node, which must come before
 * request. The services test leaves the fixture's bus alone and builds a bus, client and node per
 * case. The key pair test writes the keys to files and lets the openssl program judge them.
 */
#include "keldo/lyr/msg/system_v2/easy_requests_node.h"

#include "support/command_output.h"
#include "support/service/bus_client.h"
#include "support/service/service_node_options.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
using keldo::lyr::msg::system_v2::pimpl::Easy_requests_node;
using keldo::test::Bus_client;

const char* const guid = "5b0a3c2e-8f1d-4e7a-9c3b-2d6e1f0a4b7c";

// The standard output of a shell command, with its errors.
std::string run(const std::string& command)
{
    std::string out;
    // A line break is put back after each line, so a command that prints nothing gives an empty
    // string, in which find yields npos.
    for (const auto& line : keldo::test::command_output_lines(command + " 2>&1"))
        out += line + "\n";
    return out;
}

class Easy_requests_test : public ::testing::Test
{
  protected:
    // Meant to be called once per test: the new node is built on bus_ before the old one is
    // dropped, and a node's name stays taken on its bus.
    void make_node(const std::vector<std::string>& arguments = {})
    {
        variables_ = keldo::test::parse_service_node_options(arguments);
        node_ = std::make_unique<Easy_requests_node>(bus_, variables_, guid);
    }
    // Ends the node while the client, the bus and the options still exist.
    void TearDown() override { node_.reset(); }

    v1::MessageBase request(v1::MessageType type)
    {
        auto answer = client_.request(type);
        // A non-fatal check, since ASSERT macros cannot be used in a function that returns a
        // value. The empty message returned instead lets the caller go on without reading an empty
        // optional.
        EXPECT_TRUE(answer) << "request of type " << type << " not answered";
        return answer.value_or(v1::MessageBase());
    }

    // Declared before node_, which is built from it. Members are destroyed in reverse order, so
    // the options outlast the node.
    boost::program_options::variables_map variables_;
    std::shared_ptr<keldo::lyr::msg::sys::Service_bus> bus_ =
        std::make_shared<keldo::lyr::msg::sys::Service_bus>();
    Bus_client client_{bus_};
    std::unique_ptr<Easy_requests_node> node_;
};

TEST_F(Easy_requests_test, services_follow_the_options_read_at_creation)
{
    struct Case
    {
        std::vector<std::string> arguments;
        // "url urn protocol" per record, nested records after ">".
        std::vector<std::string> records;
    };
    const std::vector<Case> cases = {
        {{}, {"ssh://*:22 keldo:service/ssh 10"}},
        {{"--v2-ssh-server", "off"}, {}},
        {{"--v2-ssh-server-endpoint", "tcp://*:22"}, {"  0"}},
        {{"--v2-ssh-server-endpoint", "ssh://box:2222"}, {"ssh://box:2222 keldo:service/ssh 10"}},
        {{"--v2-webbuilder", "on"},
         {"ssh://*:22 keldo:service/ssh 10",
          "http://*/webbuilder keldo:service/webbuilder 9 > "
          "http://*/webbuilder?action=edit&id={id}&type={type} keldo:service/webbuilder/edit 9"}},
        {{"--v2-ssh-server", "off", "--v2-webbuilder", "on", "--v2-webbuilder-endpoint", "ftp://*/x"},
         {"  0 >   0"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Node names stay taken on their bus, so each case has a bus of its own.
        auto bus = std::make_shared<keldo::lyr::msg::sys::Service_bus>();
        Bus_client client(bus);
        const auto variables = keldo::test::parse_service_node_options(c.arguments);
        const Easy_requests_node node(bus, variables, guid);
        const auto answer = client.request(v1::GET_SERVICES).value_or(v1::MessageBase());
        EXPECT_EQ(answer.response().type(), v1::GET_SERVICES);
        const auto& list =
            answer.response().GetExtension(v1::GetServicesResponseMessage::GetServicesResponse);
        std::vector<std::string> records;
        for (const auto& service : list.services())
        {
            // An unset protobuf field reads as its default, so unset and empty look the same in
            // this text.
            auto text = service.url() + " " + service.urn() + " " + std::to_string(service.protocol());
            for (const auto& nested : service.services())
                text += " > " + nested.url() + " " + nested.urn() + " " + std::to_string(nested.protocol());
            EXPECT_FALSE(service.has_name());
            records.push_back(text);
        }
        // Comparing whole vectors checks the number and order of the records too.
        EXPECT_EQ(records, c.records);
    }
}

TEST_F(Easy_requests_test, the_system_guid_is_the_one_given)
{
    make_node();
    // Asked twice, so that a GUID made anew for each request would fail.
    for (int i = 0; i < 2; ++i)
    {
        const auto answer = request(v1::GET_SYSTEM_GUID);
        EXPECT_EQ(answer.response().type(), v1::GET_SYSTEM_GUID);
        EXPECT_EQ(
            answer.response().GetExtension(v1::GetSystemGuidResponseMessage::GetSystemGuidResponse).guid(),
            guid);
    }
}

// The pair checked by the openssl program: exponent 65537, a consistent
// private key, and its public part equal to the public key sent.
TEST_F(Easy_requests_test, each_keypair_is_fresh_rsa_with_the_standard_exponent)
{
    make_node();
    keldo::test::Temporary_folder folder;
    std::vector<std::string> moduli;
    // Both rounds reuse the same two file names. Opening the streams truncates the files, so the
    // second pair replaces the first and just the moduli are carried over.
    for (int i = 0; i < 2; ++i)
    {
        const auto answer = request(v1::GENERATE_KEYPAIR);
        const auto& pair =
            answer.response().GetExtension(v1::GenerateKeypairResponseMessage::GenerateKeypairResponse);
        ASSERT_TRUE(pair.has_publickey() && pair.has_privatekey());
        // This text occurs in the PEM header of both the PKCS#1 and the PKCS#8 form. An encrypted
        // key would carry the word ENCRYPTED in either form, and openssl would need a passphrase
        // for it below.
        EXPECT_NE(pair.privatekey().find("PRIVATE KEY"), std::string::npos);
        EXPECT_EQ(pair.privatekey().find("ENCRYPTED"), std::string::npos);
        const auto public_file = (folder.path() / "public.pem").string();
        const auto private_file = (folder.path() / "private.pem").string();
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // openssl reads it.
        std::ofstream(public_file) << pair.publickey();
        std::ofstream(private_file) << pair.privatekey();

        // -RSAPublicKey_in takes the PKCS#1 form, not the general public key form that -pubin
        // reads, so this also fixes the format of the key sent.
        const auto public_text = run("openssl rsa -RSAPublicKey_in -in " + public_file + " -noout -text");
        EXPECT_NE(public_text.find("Exponent: 65537 (0x10001)"), std::string::npos) << public_text;
        EXPECT_NE(public_text.find("2048 bit"), std::string::npos) << public_text;
        EXPECT_NE(run("openssl rsa -in " + private_file + " -check -noout").find("RSA key ok"),
                  std::string::npos);
        const auto modulus = run("openssl rsa -RSAPublicKey_in -in " + public_file + " -noout -modulus");
        // The exponent was checked above, so an equal modulus completes the match between the two
        // halves.
        EXPECT_EQ(run("openssl rsa -in " + private_file + " -noout -modulus"), modulus);
        moduli.push_back(modulus);
    }
    // Both elements exist here, because a failed ASSERT in the loop leaves the test at once.
    EXPECT_NE(moduli[0], moduli[1]);
}

} // namespace
