// The ONVIF service host over real HTTP on 127.0.0.1 (curl requests, answers
// read by xmllint): dispatch across paths, start and stop, binding, the
// UsernameToken check, and the faults and bus messages of the services.
#include "keldo/ext/gsoap/onvif/server/onvif_server.h"

#include "soap_xml.h"
#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/data/costly_soap.h"
#include "support/peers/onvif/onvif_test_server.h"
#include "support/service/descriptor_limit.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using keldo::test::Onvif_test_server;
using keldo::test::Test_token;
using keldo::test::Xpath_document;
namespace conf = keldo::ext::gsoap::onvif::conf;
namespace onvif_server = keldo::ext::gsoap::onvif::server;

// local-name() matches whatever prefix the answer uses. string() takes the first match in document
// order, which is the value of the outer subcode when subcodes are nested, and gives an empty
// string when there is none.
const std::string subcode = "string(//*[local-name()='Subcode']/*[local-name()='Value'])";
const std::string second_subcode =
    "string(//*[local-name()='Subcode']/*[local-name()='Subcode']/*[local-name()='Value'])";
const std::string reason = "string(//*[local-name()='Reason']/*[local-name()='Text'])";
// Empty for an answer without a fault, which is how the tests below check for success.
const std::string code = "string(//*[local-name()='Fault']/*[local-name()='Code']/*[local-name()='Value'])";

std::string value(const std::string& xml, const std::string& expression)
{
    return Xpath_document(xml).value(expression);
}

// The number comes back as text, so callers compare it with strings such as "2".
std::string count(const std::string& xml, const std::string& local_name)
{
    return value(xml, "count(//*[local-name()='" + local_name + "'])");
}

const char* const get_profiles = "<trt:GetProfiles/>";
const char* const get_date = "<tds:GetSystemDateAndTime/>";

// Makes a new store with each call. A test that wants to change the credentials of a running
// server has to keep the pointer it passed in.
std::shared_ptr<onvif_server::Credentials> credentials()
{
    return std::make_shared<onvif_server::Credentials>(
        onvif_server::Credentials{{"admin", "s3cret-word"}, {"viewer", "other"}});
}

Test_token good_token()
{
    return Test_token{"admin", "s3cret-word"};
}

TEST(Onvif_service_host, serves_every_service_on_every_path_and_binds_loopback_only)
{
    // Made without credentials, this server answers without a token, so the checks here concern
    // dispatch alone.
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    // A media request on the device path, a device request on the PTZ path.
    const auto profiles = server.post(get_profiles, std::nullopt, "/onvif/Device");
    EXPECT_EQ(count(profiles, "Profiles"), "2") << profiles;
    EXPECT_NE(value(server.post(get_date, std::nullopt, "/onvif/PTZ"), "string(//*[local-name()='Year'])"), "");
    EXPECT_EQ(count(server.post(get_profiles, std::nullopt, "/anything/else"), "Profiles"), "2");

    const auto listening = keldo::test::command_output_lines("ss -Hltn 'sport = :" + std::to_string(server.port()) + "'");
    ASSERT_EQ(listening.size(), 1u);
    EXPECT_NE(listening[0].find("127.0.0.1:" + std::to_string(server.port())), std::string::npos) << listening[0];
}

TEST(Onvif_service_host, stops_promptly_restarts_and_keeps_subscriptions)
{
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    // Made before the stop, so that the count after the restart shows whether the subscription was
    // kept.
    const auto created = server.post("<tev:CreatePullPointSubscription/>", std::nullopt, "/onvif/Events");
    ASSERT_NE(value(created, "string(//*[local-name()='Address'])"), "") << created;
    EXPECT_EQ(server.server().implementation().subscription_manager()->subscription_count(), 1u);

    // A second start while running returns at once and binds nothing.
    std::thread second([&] { server.server().start(); });
    // The join ends only when start() has returned, so a second start that stayed to serve would
    // hang the test here.
    second.join();

    const auto begin = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(15));
    EXPECT_FALSE(keldo::test::loopback_port_open(server.port()));
    EXPECT_FALSE(server.server().set_digital_input_state("input1", true));

    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.server().implementation().subscription_manager()->subscription_count(), 1u);
    EXPECT_TRUE(server.server().set_digital_input_state("input1", true));
}

TEST(Onvif_service_host, logs_requests_unknown_methods_and_a_port_in_use)
{
    keldo::test::Captured_log log;
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    const auto unknown = server.post("<tds:NoSuchOperation/>");
    EXPECT_NE(value(unknown, code), "") << unknown;
    EXPECT_TRUE(log.contains("ONVIF Server \"onvif1\": Serving a request."));
    EXPECT_TRUE(log.contains("ONVIF Server \"onvif1\": Responding with fault due to error number 13."));

    // A second host on the same port stays down.
    onvif_server::Onvif_server other(std::string("127.0.0.1"), server.port(),
                                     onvif_server::make_onvif_server_configuration(
                                         keldo::test::test_device_settings(server.port()), {"lo", "00:11:22:33:44:55"}),
                                     "ONVIF Server \"onvif2\"", std::nullopt);
    // Runs on the test's own thread, so it must come back once the bind to the port held by the
    // first host has failed.
    other.start();
    EXPECT_TRUE(log.mentions("ONVIF Server \"onvif2\": Binding to host '127.0.0.1' on port " +
                             std::to_string(server.port()) + " failed:"));
    EXPECT_FALSE(other.set_digital_input_state("input1", true));
}

// The listening socket of this process on the loopback port, or -1.
int listening_socket(int port)
{
    // The host runs in this process, so its socket is among the entries of /proc/self/fd, whose
    // names are the descriptor numbers.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        int listening = 0;
        socklen_t size = sizeof(listening);
        // getsockname() fails for descriptors that are no sockets. Accepted connections share the
        // local port with the listening socket, and only SO_ACCEPTCONN tells them apart.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening)
            return fd;
    }
    return -1;
}

TEST(Onvif_service_host, a_fatal_accept_error_is_logged_and_ends_serving)
{
    keldo::test::Captured_log log;
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    // The descriptor stays the host's own. The test shuts the socket down and does not close it,
    // because a closed number could be given to another file while the host still uses it.
    const int fd = listening_socket(server.port());
    ASSERT_GE(fd, 0);
    // A listening socket shut down under the host: accept fails for good.
    ASSERT_EQ(::shutdown(fd, SHUT_RDWR), 0);
    EXPECT_TRUE(keldo::test::wait_until(
        [&] { return log.mentions("ONVIF Server \"onvif1\": Accepting a connection failed, the service stops:"); },
        std::chrono::seconds(30)))
        << testing::PrintToString(log.messages());
    // gSOAP's own text follows.
    EXPECT_TRUE(log.mentions("accept failed")) << testing::PrintToString(log.messages());
    server.stop();
    EXPECT_FALSE(server.server().set_digital_input_state("input1", true));
}

