/*
 * Exercises Http_connection from outside: the bytes of a request, the answers it returns, and the
 * step an error names. The request tests serialise without connecting and the trust tests stop at
 * construction; others talk to python3, the openssl program or a silent listener on loopback. An
 * exchange runs connect, make_request, send, shutdown, which get() bundles; where one step is to
 * fail, a test spells the steps out and hands that one to step_error. A server process must be
 * given to wait_for_listener before the first connect, which would otherwise be refused. The
 * default trust settings are shared by the whole process, so a test that changes them puts them
 * back.
 */
#include "keldo/http/client/http_connection.h"

#include "support/peers/free_port.h"
#include "support/peers/silent_server.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace bhttp = boost::beast::http;
using keldo::http::client::Connection_settings;
using keldo::http::client::Http_connection;
using keldo::test::Service_process;
using keldo::test::Silent_server;
using keldo::test::Temporary_folder;

// Gives an empty string when the file cannot be opened. The TLS tests use it to pass a certificate
// as PEM text instead of as a path.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so a process started next finds the
// whole text on disk. An existing file is replaced.
void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The command goes through the shell, so callers put paths in single quotes. The redirection is
// appended at the end and covers only the last command of a list, so pass one command at a time.
void run(const std::string& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

// True once something accepts TCP connections on the loopback port.
bool accepts_connections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // On loopback the answer is immediate: success with a listener, refusal without. The probe is
    // a real connection that closes without sending a byte, so a server under test must survive
    // such a client before its real one.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// ASSERT_TRUE returns from this function only; after a failure the calling test or SetUp goes on
// and fails at its own connect.
void wait_for_listener(int port)
{
    ASSERT_TRUE(
        keldo::test::wait_until([port] { return accepts_connections(port); }, std::chrono::seconds(20)))
        << "nothing listens on port " << port;
}

// A certification authority of the test and server certificates it signs,
// made with the openssl program.
class Test_authority
{
  public:
    // The files are made during construction. key() and certificate() can be used in the body
    // because folder_ and name_ are already initialised there.
    Test_authority(const fs::path& folder, const std::string& name) : folder_(folder), name_(name)
    {
        // -x509 makes the certificate self-signed, and the two extensions mark it as an authority
        // that may sign others. -nodes leaves the key without a pass phrase and -subj gives the
        // name, so openssl has nothing to ask for at a terminal.
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=" +
            name +
            "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign "
            "-keyout '" +
            key().string() + "' -out '" + certificate().string() + "'");
    }

    // The name is part of the file name, so two authorities can share a folder: "other" gives
    // other-ca.pem and other-ca.key. The "-ca" also keeps them apart from the files issue() writes
    // for a stem.
    fs::path certificate() const { return folder_ / (name_ + "-ca.pem"); }
    fs::path key() const { return folder_ / (name_ + "-ca.key"); }

    // Writes <stem>.pem and <stem>.key for a server known by the DNS name.
    void issue(const std::string& stem, const std::string& dns_name) const
    {
        // Stem and DNS name are independent: issue("foreign", "localhost") writes foreign.ext,
        // foreign.key, foreign.csr and foreign.pem for a server called localhost.
        const fs::path base = folder_ / stem;
        // The DNS name goes into a file of its own because the signing step below takes its
        // extensions from -extfile. The host name check of a client looks at this alternative
        // name.
        write_file(base.string() + ".ext", "subjectAltName=DNS:" + dns_name + "\n");
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + dns_name +
            "' -keyout '" + base.string() + ".key' -out '" + base.string() + ".csr'");
        // Signing needs the authority's certificate and key, so both must still be in the folder.
        // -CAcreateserial makes the serial number file on the first call, and later calls of the
        // same authority go on from it.
        run("openssl x509 -req -days 2 -in '" + base.string() + ".csr' -CA '" + certificate().string() +
            "' -CAkey '" + key().string() + "' -CAcreateserial -extfile '" + base.string() + ".ext' -out '" +
            base.string() + ".pem'");
    }

  private:
    // Only the path is held. The folder belongs to the caller and has to outlive this object,
    // since issue() reads and writes there.
    fs::path folder_;
    std::string name_;
};

