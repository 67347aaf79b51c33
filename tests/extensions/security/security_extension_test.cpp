// The security extension in the real service: "keygen-curve" prints a pair
// and writes nothing, "install-curve" writes owner-only key files that
// python3-zmq accepts and refuses a second installation, and the service
// then serves CURVE clients that know the installed public key only.
#include "keldo/ext/zmq/curve_keys.h"

#include "support/command_output.h"
#include "support/file_text.h"
#include "support/peers/free_port.h"
#include "support/service/controlled_service.h"
#include "support/service/python_control_client.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <regex>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class Security_extension : public ::testing::Test
{
  protected:
    // Runs the service program to its end and returns its exit code with its output. It waits
    // without signalling, so it suits arguments that make the program stop by itself, as the two
    // key options do.
    std::pair<int, std::string> run(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> all{"--v2-discovery", "off", "--v2-ser-net-url",
                                     "tcp://127.0.0.1:" + std::to_string(free_loopback_port_pair())};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // APPDATA points into the test's temporary folder, which is where machines() looks. Runs
        // within one test share that folder, so a second run finds what the first one installed.
        Service_process program(built_program("keldo_system_service"), all, folder.path(),
                                {{"APPDATA", (folder.path() / "appdata").string()}});
        const int code = program.wait_for_exit();
        return {code, program.output()};
    }
    // Composes the path and creates nothing, so a test can take its existence as proof that the
    // program wrote there.
    fs::path machines() const
    {
        return folder.path() / "appdata" / "Keldo Works" / "keldo_system_service" / "user_data" / "machines";
    }
    // The key folder that the installation reported.
    static fs::path written_folder(const std::string& output)
    {
        // In this regex syntax a dot does not match a line break, so the captured path stays on
        // one line. Without a match the group list is empty and the result is an empty path, which
        // a caller has to check for.
        std::smatch match;
        EXPECT_TRUE(std::regex_search(output, match, std::regex("File written: (.*)/curve.pub\n"))) << output;
        return match.size() > 1 ? fs::path(match[1].str()) : fs::path();
    }
    // Returns the script's last output line. Standard error is merged in, so a script that raises
    // gives back the exception's line, and the failed comparison then shows the reason.
    std::string python(const std::string& script) const
    {
        write_text(folder.path() / "check.py", script);
        const auto lines = command_output_lines(std::string(KELDO_TEST_PYTHON) + " '" +
                                                (folder.path() / "check.py").string() + "' 2>&1");
        return lines.empty() ? std::string() : lines.back();
    }

    // GoogleTest makes a new fixture object for each test, so no keys carry over from one test to
    // the next.
    Temporary_folder folder;
};

TEST_F(Security_extension, keygen_prints_a_pair_and_writes_nothing)
{
    // The second case passes both options: generating wins, and the installation must not happen.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--keygen-curve"},
          std::vector<std::string>{"--keygen-curve", "--install-curve"}})
    {
        const auto [code, output] = run(arguments);
        EXPECT_EQ(code, 0) << output;
        std::smatch match;
        // A 32-byte CURVE key is 40 characters in Z85 text, hence the two groups of 40. This has
        // to be an ASSERT, since the checks below read both groups.
        ASSERT_TRUE(
            std::regex_search(output, match,
                              std::regex("\n\nSecurity extension:\nThe keys are printed on a single line "
                                         "below public: and private:\n\n Public:\n(.{40})\n Private:\n(.{40})"
                                         "\n\n")))
            << output;
        EXPECT_TRUE(ext::zmq::is_valid_curve_key(match[1].str()));
        // Deriving the public key from the printed private one shows that the two belong together
        // and stand under the right headings.
        EXPECT_EQ(ext::zmq::curve_public_key(match[2].str()), match[1].str());
        EXPECT_FALSE(contains(output, "File written")) << output;
        EXPECT_FALSE(fs::exists(machines()));
    }
}