// Out of descriptors when a client connects: the host pauses accepting, with
// one Warning however often the accept fails, and serves the client once
// descriptors are free again.
TEST(Onvif_service_host, at_the_descriptor_limit_accepting_pauses_and_serving_goes_on)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while this process has none left";
#endif
    keldo::test::Captured_log log;
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    // Served one after the other: the host holds no connection after this.
    ASSERT_NE(value(server.post(get_date), "string(//*[local-name()='Year'])"), "");
    // The request is written by hand because it has to go out over a socket opened in advance.
    // Running curl, as the other requests do, would need descriptors that are no longer to be had
    // at the limit.
    const std::string body =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body>" +
        std::string(get_date) + "</s:Body></s:Envelope>";
    const std::string request = "POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "application/soap+xml\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    // Opened before the limit is lowered, as there will be no descriptor for it afterwards.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server.port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // Every descriptor of the process is taken (below a lowered limit, the
    // rest by a filler): the host's accept of the client fails for a while.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit lowered = limit;
    // Only the soft limit changes, so it can be raised again without privileges. Staying just
    // above the number in use keeps the filler small: with 20 descriptors open, numbered 0 to 19,
    // the limit is 28 and eight copies fill it.
    lowered.rlim_cur = keldo::test::open_descriptors(::getpid()) + 8;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> filler;
    // dup() hands out the lowest free number each time and returns -1 once the limit is reached,
    // which ends the loop.
    for (int fd = ::dup(client); fd >= 0; fd = ::dup(client))
        filler.push_back(fd);
    // The kernel completes the connection and buffers the request while it waits in the listen
    // queue, so both calls can succeed although the host cannot accept yet. The results are only
    // stored: an ASSERT that returned here would leave the process without descriptors for the
    // tests that follow.
    const bool sent =
        ::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::send(client, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    // Either message shows that the host has met the limit. Whether it paused or gave up is told
    // by the checks after the descriptors are back.
    const bool failed = keldo::test::wait_until(
        [&]
        { return log.mentions("could not be accepted") || log.mentions("Accepting a connection failed"); });
    // The host meets the limit again and again meanwhile.
    if (failed)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    for (const int fd : filler)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(failed) << testing::PrintToString(log.messages());

    // The descriptors are back: the client that waited is answered.
    std::string answer;
    const auto freed = std::chrono::steady_clock::now();
    for (;;)
    {
        // The time left is worked out anew in each round, so the two seconds hold for the whole
        // answer and not for each piece of it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            freed + std::chrono::seconds(2) - std::chrono::steady_clock::now());
        pollfd waiting{client, POLLIN, 0};
        // The check for zero comes first because poll() would wait without end on a negative time.
        // A connection that the server keeps open ends the loop through the time-out.
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(client);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer << testing::PrintToString(log.messages());
    EXPECT_NE(answer.find("Year>"), std::string::npos) << answer;
    EXPECT_NE(value(server.post(get_date), "string(//*[local-name()='Year'])"), "") << "asked anew";
    int warnings = 0;
    // Each line adds 1 when it carries both the level and the text, and 0 otherwise. The second of
    // waiting above gave the host time to fail repeatedly, so a Warning per failure would give
    // more than one.
    for (const auto& line : log.lines())
        warnings +=
            line.find("[Warning]") != std::string::npos &&
            line.find("ONVIF Server \"onvif1\": a client could not be accepted: Too many open files") !=
                std::string::npos;
    EXPECT_EQ(warnings, 1) << testing::PrintToString(log.messages());
}

TEST(Onvif_service_host, answers_missing_required_elements_with_a_receiver_fault)
{
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    // The required Velocity element is left out. The reason has to start with the host's name for
    // itself and mention the element, and nothing may reach the bus.
    const auto answer = server.post("<tptz:ContinuousMove><tptz:ProfileToken>cam1</tptz:ProfileToken></tptz:ContinuousMove>");
    EXPECT_EQ(value(answer, code), "SOAP-ENV:Receiver") << answer;
    EXPECT_EQ(value(answer, reason).find("ONVIF Server \"onvif1\": Exception while serving the request:"), 0u);
    EXPECT_NE(value(answer, reason).find("tptz:Velocity"), std::string::npos);
    EXPECT_TRUE(server.published().empty());
}

// The HTTP status and the body of the answer to the bytes posted as they are.
std::pair<std::string, std::string> raw_post(const Onvif_test_server& server, const std::string& body)
{
    keldo::test::Temporary_folder folder;
    // The body goes through a file, as zero bytes and other control characters could not be passed
    // in a shell command. --data-binary sends them unchanged.
    const auto path = folder.path() / "body";
    std::ofstream(path) << body;
    // -w appends a line break and the HTTP status after the body, so the last line is the status
    // and the ones before it are the answer.
    const auto lines = keldo::test::command_output_lines(
        "curl -s --max-time 20 -H 'Content-Type: application/soap+xml' -w '\\n%{http_code}' --data-binary @" +
        path.string() + " " + server.url());
    std::string text;
    // i + 1 < size() leaves out the last line and also holds for an empty list, where size() - 1
    // would wrap round to a huge number.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        text += lines[i] + "\n";
    return {lines.empty() ? std::string() : lines.back(), text};
}

TEST(Onvif_service_host, answers_a_body_that_is_no_xml_with_a_sender_fault)
{
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    // Control bytes before a whole envelope make no XML either, though
    // gSOAP's reader would skip them as blanks; XML's white space may come.
    const std::string envelope = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                                 "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body>" +
                                 std::string(get_date) + "</s:Body></s:Envelope>";
    // The zero bytes are made with the counting constructor because a string literal would end at
    // the first one.
    for (const std::string& body : {std::string("hello"), std::string("hello\r\n\r\n"), std::string("{\"json\": true}"),
                                    std::string(8, '\0') + envelope, "\x01" + envelope, "\x0b" + envelope,
                                    "\x1b" + envelope})
    {
        const auto [status, answer] = raw_post(server, body);
        EXPECT_EQ(status, "400") << testing::PrintToString(body) << answer;
        EXPECT_EQ(value(answer, code), "SOAP-ENV:Sender") << testing::PrintToString(body) << answer;
    }
    // Blank, carriage return, line feed and tab are the white space of XML, so with them in front
    // the same envelope is accepted.
    EXPECT_EQ(raw_post(server, " \r\n\t" + envelope).first, "200");
    EXPECT_NE(value(server.post(get_date), "string(//*[local-name()='Year'])"), "");
}

std::string request_envelope(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
           "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body>" +
           body + "</s:Body></s:Envelope>";
}

// Ends after a header line and not with the blank line, so callers can add further headers and
// have to close the head themselves.
const char* const request_head = "POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "Content-Type: application/soap+xml; charset=utf-8\r\n";

// The costly requests in every writing: the XML ones as GetCapabilities,
// each in a plain HTTP body, and the HTTP ones (compressed, chunked).
std::vector<keldo::test::Soap_writing> costly_requests()
{
    std::vector<keldo::test::Soap_writing> requests;
    for (auto& element : keldo::test::costly_elements("tds:GetCapabilities", "<tds:Category>All</tds:Category>"))
    {
        const std::string body = request_envelope(element.text);
        // Content-Length is taken from the finished envelope, so each of these is a complete HTTP
        // message and the host has nothing more to wait for.
        requests.push_back({element.name, request_head + std::string("Content-Length: ") +
                                              std::to_string(body.size()) + "\r\n\r\n" + body});
    }
    for (auto& message : keldo::test::costly_http_messages(request_head, request_envelope))
        requests.push_back(std::move(message));
    // A head long enough that gSOAP reads it in more than one piece.
    const std::string gzipped = keldo::test::gzipped(request_envelope("<tds:GetCapabilities/>"));
    // The name counts the whole Host line: six characters of "Host: " and 1,264 of the value make
    // 1,270.
    requests.push_back(
        {"Content-Encoding: gzip after a Host line of 1,270 bytes",
         "POST /onvif/device_service HTTP/1.1\r\nHost: " + std::string(1264, 'h') +
             "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Encoding: gzip\r\n"
             "Content-Length: " +
             std::to_string(gzipped.size()) + "\r\n\r\n" + gzipped});
    // The declared 600,000 bytes are more than what is sent: 524,288 characters of text plus the
    // envelope. The body never becomes complete, so the host has to refuse it without waiting for
    // the rest.
    requests.push_back({"half a megabyte of text",
                        request_head + std::string("Content-Length: 600000\r\n\r\n") +
                            request_envelope("<tds:GetCapabilities a=\"" + std::string(512 * 1024, 'x') +
                                             "\"/>")});
    return requests;
}

TEST(Onvif_service_host, a_costly_request_before_authentication_is_refused_at_once)
{
    Onvif_test_server server(credentials());
    ASSERT_TRUE(server.start());
    for (const auto& [what, request] : costly_requests())
    {
        ASSERT_LT(request.size(), what == "half a megabyte of text" ? 700000u : 65536u) << what;
        // CPU time of the process and not wall time, so other load on the machine hardly counts.
        // The host runs in this process, and what the test itself uses while it sends and reads
        // falls under the same 10 ms.
        const double before = keldo::test::process_cpu_seconds();
        const std::string answer = keldo::test::raw_exchange(server.port(), request);
        const double cost = keldo::test::process_cpu_seconds() - before;
        EXPECT_LT(cost, 0.010) << what;
        // The XML starts after the four characters that end the HTTP head. An answer without that
        // mark is treated as empty.
        const auto body = answer.find("\r\n\r\n");
        EXPECT_EQ(value(body == std::string::npos ? std::string() : answer.substr(body + 4), code), "SOAP-ENV:Sender")
            << what << answer.substr(0, 2000);
        if (what.rfind("Content-Encoding", 0) == 0 || what.rfind("a gzip body", 0) == 0)
        {
            EXPECT_NE(answer.find("The request has a compressed body."), std::string::npos) << what << answer;
        }
        // An ordinary request right after each refusal shows that the host is free again and not
        // still busy with the one before.
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_NE(value(server.post(get_date), "string(//*[local-name()='Year'])"), "") << what;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2)) << what;
    }
}