// The bounds keep their default values. The file is not opened here, so a missing one shows only
// when a TLS connection is constructed with these settings.
Connection_settings settings_trusting(const fs::path& ca_file)
{
    Connection_settings settings;
    settings.ca_certificates = ca_file.string();
    return settings;
}

// One whole exchange on a fresh connection; shutdown at the end lets the same object be passed in
// again. If a step throws, the exception reaches the caller and shutdown is not called.
Http_connection::Response get(Http_connection& connection, const std::string& target)
{
    connection.connect();
    Http_connection::Request request;
    connection.make_request(request, target, bhttp::verb::get);
    Http_connection::Response response = connection.send(request);
    connection.shutdown();
    return response;
}

// Runs the statement, expects a system_error whose text begins with the step's
// name and returns its code (and its text).
template <typename Statement>
boost::system::error_code step_error(const std::string& step, Statement statement,
                                     std::string* text = nullptr)
{
    // Only system_error is caught. An exception of another type leaves this function and fails the
    // test that called it.
    try
    {
        statement();
    }
    catch (const boost::system::system_error& error)
    {
        // rfind with position 0 can match only at the start, so this is a prefix test: "read: ..."
        // gives 0 for the step "read", while a text with "read:" further on gives npos.
        EXPECT_EQ(std::string(error.what()).rfind(step + ":", 0), 0u) << error.what();
        if (text != nullptr)
            *text = error.what();
        return error.code();
    }
    // ADD_FAILURE records the failure without returning, which the FAIL macro could not do in a
    // function with a return value. The empty code returned next also differs from any error the
    // caller compares it with.
    ADD_FAILURE() << "no system_error from " << step;
    return {};
}

// ---------------------------------------------------------------------------
// Requests as they go out

struct Request_case
{
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores,
    // and no two cases may share one.
    const char* name;
    bhttp::verb method;
    // Chooses the make_request overload. It tells "no body" from "an empty body", which go out
    // differently: post_short has no Content-Type, post_empty_body has one.
    bool with_body;
    const char* body;
    // Compared byte for byte, so the order of the fields and each CR LF count.
    const char* wire;
};

class Http_connection_request : public ::testing::TestWithParam<Request_case>
{
};

// Nothing is connected, so host and port are never looked up. Port 8080 is given, yet the expected
// Host field holds the host name alone.
TEST_P(Http_connection_request, carries_its_fields_in_order_and_a_length_only_where_due)
{
    const Request_case& c = GetParam();
    Http_connection connection("example.org", "8080", false);
    Http_connection::Request request;
    if (c.with_body)
        connection.make_request(request, "/api/v1", c.method, "application/json", c.body);
    else
        connection.make_request(request, "/api/v1", c.method);
    std::ostringstream wire;
    wire << request;
    EXPECT_EQ(wire.str(), c.wire);
}

// The cases fix when a length is sent. A body always has one, as the 7 bytes of {"a":1} show, even
// with GET. Without body bytes POST and OPTIONS still say Content-Length: 0, while GET, DELETE and
// TRACE leave the field out. The overload with a body puts Content-Type before Host, even when the
// body is empty.
INSTANTIATE_TEST_SUITE_P(
    Forms, Http_connection_request,
    ::testing::Values(
        Request_case{"get_short", bhttp::verb::get, false, "",
                     "GET /api/v1 HTTP/1.1\r\nHost: example.org\r\nUser-Agent: Beast\r\n\r\n"},
        Request_case{
            "post_short", bhttp::verb::post, false, "",
            "POST /api/v1 HTTP/1.1\r\nHost: example.org\r\nUser-Agent: Beast\r\nContent-Length: 0\r\n\r\n"},
        Request_case{"post_empty_body", bhttp::verb::post, true, "",
                     "POST /api/v1 HTTP/1.1\r\nContent-Type: application/json\r\nHost: example.org\r\n"
                     "User-Agent: Beast\r\nContent-Length: 0\r\n\r\n"},
        Request_case{"put_body", bhttp::verb::put, true, "{\"a\":1}",
                     "PUT /api/v1 HTTP/1.1\r\nContent-Type: application/json\r\nHost: example.org\r\n"
                     "User-Agent: Beast\r\nContent-Length: 7\r\n\r\n{\"a\":1}"},
        Request_case{"options_short", bhttp::verb::options, false, "",
                     "OPTIONS /api/v1 HTTP/1.1\r\nHost: example.org\r\nUser-Agent: Beast\r\nContent-Length: "
                     "0\r\n\r\n"},
        Request_case{"delete_empty_body", bhttp::verb::delete_, true, "",
                     "DELETE /api/v1 HTTP/1.1\r\nContent-Type: application/json\r\nHost: example.org\r\n"
                     "User-Agent: Beast\r\n\r\n"},
        Request_case{"get_body", bhttp::verb::get, true, "abc",
                     "GET /api/v1 HTTP/1.1\r\nContent-Type: application/json\r\nHost: example.org\r\n"
                     "User-Agent: Beast\r\nContent-Length: 3\r\n\r\nabc"},
        Request_case{"trace_short", bhttp::verb::trace, false, "",
                     "TRACE /api/v1 HTTP/1.1\r\nHost: example.org\r\nUser-Agent: Beast\r\n\r\n"}),
    [](const ::testing::TestParamInfo<Request_case>& info) { return std::string(info.param.name); });

