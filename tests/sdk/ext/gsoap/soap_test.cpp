// The gSOAP context wrapper: its modes, time-outs and fault answers, and the
// answers of operations that are not offered.
#include "keldo/exception.h"
#include "keldo/ext/gsoap/util/faults.h"
#include "keldo/ext/gsoap/util/soap.h"

#include "support/captured_log.h"

#include "stdsoap2.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

using keldo::ext::gsoap::util::Soap;

// Checks the Soap wrapper mainly through the gSOAP context it holds: start creates the context,
// settings and faults are stored in it, and stop releases it. Tests call start first, since
// context() is null until then. Fault answers are caught by pointing the context's output stream
// at a string, and log messages by Captured_log. The last test needs no context, as it calls free
// functions that log and return an error code.
TEST(Soap, starts_a_context_per_io_mode_and_releases_it_on_stop)
{
    struct Case
    {
        int io_mode;
        bool created;
        bool udp;
    };
    // 7 is neither of the two modes, so start leaves the context null, and stop must cope with
    // that.
    for (const Case& c : {Case{Soap::tcp, true, false}, Case{Soap::udp, true, true}, Case{7, false, false}})
    {
        SCOPED_TRACE(c.io_mode);
        Soap soap(c.io_mode);
        EXPECT_EQ(soap.type(), 1);
        EXPECT_EQ(soap.context(), nullptr);
        soap.start();
        ASSERT_EQ(soap.context() != nullptr, c.created);
        if (c.created)
        {
            struct soap* first = soap.context();
            EXPECT_EQ((first->omode & SOAP_IO_UDP) != 0, c.udp);
            // A second start keeps the existing context, so settings already made on it are not
            // lost.
            soap.start();
            EXPECT_EQ(soap.context(), first);
        }
        soap.stop();
        EXPECT_EQ(soap.context(), nullptr);
    }
}

TEST(Soap, stores_whole_seconds_as_such_and_fractions_as_negative_microseconds)
{
    struct Case
    {
        double seconds;
        int stored;
    };
    Soap soap;
    soap.start();
    // gSOAP reads a positive time-out as seconds and a negative one as microseconds, so 0.25
    // becomes -250000. 1e-7 is a tenth of a microsecond and ends up as 0, the same value as no
    // time-out.
    for (const Case& c : {Case{5, 5}, Case{0.25, -250000}, Case{1.5, -1500000}, Case{0, 0}, Case{1e-7, 0},
                          Case{2147483647.0, 2147483647}})
    {
        SCOPED_TRACE(c.seconds);
        soap.set_timeout(c.seconds);
        soap.set_send_timeout(c.seconds);
        soap.set_transfer_timeout(c.seconds);
        soap.set_accept_timeout(c.seconds);
        EXPECT_EQ(soap.context()->recv_timeout, c.stored);
        EXPECT_EQ(soap.context()->send_timeout, c.stored);
        EXPECT_EQ(soap.context()->transfer_timeout, c.stored);
        EXPECT_EQ(soap.context()->accept_timeout, c.stored);
    }
    // Outside 32 bits (also as microseconds), and not a number.
    for (double seconds : {2147483648.0, 2147.5, -1e12, std::nan("")})
    {
        // 2147.5 is small as seconds, but its fraction forces microseconds, and 2147500000 exceeds
        // the 32-bit maximum of 2147483647.
        SCOPED_TRACE(seconds);
        EXPECT_THROW(soap.set_timeout(seconds), keldo::Bad_cast_to);
    }
}

TEST(Soap, answers_a_fault_only_when_the_context_holds_an_error)
{
    Soap soap;
    soap.start();
    std::ostringstream out;
    soap.context()->os = &out;
    keldo::log::Log_record_header header(keldo::log::Severity::Info);
    {
        keldo::test::Captured_log log;
        // With no error in the context, the call must neither log nor write an answer.
        soap.respond_with_fault("ONVIF Server \"s\"", header);
        EXPECT_TRUE(log.messages().empty());
        EXPECT_TRUE(out.str().empty());
    }
    // Stores the fault in the context and returns gSOAP's SOAP_FAULT, which is the error number in
    // the log line below.
    EXPECT_EQ(soap.receiver_fault("It broke."), 12);
    EXPECT_NE(soap.fault_text().find("It broke."), std::string::npos);
    keldo::test::Captured_log log;
    soap.respond_with_fault("ONVIF Server \"s\"", header);
    EXPECT_TRUE(log.contains("ONVIF Server \"s\": Responding with fault due to error number 12."));
    EXPECT_NE(out.str().find("It broke."), std::string::npos);
    // The stream is destroyed before the wrapper, as it was declared later, so the context must
    // let go of it first.
    soap.context()->os = nullptr;
    soap.end_request();
}

TEST(Soap, binds_a_loopback_port_with_address_reuse)
{
    Soap soap;
    soap.start();
    soap.set_reuse_address();
    // Port 0 lets the system choose a free port, so the test cannot collide with another program.
    EXPECT_TRUE(soap.bind(std::string("127.0.0.1"), 0));
    EXPECT_TRUE(soap.has_no_socket_error());
    Soap taken;
    taken.start();
    // 256 is beyond the range of an IPv4 octet, so there is no such address to bind to.
    EXPECT_FALSE(taken.bind(std::string("256.1.1.1"), 0));
}

// The whole captured text, each line followed by a line break (a message
// with a line break is one line, the break written as "\n").
std::string log_text(const keldo::test::Captured_log& log)
{
    std::string text;
    for (const std::string& line : log.lines())
        text += line + "\n";
    return text;
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(Not_offered_operations, log_their_text_once_and_answer_no_method)
{
    using namespace keldo::ext::gsoap::util;
    struct Case
    {
        int (*report)(const std::string&);
        const char* severity;
        const char* heading;
    };
    const std::string declaration = "virtual int AddScopes( _tds__AddScopes *tds__AddScopes, "
                                    "_tds__AddScopesResponse &tds__AddScopesResponse) final override";
    for (const Case& c :
         {Case{report_not_implemented, "[Warning]", "Mandatory ONVIF profile S function not implemented:"},
          Case{report_device_io_not_implemented, "[Info]",
               "ONVIF profile S device IO function not implemented:"}})
    {
        SCOPED_TRACE(c.heading);
        keldo::test::Captured_log log;
        // 13 is gSOAP's SOAP_NO_METHOD.
        EXPECT_EQ(c.report(declaration), 13);
        const std::string text = log_text(log);
        EXPECT_EQ(count_of(text, c.heading), 1u) << text;
        // The heading and the declaration are one message, so the break between them appears as a
        // backslash and an n, while the real line break comes from log_text.
        EXPECT_NE(text.find(std::string(c.severity) + " [1x] " + c.heading + "\\n" + declaration + "\n"),
                  std::string::npos)
            << text;
    }
}

} // namespace