// Refused requests that have come whole, kept open by their client as a
// client that waits for its answer does: each answered at once, and twenty a
// second leave other requests their time.
TEST(Onvif_service_host, a_complete_refused_request_is_answered_without_waiting_for_more)
{
    Onvif_test_server server(credentials());
    ASSERT_TRUE(server.start());
    // Completes request_head with the true length and the blank line, so the host can know from
    // the head where the body ends.
    const auto post = [](const std::string& body) {
        return request_head + std::string("Content-Length: ") + std::to_string(body.size()) + "\r\n\r\n" +
               body;
    };
    const std::string date = post(request_envelope(get_date));
    const std::string gzipped = keldo::test::gzipped(request_envelope(get_date));
    // The sizes in the chunked entry are hexadecimal: 11 stands for the 17 characters of "this
    // body is no X", and e for the 14 of "ML, in chunks.". The text after the semicolon is a chunk
    // extension and does not count. The chunk of size 0 ends the body.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"a body that is no XML", post("this body is no XML, and its length is the one declared.")},
        {"an unquoted attribute value", post(request_envelope("<tds:GetSystemDateAndTime a=b/>"))},
        // Refused in its header, with the length of the body that follows.
        {"Content-Encoding: gzip", request_head + std::string("Content-Encoding: gzip\r\nContent-Length: ") +
                                       std::to_string(gzipped.size()) + "\r\n\r\n" + gzipped},
        // Every chunk and the last one.
        {"chunked", request_head + std::string("Transfer-Encoding: chunked\r\n\r\n"
                                               "11\r\nthis body is no X\r\n"
                                               "e;note=x\r\nML, in chunks.\r\n0\r\n\r\n")},
        // Without a length a body has no end that could be waited for.
        {"no Content-Length", request_head + std::string("\r\nthis body is no XML, and has no length.")},
    };
    for (const auto& [what, request] : refused)
    {
        ASSERT_LT(request.size(), 1024u) << what;
        // The best of three: a loaded machine may pause any one.
        auto fastest = std::chrono::steady_clock::duration::max();
        std::string answer;
        for (int i = 0; i < 3; ++i)
        {
            const auto asked = std::chrono::steady_clock::now();
            answer = keldo::test::raw_exchange(server.port(), request);
            fastest = std::min(fastest, std::chrono::steady_clock::now() - asked);
        }
        EXPECT_NE(answer.find("Sender"), std::string::npos) << what << answer;
        const auto ms = [](std::chrono::steady_clock::duration d)
        { return std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(d).count(); };
        EXPECT_LT(ms(fastest), 10) << what;

        std::atomic<bool> flooding{true};
        // request is a structured binding, which C++17 does not let a lambda capture directly, so
        // the capture makes a copy under the same name.
        std::thread flood(
            [&, request = request]
            {
                std::vector<int> open;
                // Opens a connection about every 50 ms, twenty a second, and keeps each one open
                // until the flood ends. The host therefore cannot count on the client to close.
                while (flooding)
                {
                    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                    sockaddr_in to{};
                    to.sin_family = AF_INET;
                    to.sin_port = htons(static_cast<uint16_t>(server.port()));
                    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
                        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                    if (fd >= 0)
                        open.push_back(fd);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                for (const int fd : open)
                    ::close(fd);
            });
        // Lets about ten refused connections pile up before the first measurement.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto slowest = std::chrono::steady_clock::duration::zero();
        for (int i = 0; i < 10; ++i)
        {
            const auto asked = std::chrono::steady_clock::now();
            const std::string answered = keldo::test::raw_exchange(server.port(), date);
            slowest = std::max(slowest, std::chrono::steady_clock::now() - asked);
            // An EXPECT and not an ASSERT: returning while the flood thread is still joinable
            // would end the program in the thread's destructor.
            EXPECT_NE(answered.find("Year>"), std::string::npos) << what << answered;
            // Ten rounds with this pause spread over at least 1.5 seconds, in which about thirty
            // more refused requests come in.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        // Has to be cleared before the join, as the thread leaves its loop only then.
        flooding = false;
        flood.join();
        EXPECT_LT(ms(slowest), 100) << what;
    }
}

// --- authentication ---

// A request to the device service with a UsernameToken signed as a client
// signs it: Base64(SHA-1(nonce + created + password)).
std::string signed_request(const std::string& body, const std::string& user, const std::string& password,
                           const std::string& nonce, std::time_t created)
{
    // The text has the form YYYY-MM-DDTHH:MM:SSZ, 20 characters and the closing zero. The same
    // text goes into the digest and into Created; a difference between them would break the
    // digest.
    char created_text[32];
    tm parts{};
    ::gmtime_r(&created, &parts);
    std::strftime(created_text, sizeof created_text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    // The digest takes the raw bytes of the nonce, while the header carries them in Base64.
    // Signing the Base64 text would not match.
    const std::string input = nonce + created_text + password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    EVP_Digest(input.data(), input.size(), digest, &digest_length, EVP_sha1(), nullptr);
    const auto base64 = [](const unsigned char* bytes, std::size_t size)
    {
        // EVP_EncodeBlock writes a closing zero after the text, hence the extra byte, and returns
        // the length without it. For the 20 bytes of a SHA-1 digest that is 4 * 7 + 1 = 29
        // reserved and 28 kept.
        std::string text(4 * ((size + 2) / 3) + 1, '\0');
        text.resize(static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size))));
        return text;
    };
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\">"
        "<s:Header><wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\" xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><wsse:UsernameToken><wsse:Username>" +
        user +
        "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
        base64(digest, digest_length) +
        "</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
        base64(reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size()) + "</wsse:Nonce><wsu:Created>" +
        created_text + "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header><s:Body>" + body +
        "</s:Body></s:Envelope>";
    return "POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n"
           "Content-Length: " +
           std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
}