TEST_F(Security_extension, install_writes_owner_only_keys_once_that_a_curve_peer_accepts)
{
    const auto [code, output] = run({"--install-curve"});
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(contains(output, "Machine folder: \"" + machines().string() + "\"\nHardware id: ")) << output;
    // Nothing has been installed in the fresh folder yet, so the count is 0. The second run below
    // expects 1.
    EXPECT_TRUE(contains(output, "Matching ids: 0\n")) << output;
    const fs::path keys = written_folder(output);
    ASSERT_FALSE(keys.empty());
    // The keys lie two levels below the machines folder. The level between them is the folder that
    // the refused second installation asks to have removed.
    EXPECT_EQ(keys.parent_path().parent_path(), machines());
    EXPECT_TRUE(contains(output, "File written: " + (keys / "curve.priv").string() + "\n")) << output;

    // The word struct is needed here, because the function stat hides the type of the same name.
    struct stat status
    {
    };
    ASSERT_EQ(::stat(keys.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions. The folder needs the execute
    // bit for its owner to reach the files inside, so it has 0700 where the files have 0600.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    for (const char* name : {"curve.pub", "curve.priv"})
    {
        ASSERT_EQ(::stat((keys / name).c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
        // Exactly 40 bytes means no line break or terminator after the key. The scripts below pass
        // the whole file content to zmq as the key, where a 41st byte would make it invalid.
        EXPECT_EQ(status.st_size, 40) << name;
    }
    // Kept to show after the second installation that neither file was changed.
    const std::string public_key = file_text(keys / "curve.pub");
    const std::string secret_key = file_text(keys / "curve.priv");

    // python3-zmq derives the public key from the secret one, and a CURVE
    // server on the secret key answers a client that knows the public one.
    const int port = free_loopback_port();
    EXPECT_EQ(python("import zmq\n"
                     "public = open('" +
                     (keys / "curve.pub").string() +
                     "', 'rb').read()\n"
                     "secret = open('" +
                     (keys / "curve.priv").string() +
                     "', 'rb').read()\n"
                     "print(zmq.curve_public(secret) == public)\n"),
              "True");
    // Server and client share one process. The client brings a key pair of its own, made on the
    // spot, so the server's public key is all it takes from the installation. With mismatched keys
    // ZeroMQ completes no handshake and delivers no message, so both polls are limited to 5 s and
    // the script prints 'timeout' where it would otherwise hang.
    EXPECT_EQ(python("import zmq\n"
                     "context = zmq.Context()\n"
                     "server = context.socket(zmq.REP)\n"
                     "server.curve_server = True\n"
                     "server.curve_secretkey = open('" +
                     (keys / "curve.priv").string() +
                     "', 'rb').read()\n"
                     "server.bind('tcp://127.0.0.1:" +
                     std::to_string(port) +
                     "')\n"
                     "client = context.socket(zmq.REQ)\n"
                     "client.curve_serverkey = open('" +
                     (keys / "curve.pub").string() +
                     "', 'rb').read()\n"
                     "client.curve_publickey, client.curve_secretkey = zmq.curve_keypair()\n"
                     "client.connect('tcp://127.0.0.1:" +
                     std::to_string(port) +
                     "')\n"
                     "client.send(b'ping')\n"
                     "if server.poll(5000): server.send(server.recv())\n"
                     "print(client.recv() if client.poll(5000) else 'timeout')\n"),
              "b'ping'");

    // A refused installation still exits with 0, so the refusal has to be read from the output and
    // from the unchanged files.
    const auto [again, second] = run({"--install-curve"});
    EXPECT_EQ(again, 0) << second;
    EXPECT_TRUE(
        contains(second, "Matching ids: 1\n  Error: one or more equal machine id's have been found, please "
                         "remove the following:\n\n" +
                             keys.parent_path().string() + "\n"))
        << second;
    EXPECT_FALSE(contains(second, "File written")) << second;
    EXPECT_EQ(file_text(keys / "curve.pub"), public_key);
    EXPECT_EQ(file_text(keys / "curve.priv"), secret_key);
}

TEST_F(Security_extension, the_service_serves_curve_clients_on_the_installed_key)
{
    const auto [code, output] = run({"--install-curve"});
    ASSERT_EQ(code, 0) << output;
    const std::string public_key = file_text(written_folder(output) / "curve.pub");

    // Uses the folder that run() has just installed into, so the service can find those keys.
    Controlled_service service_control(folder.path());
    auto service = service_control.start({"--v2-ser-net-curve", "on"});
    const Python_control_client client(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT, KELDO_TEST_PYTHON);
    ASSERT_TRUE(client.ready());
    const auto with_key = client.exchange(service_control.control(), {"ping:5"}, public_key);
    ASSERT_EQ(with_key.size(), 1u);
    EXPECT_TRUE(contains(with_key[0], "reply 5 ")) << with_key[0];
    // The same kind of request without a key. A CURVE server does not complete the handshake with
    // a plain client, so the client sees silence and no error reply.
    const auto plain = client.exchange(service_control.control(), {"ping:6"}, std::string(), 1500);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0], "timeout");

    // The Security runnable answers, and has no methods.
    const auto& classes = shared_python_schema_classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT);
    ASSERT_TRUE(classes.ready());
    // The first line hands the server key to the RPC client and the second is the call itself.
    // Each gets an answer, so the call's answer is at index 1.
    const auto answers = service_control.client(
        KELDO_TEST_PYTHON, KELDO_TEST_RPC_CLIENT, classes.path(),
        {R"({"server_key": ")" + public_key + R"("})",
         R"({"recipient": "keldo::xtn::security::Security_runnable", "method": "get_capabilities"})"});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(contains(answers[1], "Unhandled RPC method.")) << answers[1];

    // The service must end in an orderly way on SIGTERM: being killed by the signal would not give
    // exit code 0.
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test