// Both refusals come from make_request itself, before any connection exists. The message texts are
// compared too, so rewording them breaks this test.
TEST(Http_connection_request_errors, unknown_method_and_trace_with_a_body_are_refused)
{
    Http_connection connection("example.org", "80", false);
    Http_connection::Request request;
    try
    {
        connection.make_request(request, "/", bhttp::verb::unknown);
        // FAIL returns from the test instead of throwing, so the catch below is entered only for
        // the exception that is wanted.
        FAIL() << "unknown method accepted";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "unknown method");
    }
    try
    {
        // It is the body that is refused, not the method: the trace_short case above sends TRACE
        // without one.
        connection.make_request(request, "/", bhttp::verb::trace, "text/plain", "x");
        FAIL() << "TRACE with a body accepted";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "invalid request body");
    }
}

// ---------------------------------------------------------------------------
// Trust settings

TEST(Http_connection_trust, default_trusts_the_system_bundle_and_a_missing_file_fails_at_construction)
{
    // The path is that of a Debian-style system, and the bundle has to exist on the machine, since
    // the next line loads it.
    EXPECT_EQ(Http_connection::default_settings().ca_certificates, "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_NO_THROW(Http_connection("example.org", "https", true));

    Temporary_folder folder;
    EXPECT_THROW(
        Http_connection("example.org", "https", true, settings_trusting(folder.path() / "missing.pem")),
        boost::system::system_error);
    // The markers are right and the content is not, so this file opens and then fails while being
    // parsed, unlike the missing one above. Both must end in the same exception type.
    write_file(folder.path() / "garbage.pem",
               "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
    EXPECT_THROW(
        Http_connection("example.org", "https", true, settings_trusting(folder.path() / "garbage.pem")),
        boost::system::system_error);
    // Without TLS nothing is read.
    EXPECT_NO_THROW(
        Http_connection("example.org", "80", false, settings_trusting(folder.path() / "missing.pem")));
}

TEST(Http_connection_trust, process_defaults_apply_to_connections_made_without_settings)
{
    // Taken as a copy, so that it still holds the old values after the defaults have been
    // replaced.
    const Connection_settings before = Http_connection::default_settings();
    Temporary_folder folder;
    Connection_settings changed;
    changed.ca_certificates = (folder.path() / "missing.pem").string();
    Http_connection::set_default_settings(changed);
    EXPECT_THROW(Http_connection("example.org", "https", true), boost::system::system_error);
    // Must be reached whatever happened before, because later tests in this process construct TLS
    // connections without settings. EXPECT_THROW allows that: it records a failure and goes on.
    Http_connection::set_default_settings(before);
    EXPECT_NO_THROW(Http_connection("example.org", "https", true));
}

// ---------------------------------------------------------------------------
// Plain HTTP against python3 -m http.server

class Http_connection_plain : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Only this subfolder is served; its parent is the folder handed to Service_process.
        fs::create_directory(served_.path() / "files");
        write_file(served_.path() / "files" / "hello.txt", "hello from the test\n");
        // The number has to be known before the start, since it goes into the server's command
        // line and the tests connect to it.
        port_ = keldo::test::free_loopback_port();
        server_ = std::make_unique<Service_process>(
            "/usr/bin/python3",
            std::vector<std::string>{"-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                     (served_.path() / "files").string(), std::to_string(port_)},
            served_.path());
        wait_for_listener(port_);
    }

    // Members are destroyed in reverse order, so the server process goes before the folder it
    // serves from.
    Temporary_folder served_;
    int port_ = 0;
    std::unique_ptr<Service_process> server_;
};

TEST_F(Http_connection_plain, gets_a_file_and_a_missing_one_by_status)
{
    Http_connection connection("127.0.0.1", std::to_string(port_), false);
    const Http_connection::Response found = get(connection, "/hello.txt");
    EXPECT_EQ(found.result(), bhttp::status::ok);
    EXPECT_EQ(found.body(), "hello from the test\n");

    // The same object serves the next exchange; an error status is no failure
    // and its body reaches the caller.
    const Http_connection::Response missing = get(connection, "/missing.txt");
    EXPECT_EQ(missing.result(), bhttp::status::not_found);
    EXPECT_NE(missing.body().find("File not found"), std::string::npos) << missing.body();
}

TEST_F(Http_connection_plain, a_body_of_the_limit_is_read_and_one_byte_more_fails_in_send)
{
    // The last byte differs from the rest, so a body of the right size but with a wrong end would
    // be noticed.
    std::string limit(Http_connection::body_limit, 'x');
    limit.back() = 'y';
    write_file(served_.path() / "files" / "limit.bin", limit);
    write_file(served_.path() / "files" / "big.bin", std::string(Http_connection::body_limit + 1, 'x'));
    Http_connection connection("127.0.0.1", std::to_string(port_), false);
    const Http_connection::Response whole = get(connection, "/limit.bin");
    EXPECT_EQ(whole.body().size(), Http_connection::body_limit);
    EXPECT_EQ(whole.body().back(), 'y');

    // The steps are written out instead of calling get(), so that only send() runs inside
    // step_error and a failing connect cannot pass for the expected error.
    connection.connect();
    Http_connection::Request request;
    connection.make_request(request, "/big.bin", bhttp::verb::get);
    EXPECT_EQ(step_error("read", [&] { connection.send(request); }), bhttp::error::body_limit);
}

TEST(Http_connection_plain_errors, unresolvable_host_refused_port_and_shutdown_without_connection)
{
    Http_connection unknown("no-such-host.invalid", "80", false);
    // The top-level domain .invalid is reserved and never resolves. The code is not compared, only
    // the step, as resolvers may report the failure differently.
    step_error("resolve", [&] { unknown.connect(); });

    // The port was just found free and nothing is started on it, so the kernel refuses the
    // connection at once.
    Http_connection refused("127.0.0.1", std::to_string(keldo::test::free_loopback_port()), false);
    EXPECT_EQ(step_error("connect", [&] { refused.connect(); }), boost::asio::error::connection_refused);

    Http_connection never_connected("127.0.0.1", "80", false);
    step_error("shutdown", [&] { never_connected.shutdown(); });
}

// ---------------------------------------------------------------------------
// TLS against openssl s_server with a certification authority of the test

class Http_connection_tls : public ::testing::Test
{
  protected:
    // folder_ is declared before the two authorities and so exists when their constructors write
    // into it. The certificates differ from a good one in one respect each: "elsewhere" has the
    // trusted signer but another name, "foreign" the right name but another signer.
    Http_connection_tls() : authority_(folder_.path(), "keldo-test"), other_(folder_.path(), "other")
    {
        authority_.issue("localhost", "localhost");
        authority_.issue("elsewhere", "elsewhere.example");
        other_.issue("foreign", "localhost");
    }

    // Starts openssl s_server in -www mode with the certificate of the stem.
    int start_s_server(const std::string& stem)
    {
        const int port = keldo::test::free_loopback_port();
        // Each stem gets its own folder, such as server-foreign, so that several servers can run
        // side by side in one test.
        const fs::path work = folder_.path() / ("server-" + stem);
        fs::create_directory(work);
        // With -www the server answers a GET with a status page, in which the test looks for the
        // word s_server. The vector keeps the process running until the fixture ends.
        servers_.push_back(std::make_unique<Service_process>(
            "/usr/bin/openssl",
            std::vector<std::string>{"s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                                     (folder_.path() / (stem + ".pem")).string(), "-key",
                                     (folder_.path() / (stem + ".key")).string(), "-www"},
            work));
        wait_for_listener(port);
        return port;
    }

    Temporary_folder folder_;
    Test_authority authority_;
    Test_authority other_;
    std::vector<std::unique_ptr<Service_process>> servers_;
};

TEST_F(Http_connection_tls, talks_to_a_server_the_configured_authority_signed)
{
    const int port = start_s_server("localhost");
    // The trust setting takes a file path or the PEM text itself.
    for (const std::string& setting :
         {authority_.certificate().string(), read_file(authority_.certificate())})
    {
        Connection_settings settings;
        settings.ca_certificates = setting;
        Http_connection connection("localhost", std::to_string(port), true, settings);
        const Http_connection::Response response = get(connection, "/");
        EXPECT_EQ(response.result(), bhttp::status::ok);
        EXPECT_NE(response.body().find("s_server"), std::string::npos) << response.body();
    }
}

TEST_F(Http_connection_tls, refuses_a_foreign_authority_a_wrong_name_and_an_untrusting_default)
{
    const int foreign = start_s_server("foreign");
    const int elsewhere = start_s_server("elsewhere");
    const int trusted = start_s_server("localhost");
    Http_connection by_other("localhost", std::to_string(foreign), true,
                             settings_trusting(authority_.certificate()));
    Http_connection wrong_name("localhost", std::to_string(elsewhere), true,
                               settings_trusting(authority_.certificate()));
    // The system bundle knows nothing of the test's authority.
    Http_connection system_trust("localhost", std::to_string(trusted), true);

    // All three get past the TCP connection and must fail inside connect() at the handshake,
    // before any request could be sent. The expected text is the same for each, as the host name
    // check is part of verifying the certificate; what tells the cases apart is the set-up above.
    for (Http_connection* connection : {&by_other, &wrong_name, &system_trust})
    {
        std::string text;
        step_error(
            "handshake", [&] { connection->connect(); }, &text);
        EXPECT_NE(text.find("certificate verify failed"), std::string::npos) << text;
    }
}

TEST_F(Http_connection_tls, a_server_closing_without_tls_close_still_shuts_down_cleanly)
{
    // Python's SSLSocket.close() drops the connection without a close_notify.
    const fs::path script = folder_.path() / "abrupt_server.py";
    // Arguments are certificate, key and port. The loop matters because the probe of
    // wait_for_listener comes first: it breaks off the handshake, lands in the except branch, and
    // the next accept serves the real client. The request is read to its blank line before the
    // close, as closing with unread data could reset the connection. Content-Length: 2 lets the
    // client finish the body without waiting for the end of the stream.
    write_file(script, "import socket, ssl, sys\n"
                       "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                       "context.load_cert_chain(sys.argv[1], sys.argv[2])\n"
                       "listener = socket.socket()\n"
                       "listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                       "listener.bind(('127.0.0.1', int(sys.argv[3])))\n"
                       "listener.listen()\n"
                       "while True:\n"
                       "    raw, _ = listener.accept()\n"
                       "    try:\n"
                       "        connection = context.wrap_socket(raw, server_side=True)\n"
                       "        data = b''\n"
                       "        while b'\\r\\n\\r\\n' not in data:\n"
                       "            piece = connection.recv(4096)\n"
                       "            if not piece:\n"
                       "                break\n"
                       "            data += piece\n"
                       "        connection.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\n\\r\\nok')\n"
                       "        connection.close()\n"
                       "    except Exception:\n"
                       "        raw.close()\n");
    const int port = keldo::test::free_loopback_port();
    Service_process server("/usr/bin/python3",
                           {script.string(), (folder_.path() / "localhost.pem").string(),
                            (folder_.path() / "localhost.key").string(), std::to_string(port)},
                           folder_.path());
    wait_for_listener(port);

    Http_connection connection("localhost", std::to_string(port), true,
                               settings_trusting(authority_.certificate()));
    connection.connect();
    Http_connection::Request request;
    connection.make_request(request, "/", bhttp::verb::get);
    const Http_connection::Response response = connection.send(request);
    EXPECT_EQ(response.body(), "ok");
    // A TLS shutdown normally waits for the peer's close_notify. Here the stream ends without one,
    // and that must not surface as an error, since the response was already complete.
    EXPECT_NO_THROW(connection.shutdown());
}

// ---------------------------------------------------------------------------
// Time-outs

TEST(Http_connection_timeouts, a_silent_server_is_given_up_after_the_time_out)
{
    Silent_server silent;
    Connection_settings settings;
    // Both bounds are shortened because the two halves wait in different places: the plain
    // connection in send(), the TLS one in connect() during its handshake.
    settings.bounds.connect_timeout = std::chrono::milliseconds(300);
    settings.bounds.read_timeout = std::chrono::milliseconds(300);

    // The kernel completes the TCP connection; no answer ever comes.
    Http_connection plain("127.0.0.1", silent.port(), false, settings);
    plain.connect();
    Http_connection::Request request;
    plain.make_request(request, "/", bhttp::verb::get);
    EXPECT_EQ(step_error("read", [&] { plain.send(request); }), boost::beast::error::timeout);

    Http_connection tls("localhost", silent.port(), true, settings);
    EXPECT_EQ(step_error("handshake", [&] { tls.connect(); }), boost::beast::error::timeout);
}

TEST(Http_connection_timeouts, a_server_that_never_completes_the_tcp_connection_is_given_up)
{
    Silent_server full(0);
    // Has to come before the connections below, which are meant to find no room and stay
    // unanswered.
    full.occupy_queue();
    Connection_settings settings;
    settings.bounds.connect_timeout = std::chrono::milliseconds(300);
    // The step is "connect" with TLS as well, because a handshake cannot begin before the TCP
    // connection stands.
    for (const bool use_tls : {false, true})
    {
        Http_connection connection("127.0.0.1", full.port(), use_tls, settings);
        EXPECT_EQ(step_error("connect", [&] { connection.connect(); }), boost::beast::error::timeout)
            << use_tls;
    }
}

// A name server that takes every query and never answers, on the loopback of
// network and mount namespaces of a child process of their own, where
// /etc/resolv.conf names it.
TEST(Http_connection_timeouts, a_name_server_that_never_answers_is_given_up_after_the_connect_time_out)
{
    Temporary_folder folder;
    const fs::path resolv = folder.path() / "resolv.conf";
    // Left to itself the resolver would wait 30 seconds for its single attempt. Coming back within
    // 3 seconds therefore shows that the connect time-out ended the wait.
    write_file(resolv, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    // Namespaces are changed for the calling process, so a child does it and the test process
    // keeps its own network and mounts. Expectations recorded in the child would be lost, hence
    // the verdict travels in its exit code.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The order counts. The mounts are made private before the bind, so that the changed
        // resolv.conf does not spread to the parent's namespace, and loopback is brought up
        // because a new network namespace starts with it down. Exit code 77 means the machine does
        // not allow this.
        if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
            std::system("ip link set lo up") != 0)
            ::_exit(77);
        // The socket is bound but never read. Without it the queries would be rejected at once as
        // sent to a closed port, and there would be no wait to cut short.
        const int server = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(53);
        if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            ::_exit(77);
        Connection_settings settings;
        settings.bounds.connect_timeout = std::chrono::milliseconds(500);
        const auto started = std::chrono::steady_clock::now();
        // Stays 1 unless the expected exception arrives, so a connect that succeeds also counts as
        // a failure.
        int code = 1;
        try
        {
            Http_connection waiting("name.that.never.resolves", "80", false, settings);
            waiting.connect();
        }
        catch (const boost::system::system_error& error)
        {
            // Code and step are both required: a time-out in a later step would not show that the
            // name lookup was bounded.
            if (error.code() == boost::beast::error::timeout &&
                std::string(error.what()).rfind("resolve:", 0) == 0)
                code = 0;
        }
        // The connection is destroyed on leaving the try block, so its destructor is inside the
        // measured time. One that waited for the pending lookup would give code 2.
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(3))
            code = 2;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal fails here; the exit status read below has a meaning only after a
    // normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no network and mount namespaces here";
    // 1: another failure than the time-out of the resolution; 2: too late.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