// A host served from memory that shares the check (and so its nonces).
class Memory_host
{
  public:
    explicit Memory_host(std::shared_ptr<onvif_server::Username_token_check> check)
    {
        // start() is never called on this host, so port 8080 is a mere value in the configuration
        // and cannot clash with a running server.
        auto settings = keldo::test::test_device_settings(8080);
        settings.username_token = true;
        host_ = std::make_unique<onvif_server::Onvif_server>(
            std::string("127.0.0.1"), 8080,
            onvif_server::make_onvif_server_configuration(settings, {"lo", "00:11:22:33:44:55"}),
            "ONVIF Server \"memory\"", std::nullopt, std::move(check));
        // A constructor cannot return the outcome, so it is kept; callers have to ask ready()
        // before they send requests.
        ready_ = host_->implementation().setup_in_memory();
    }
    bool ready() const { return ready_; }

    // Whether a GetScopes request with a token of its own passed the check.
    bool accepts(const std::string& nonce, std::time_t created, const std::string& password = "s3cret-word")
    {
        // The request goes in and the answer comes out through string streams, with no socket or
        // client process, which makes thousands of tokens affordable.
        std::istringstream in(signed_request("<tds:GetScopes/>", "admin", password, nonce, created));
        std::ostringstream out;
        host_->implementation().serve_from(in, out);
        // Both conditions are needed: an answer that is empty or carries another fault also lacks
        // NotAuthorized, and must not count as accepted.
        return out.str().find("NotAuthorized") == std::string::npos && out.str().find("Scopes") != std::string::npos;
    }

  private:
    std::unique_ptr<onvif_server::Onvif_server> host_;
    bool ready_ = false;
};

// The nonce of the n-th other token: 16 bytes.
std::string other_nonce(int n)
{
    // Number 7 gives "other-7" followed by nine dots. The number keeps the nonces distinct, and
    // the fixed length keeps them above the short one that is refused below.
    std::string nonce = "other-" + std::to_string(n);
    nonce.resize(16, '.');
    return nonce;
}

// How many of n tokens of their own the check accepted.
int other_tokens_accepted(const std::shared_ptr<onvif_server::Username_token_check>& check, int n)
{
    // Only the host is new; the check is the caller's, so the nonces accepted here are remembered
    // for the server that uses the same check.
    Memory_host host(check);
    if (!host.ready())
        return 0;
    int accepted = 0;
    for (int i = 0; i < n; ++i)
        accepted += host.accepts(other_nonce(i), std::time(nullptr)) ? 1 : 0;
    return accepted;
}

TEST(Onvif_authentication, pre_authentication_operations_answer_without_token)
{
    Onvif_test_server server(credentials());
    ASSERT_TRUE(server.start());
    // The clock has to be readable without a token, since a client needs the time of the device to
    // write a Created value that the device accepts.
    EXPECT_NE(value(server.post(get_date), "string(//*[local-name()='Year'])"), "");
    EXPECT_NE(value(server.post("<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>"),
                    "string(//*[local-name()='XAddr'])"),
              "");
    EXPECT_EQ(count(server.post("<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>"),
                    "Service"),
              "5");
    // Tells a client that it can sign its requests with a UsernameToken.
    const auto capabilities = server.post("<tds:GetServiceCapabilities/>");
    EXPECT_EQ(value(capabilities, "string(//*[local-name()='Security']/@UsernameToken)"), "true") << capabilities;
}

TEST(Onvif_authentication, refuses_requests_without_a_valid_token_and_publishes_nothing)
{
    keldo::test::Captured_log log;
    Onvif_test_server server(credentials());
    ASSERT_TRUE(server.start());
    const std::string relay = "<tds:SetRelayOutputState><tds:RelayOutputToken>relay0</tds:RelayOutputToken>"
                              "<tds:LogicalState>active</tds:LogicalState></tds:SetRelayOutputState>";
    struct Case
    {
        const char* name;
        std::optional<Test_token> token;
        // Other tokens accepted before this one is sent.
        int others_before = 0;
    };
    Test_token wrong = good_token();
    wrong.password = "wrong";
    Test_token text = good_token();
    text.text = true;
    Test_token stale = good_token();
    stale.created_offset = -3600;
    Test_token future = good_token();
    future.created_offset = 3600;
    Test_token unknown_user{"nobody", "s3cret-word"};
    // A token that was accepted once, sent again with its nonce written
    // another way: the digest still holds, the bytes are the same.
    const std::string nonce = "MTIzNDU2Nzg5MGFiY2RlZg==";
    Test_token accepted = good_token();
    accepted.nonce = nonce;
    // The one accepted request of this test. Its message is the baseline for the count at the end,
    // which must still be 1.
    ASSERT_EQ(value(server.post(relay, accepted), code), "");
    ASSERT_EQ(server.published().size(), 1u);
    // Changes only how the nonce is written. User, password and nonce bytes stay those of the
    // accepted token, so a check that compared the text of the nonce would take these for new
    // ones.
    const auto same_nonce_as = [&](const std::string& nonce_text)
    {
        Test_token token = accepted;
        token.nonce_text = nonce_text;
        return token;
    };
    Test_token short_nonce = good_token();
    short_nonce.nonce = "c2hvcnQxMjM="; // 8 bytes
    // The full text of the nonce has 24 characters, two of them padding, so its first 22 are the
    // form without padding.
    const Case cases[] = {
        {"no token", std::nullopt},
        {"wrong password", wrong},
        {"password text", text},
        {"an hour old", stale},
        {"an hour ahead", future},
        {"unknown user", unknown_user},
        {"same token, Nonce with leading blank", same_nonce_as(" " + nonce)},
        {"same token, Nonce with trailing newline", same_nonce_as(nonce + "\n")},
        {"same token, Nonce with inner blank", same_nonce_as(nonce.substr(0, 8) + " " + nonce.substr(8))},
        {"same token, Nonce without padding", same_nonce_as(nonce.substr(0, 22))},
        {"a fresh Nonce with inner blank", same_nonce_as("bmV3IG5vbmNl IDE2Ynl0ZQ==")},
        {"a Nonce of 8 bytes", short_nonce},
        // A nonce is kept while its token can pass, however many come after.
        {"token used, 10,000 other tokens accepted, the first sent again", accepted, 10000}};
    for (const auto& c : cases)
    {
        if (c.others_before > 0)
        {
            // All of them have to be accepted, as only accepted tokens add nonces. They go through
            // the server's own check, so its table holds 10,000 further nonces when the first
            // token comes back.
            ASSERT_EQ(other_tokens_accepted(server.check(), c.others_before), c.others_before) << c.name;
        }
        // One request that reads and one that acts, so a refusal is shown to hold the relay
        // command back as well.
        for (const std::string& body : {std::string(get_profiles), relay})
        {
            const auto answer = server.post(body, c.token);
            EXPECT_EQ(value(answer, code), "SOAP-ENV:Sender") << c.name << answer;
            EXPECT_EQ(value(answer, subcode), "ter:NotAuthorized") << c.name;
            // The answer is the same for every case, so the client is not told which part of the
            // token was wrong.
            EXPECT_EQ(value(answer, reason), "Sender not Authorized") << c.name;
        }
    }
    EXPECT_EQ(server.published().size(), 1u);
    // The refusals are logged without passwords or digests, the user part once.
    EXPECT_TRUE(log.mentions("(no token)."));
    EXPECT_FALSE(log.mentions("no token, no token"));
    for (const auto& line : log.lines())
    {
        EXPECT_EQ(line.find("s3cret-word"), std::string::npos) << line;
        EXPECT_EQ(line.find("PasswordDigest"), std::string::npos) << line;
    }
}

TEST(Onvif_authentication, accepts_a_valid_digest_once)
{
    Onvif_test_server server(credentials());
    ASSERT_TRUE(server.start());
    Test_token token = good_token();
    token.nonce = "MTIzNDU2Nzg5MGFiY2RlZg=="; // a fixed nonce, so that the token can be sent again
    const std::string relay = "<tds:SetRelayOutputState><tds:RelayOutputToken>relay0</tds:RelayOutputToken>"
                              "<tds:LogicalState>active</tds:LogicalState></tds:SetRelayOutputState>";
    const auto first = server.post(relay, token);
    EXPECT_EQ(value(first, code), "") << first;
    ASSERT_EQ(server.published().size(), 1u);
    EXPECT_EQ(server.published()[0]->set_relay_output_state->relay_output_token, "relay0");
    // The same nonce again (a replay) is refused.
    EXPECT_EQ(value(server.post(relay, token), subcode), "ter:NotAuthorized");
    EXPECT_EQ(server.published().size(), 1u);
    // The answer does not echo the token.
    const auto profiles = server.post(get_profiles, good_token());
    EXPECT_EQ(count(profiles, "Profiles"), "2") << profiles;
    EXPECT_EQ(count(profiles, "UsernameToken"), "0");
}

TEST(Onvif_authentication, a_full_nonce_table_refuses_new_tokens_and_forgets_no_nonce_that_can_pass)
{
    keldo::test::Captured_log log;
    // Both the clock of the check and the Created times of the tokens read this variable, so the
    // test moves time without waiting.
    std::time_t now = std::time(nullptr);
    // The parameters are where the credentials come from, the clock in seconds, and the most
    // nonces to remember: three, so that the table fills at once.
    const auto check = std::make_shared<onvif_server::Username_token_check>(
        [] { return *credentials(); }, [&now] { return static_cast<std::int64_t>(now); }, 3);
    Memory_host host(check);
    ASSERT_TRUE(host.ready());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(host.accepts(other_nonce(i), now)) << i;
    // Full: a new token is refused, the remembered ones stay refused.
    EXPECT_FALSE(host.accepts(other_nonce(3), now));
    EXPECT_FALSE(host.accepts(other_nonce(0), now));
    EXPECT_EQ(check->remembered_nonces(), 3u);
    EXPECT_TRUE(log.mentions("3 nonces of tokens that could still pass are remembered"))
        << testing::PrintToString(log.messages());
    // Four minutes on, the tokens could still pass: still full.
    now += 240;
    EXPECT_FALSE(host.accepts(other_nonce(4), now));
    // Once their Created time is beyond the window they are forgotten.
    now += 61;
    // 240 + 61 = 301 seconds have passed since the first three tokens. Their entries are gone,
    // which makes room for the new one.
    EXPECT_TRUE(host.accepts(other_nonce(5), now));
    // This is the very first token again, nonce and Created time alike. Its nonce has been
    // forgotten, but now its age gets it refused, which is why the entry could be dropped.
    EXPECT_FALSE(host.accepts(other_nonce(0), now - 301)) << "a stale token";
    // Only the token accepted last is left; the stale one was not remembered.
    EXPECT_EQ(check->remembered_nonces(), 1u);
}

TEST(Onvif_authentication, reads_the_credentials_anew_for_each_request)
{
    auto store = credentials();
    Onvif_test_server server(store);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(count(server.post(get_profiles, good_token()), "Profiles"), "2");
    store->clear();
    // An empty store refuses everyone, unlike a server made without a store, which serves anyone.
    EXPECT_EQ(value(server.post(get_profiles, good_token()), subcode), "ter:NotAuthorized");
    EXPECT_FALSE(server.check()->has_credentials());
    EXPECT_NE(value(server.post(get_date), "string(//*[local-name()='Year'])"), "");
    store->emplace_back("admin", "s3cret-word");
    EXPECT_EQ(count(server.post(get_profiles, good_token()), "Profiles"), "2");
}

TEST(Onvif_authentication, credential_uri_matcher)
{
    const onvif_server::Credential_uri_matcher device("http://127.0.0.1:8080");
    struct Case
    {
        const char* record;
        bool accepted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", true},  {"//127.0.0.1", true},        {"http://127.0.0.1", true},
        {"//127.0.0.1:8080", true},       {"http://127.0.0.2:8080", false}, {"http://127.0.0.1:8081", false},
        {"https://127.0.0.1:8080", false}, {"onvif", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(device(c.record), c.accepted) << c.record;
}

// --- service faults and messages ---

TEST(Onvif_services, device_service)
{
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    const auto scopes = server.post("<tds:GetScopes/>");
    EXPECT_EQ(count(scopes, "Scopes"), "9") << scopes; // with PTZ
    EXPECT_NE(scopes.find("onvif://www.onvif.org/name/Test%20device"), std::string::npos);

    // The code of the fault sits two levels deep, hence second_subcode. An unknown relay is
    // refused before a message goes out.
    EXPECT_EQ(value(server.post("<tds:SetRelayOutputState><tds:RelayOutputToken>nope</tds:RelayOutputToken>"
                                "<tds:LogicalState>active</tds:LogicalState></tds:SetRelayOutputState>"),
                    second_subcode),
              "ter:RelayToken");
    EXPECT_TRUE(server.published().empty());
    EXPECT_EQ(count(server.post("<tds:GetRelayOutputs/>"), "RelayOutputs"), "2");

    server.post("<tds:SetHostname><tds:Name>renamed</tds:Name></tds:SetHostname>");
    // The name is asked for in a second request, so it must have been kept by the host and not
    // just echoed.
    const auto hostname = server.post("<tds:GetHostname/>");
    EXPECT_EQ(value(hostname, "string(//*[local-name()='Name'])"), "renamed") << hostname;
    EXPECT_EQ(value(hostname, "string(//*[local-name()='FromDHCP'])"), "false");
    const auto information = server.post("<tds:GetDeviceInformation/>");
    EXPECT_EQ(value(information, "string(//*[local-name()='SerialNumber'])"), "serial-1");
}

TEST(Onvif_services, media_service_faults)
{
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    struct Case
    {
        const char* setup;
        const char* fault;
    };
    // A stream setup is taken only for unicast over RTSP without a tunnel. Each of the first three
    // cases breaks one of these conditions. The last leaves the element out, which is answered
    // with the same code and not with the Receiver fault that a missing Velocity gets.
    const Case cases[] = {
        {"<trt:StreamSetup><tt:Stream>RTP-Multicast</tt:Stream><tt:Transport><tt:Protocol>RTSP</tt:Protocol>"
         "</tt:Transport></trt:StreamSetup>",
         "ter:InvalidStreamSetup"},
        {"<trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>UDP</tt:Protocol>"
         "</tt:Transport></trt:StreamSetup>",
         "ter:InvalidStreamSetup"},
        {"<trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>RTSP</tt:Protocol>"
         "<tt:Tunnel><tt:Protocol>HTTP</tt:Protocol></tt:Tunnel></tt:Transport></trt:StreamSetup>",
         "ter:InvalidStreamSetup"},
        {"", "ter:InvalidStreamSetup"},
    };
    for (const auto& c : cases)
    {
        const auto answer = server.post(std::string("<trt:GetStreamUri>") + c.setup +
                                        "<trt:ProfileToken>cam1</trt:ProfileToken></trt:GetStreamUri>");
        EXPECT_EQ(value(answer, second_subcode), c.fault) << c.setup << answer;
    }
    const auto uri = server.post("<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
                                 "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
                                 "<trt:ProfileToken>cam1</trt:ProfileToken></trt:GetStreamUri>");
    EXPECT_EQ(value(uri, "string(//*[local-name()='Uri'])"), "rtsp://127.0.0.1:8554/cam1") << uri;

    const auto created = server.post("<trt:CreateProfile><trt:Name>extra</trt:Name></trt:CreateProfile>");
    // The request named no token, so this one comes from the host. The next request sends it back
    // to show that a token can be given only once.
    const auto token = value(created, "string(//*[local-name()='Profile']/@token)");
    EXPECT_EQ(token.size(), 36u) << created;
    EXPECT_EQ(value(server.post("<trt:CreateProfile><trt:Name>again</trt:Name><trt:Token>" + token +
                                "</trt:Token></trt:CreateProfile>"),
                    second_subcode),
              "ter:ProfileExists");
    // Profiles made from the cameras are fixed, while the one created above can be deleted.
    EXPECT_EQ(value(server.post("<trt:DeleteProfile><trt:ProfileToken>cam1</trt:ProfileToken></trt:DeleteProfile>"),
                    second_subcode),
              "ter:DeletionOfFixedProfile");
    EXPECT_EQ(value(server.post("<trt:DeleteProfile><trt:ProfileToken>" + token + "</trt:ProfileToken></trt:DeleteProfile>"),
                    code),
              "");
    // The configuration exists but the profile does not, so the fault has to name the profile.
    EXPECT_EQ(value(server.post("<trt:AddVideoEncoderConfiguration><trt:ProfileToken>none</trt:ProfileToken>"
                                "<trt:ConfigurationToken>grabber1</trt:ConfigurationToken></trt:AddVideoEncoderConfiguration>"),
                    second_subcode),
              "ter:NoProfile");
}

// Writes a whole encoder configuration, of which only the two limits and the token vary. The other
// values stay the same in each call, so an answer that differs comes from these three.
std::string set_encoder(int frame_rate_limit, int bitrate_limit, const std::string& token = "grabber1")
{
    return "<trt:SetVideoEncoderConfiguration><trt:Configuration token=\"" + token +
           "\"><tt:Name>" + token +
           "</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>H264</tt:Encoding>"
           "<tt:Resolution><tt:Width>1280</tt:Width><tt:Height>720</tt:Height></tt:Resolution>"
           "<tt:Quality>1</tt:Quality><tt:RateControl><tt:FrameRateLimit>" +
           std::to_string(frame_rate_limit) +
           "</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval><tt:BitrateLimit>" +
           std::to_string(bitrate_limit) +
           "</tt:BitrateLimit></tt:RateControl><tt:H264><tt:GovLength>30</tt:GovLength>"
           "<tt:H264Profile>High</tt:H264Profile></tt:H264><tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type>"
           "<tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address><tt:Port>8600</tt:Port><tt:TTL>1</tt:TTL>"
           "<tt:AutoStart>false</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
           "</trt:Configuration><trt:ForcePersistence>true</trt:ForcePersistence>"
           "</trt:SetVideoEncoderConfiguration>";
}

TEST(Onvif_services, encoder_options_without_tokens_and_encoder_writes_seen_by_the_profiles)
{
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    const std::string frame_rate_range =
        "string(//*[local-name()='H264']/*[local-name()='FrameRateRange']/*[local-name()='Max'])";

    // Clients ask for the options without naming a configuration or profile.
    for (const std::string request :
         {"<trt:GetVideoEncoderConfigurationOptions/>",
          "<trt:GetVideoEncoderConfigurationOptions><trt:ConfigurationToken>grabber1</trt:ConfigurationToken>"
          "</trt:GetVideoEncoderConfigurationOptions>",
          "<trt:GetVideoEncoderConfigurationOptions><trt:ProfileToken>cam1</trt:ProfileToken>"
          "</trt:GetVideoEncoderConfigurationOptions>"})
    {
        const auto options = server.post(request);
        EXPECT_EQ(value(options, code), "") << request << options;
        EXPECT_EQ(value(options, frame_rate_range), "30") << request << options;
    }
    EXPECT_EQ(value(server.post("<trt:GetVideoEncoderConfigurationOptions><trt:ProfileToken>none</trt:ProfileToken>"
                                "</trt:GetVideoEncoderConfigurationOptions>"),
                    second_subcode),
              "ter:NoProfile");

    // The profile is picked by its token because GetProfiles returns both cameras, and the first
    // match could otherwise be the other one.
    const std::string bitrate_of_cam1 =
        "string(//*[local-name()='Profiles' and @token='cam1']//*[local-name()='BitrateLimit'])";
    const std::string rate_of_cam1 =
        "string(//*[local-name()='Profiles' and @token='cam1']//*[local-name()='FrameRateLimit'])";

    const std::string frame_rate_minimum =
        "string(//*[local-name()='H264']/*[local-name()='FrameRateRange']/*[local-name()='Min'])";
    EXPECT_EQ(value(server.post("<trt:GetVideoEncoderConfigurationOptions/>"), frame_rate_minimum), "1");

    // A write within the options shows in GetProfile, GetProfiles and
    // GetVideoEncoderConfiguration alike: one shared configuration.
    EXPECT_EQ(value(server.post(set_encoder(25, 2048)), code), "");
    // grabber1 is the encoder configuration that the profile cam1 uses, so the write has to show
    // there without the profile being touched.
    const auto profile = server.post("<trt:GetProfile><trt:ProfileToken>cam1</trt:ProfileToken></trt:GetProfile>");
    EXPECT_EQ(value(profile, "string(//*[local-name()='FrameRateLimit'])"), "25") << profile;
    EXPECT_EQ(value(profile, "string(//*[local-name()='BitrateLimit'])"), "2048") << profile;
    EXPECT_EQ(value(server.post(get_profiles), rate_of_cam1), "25");
    EXPECT_EQ(value(server.post("<trt:GetVideoEncoderConfiguration><trt:ConfigurationToken>grabber1"
                                "</trt:ConfigurationToken></trt:GetVideoEncoderConfiguration>"),
                    "string(//*[local-name()='BitrateLimit'])"),
              "2048");

    // A frame-rate limit outside the offered range is refused, not silently
    // brought into range while the answer says success; nothing changes.
    struct Case
    {
        int frame_rate_limit;
        const char* token;
        const char* fault;
    };
    // The offered range is 1 to 30, so 31 and 0 lie just outside it on either side. The third case
    // has an allowed rate, so only its token can be the reason for the fault.
    const Case refused[] = {{31, "grabber1", "ter:ConfigModify"},
                            {0, "grabber1", "ter:ConfigModify"},
                            {30, "unknown", "ter:NoConfig"}};
    // The bitrate of 4096 differs from the stored 2048. A write that was refused for its frame
    // rate but had already set the bitrate would show up below.
    for (const auto& c : refused)
        EXPECT_EQ(value(server.post(set_encoder(c.frame_rate_limit, 4096, c.token)), second_subcode), c.fault)
            << c.frame_rate_limit << " " << c.token;
    const auto profiles = server.post(get_profiles);
    EXPECT_EQ(value(profiles, rate_of_cam1), "25") << profiles;
    EXPECT_EQ(value(profiles, bitrate_of_cam1), "2048") << profiles;
    // Encoder settings are kept in the host and are not sent to the bus.
    EXPECT_TRUE(server.published().empty());
}

TEST(Onvif_services, ptz_moves_and_stops_reach_the_bus)
{
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    // cam2 exists but has no PTZ, and the next profile does not exist at all; a client can tell
    // the two by the code.
    EXPECT_EQ(value(server.post("<tptz:ContinuousMove><tptz:ProfileToken>cam2</tptz:ProfileToken><tptz:Velocity>"
                                "<tt:Zoom x=\"0.5\"/></tptz:Velocity></tptz:ContinuousMove>"),
                    second_subcode),
              "ter:NoPTZProfile");
    EXPECT_EQ(value(server.post("<tptz:ContinuousMove><tptz:ProfileToken>none</tptz:ProfileToken><tptz:Velocity>"
                                "<tt:Zoom x=\"0.5\"/></tptz:Velocity></tptz:ContinuousMove>"),
                    second_subcode),
              "ter:NoProfile");
    EXPECT_TRUE(server.published().empty());
    const auto moved = server.post("<tptz:ContinuousMove><tptz:ProfileToken>cam1</tptz:ProfileToken><tptz:Velocity>"
                                   "<tt:PanTilt x=\"-0.5\" y=\"2.0\"/><tt:Zoom x=\"-0.3\"/></tptz:Velocity></tptz:ContinuousMove>");
    EXPECT_EQ(value(moved, code), "") << moved;
    // The request names neither axis. The host passes that on and does not set both flags itself.
    server.post("<tptz:Stop><tptz:ProfileToken>cam1</tptz:ProfileToken></tptz:Stop>");
    const auto published = server.published();
    ASSERT_EQ(published.size(), 2u);
    ASSERT_TRUE(published[0]->continuous_move);
    EXPECT_FLOAT_EQ(published[0]->continuous_move->velocity.pan_tilt->x, -0.5f);
    // No time-out in the request: the configuration's default (1 s).
    EXPECT_EQ(published[0]->continuous_move->timeout, std::optional<std::int64_t>(1000000000));
    ASSERT_TRUE(published[1]->stop);
    EXPECT_FALSE(published[1]->stop->pan_tilt);
    EXPECT_FALSE(published[1]->stop->zoom);
    EXPECT_EQ(value(server.post("<tptz:GetNode><tptz:NodeToken>none</tptz:NodeToken></tptz:GetNode>"), second_subcode),
              "ter:NoEntity");
}

TEST(Onvif_services, device_io_and_digital_input_events)
{
    keldo::test::Captured_log log;
    Onvif_test_server server;
    ASSERT_TRUE(server.start());
    const auto options = server.post("<tmd:GetRelayOutputOptions><tmd:RelayOutputToken>nope</tmd:RelayOutputToken>"
                                     "</tmd:GetRelayOutputOptions>");
    // An unknown token gives an empty list and no fault here, unlike SetRelayOutputState in the
    // device service.
    EXPECT_EQ(value(options, code), "") << options;
    EXPECT_EQ(count(options, "RelayOutputOptions"), "0");
    EXPECT_EQ(count(server.post("<tmd:GetRelayOutputOptions/>"), "RelayOutputOptions"), "2");

    // The known input comes first and the unknown one second. That input1 still reads open below
    // shows that the list is taken as a whole or not at all.
    const auto unknown = server.post("<tmd:SetDigitalInputConfigurations><tmd:DigitalInputs token=\"input1\" "
                                     "IdleState=\"closed\"/><tmd:DigitalInputs token=\"other\" IdleState=\"closed\"/>"
                                     "</tmd:SetDigitalInputConfigurations>");
    EXPECT_EQ(value(unknown, reason), "The requested configuration indicated by Token 'other' does not exist.")
        << unknown;
    EXPECT_EQ(value(server.post("<tmd:GetDigitalInputs/>"), "string(//*[local-name()='DigitalInputs']/@IdleState)"),
              "open");
    const auto no_idle = server.post("<tmd:SetDigitalInputConfigurations><tmd:DigitalInputs token=\"input1\"/>"
                                     "</tmd:SetDigitalInputConfigurations>");
    EXPECT_EQ(value(no_idle, second_subcode), "ter:SettingsInvalid") << no_idle;

    EXPECT_EQ(value(server.post("<tmd:SetRelayOutputState><tmd:RelayOutputToken>relay1</tmd:RelayOutputToken>"
                                "<tmd:LogicalState>inactive</tmd:LogicalState></tmd:SetRelayOutputState>"),
                    code),
              "");
    ASSERT_EQ(server.published().size(), 1u);
    EXPECT_EQ(server.published()[0]->set_relay_output_state->logical_state,
              keldo::ext::gsoap::onvif::data::tt::Relay_logical_state::inactive);

    // The subscription has to exist before the input changes, so that the event has somewhere to
    // wait for the pull.
    const auto created = server.post("<tev:CreatePullPointSubscription/>", std::nullopt, "/onvif/Events");
    const auto address = value(created, "string(//*[local-name()='Address'])");
    ASSERT_NE(address, "");
    EXPECT_FALSE(server.server().set_digital_input_state("nope", true));
    EXPECT_TRUE(log.contains("ONVIF server, DeviceIOBindingService: No digital input with token 'nope'."));
    EXPECT_TRUE(server.server().set_digital_input_state("input1", true));
    // The address from the subscription's own answer goes into the To header, as this is what
    // names the subscription to pull from. PT1S bounds the wait to one second if no event is
    // there.
    const std::string pull =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\">"
        "<s:Header><wsa5:To>" + address + "</wsa5:To></s:Header><s:Body><tev:PullMessages><tev:Timeout>PT1S</tev:Timeout>"
        "<tev:MessageLimit>10</tev:MessageLimit></tev:PullMessages></s:Body></s:Envelope>";
    const auto events = keldo::test::soap_post(address, pull, std::nullopt, true);
    EXPECT_NE(events.find("InputToken"), std::string::npos) << events;
    EXPECT_EQ(value(events, "string(//*[local-name()='SimpleItem' and @Name='LogicalState']/@Value)"), "true");
}

} // namespace
