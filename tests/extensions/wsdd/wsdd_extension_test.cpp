#include "wsdd_extension.h"
#include "wsdd_extension_onvif_discoverer.h"

#include "keldo/ext/gsoap/disco/client/wsdd_client.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include "support/captured_log.h"
#include "support/component/discovered_devices.h"
#include "support/peers/namespace_self_run.h"
#include "support/service/service_tool_run.h"
#include "support/temporary_folder.h"

#include <boost/program_options.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace po = boost::program_options;
namespace data = keldo::ext::gsoap::disco::data;
namespace proto = keldo::pb::controlmessages::v1;
using xtn::wsdd::Wsdd_extension_onvif_discoverer;

data::wsdd::Probe_match_type match(const std::string& address, std::optional<std::string> x_addrs,
                                   std::optional<std::string> scopes = std::nullopt)
{
    data::wsdd::Probe_match_type m;
    m.endpoint_reference.address = address;
    m.x_addrs = std::move(x_addrs);
    if (scopes)
    {
        m.scopes = std::make_shared<data::wsdd::Scopes_type>();
        m.scopes->item = *scopes;
    }
    m.types = "tdn:NetworkVideoTransmitter";
    m.metadata_version = 4;
    return m;
}

struct Address_case
{
    std::vector<std::optional<std::string>> x_addrs;
    std::set<std::string> addresses;
};

TEST(Wsdd_extension, device_addresses_split_every_blank_drop_empty_pieces_and_duplicates)
{
    const std::vector<Address_case> cases{
        {{}, {}},
        {{std::nullopt}, {}},
        {{std::string("   ")}, {}},
        {{std::string("http://b/ http://a/")}, {"http://a/", "http://b/"}},
        {{std::string("http://a/"), std::string("http://a/")}, {"http://a/"}},
        {{std::string(" http://a/  http://b/ "), std::nullopt}, {"http://a/", "http://b/"}},
    };
    for (const auto& c : cases)
    {
        data::wsdd::Probe_matches_type matches;
        for (const auto& x : c.x_addrs)
            matches.push_back(match("urn:uuid:1", x));
        EXPECT_EQ(xtn::wsdd::device_addresses(matches), c.addresses) << testing::PrintToString(c.x_addrs);
    }
}

TEST(Wsdd_extension, prints_every_match_in_arrival_order_with_scopes_four_blanks_deep)
{
    std::ostringstream out;
    xtn::wsdd::print_devices(
        out, {match("urn:uuid:b", std::string("http://10.0.0.2/ http://10.0.0.1/"),
                    std::string("onvif://www.onvif.org/name/Front%20Door  onvif://www.onvif.org/type/ptz")),
              match("urn:uuid:a", std::nullopt), match("urn:uuid:b", std::string("http://10.0.0.2/"))});
    EXPECT_EQ(out.str(), "Found ONVIF device:\n"
                         "  WSA endpoint reference address: urn:uuid:b\n"
                         "  Scopes:\n"
                         "    onvif://www.onvif.org/name/Front Door\n"
                         "    onvif://www.onvif.org/type/ptz\n"
                         "  Address: http://10.0.0.2/ http://10.0.0.1/\n"
                         "\n"
                         "Found ONVIF device:\n"
                         "  WSA endpoint reference address: urn:uuid:a\n"
                         "\n"
                         "Found ONVIF device:\n"
                         "  WSA endpoint reference address: urn:uuid:b\n"
                         "  Address: http://10.0.0.2/\n"
                         "\n");
}

TEST(Wsdd_extension, disable_option_leaves_the_factory_without_discoverers)
{
    for (const bool disable : {false, true})
    {
        xtn::wsdd::Wsdd_extension extension;
        EXPECT_EQ(extension.name(), "keldo::xtn::wsdd::Wsdd_extension");
        std::vector<std::string> arguments;
        if (disable)
            arguments.push_back("--wsdd-onvif-disable");
        po::variables_map variables;
        po::store(po::command_line_parser(arguments).options(extension.options_description()).run(),
                  variables);
        po::notify(variables);
        EXPECT_EQ(extension.process(variables), std::nullopt);
        const auto first = extension.discoverer_factory()->create_discoverers();
        const auto second = extension.discoverer_factory()->create_discoverers();
        ASSERT_EQ(first.size(), disable ? 0u : 1u);
        if (!disable)
        {
            EXPECT_EQ(first[0]->name(), "keldo::xtn::wsdd::Wsdd_extension_onvif_discoverer");
            EXPECT_NE(first[0], second[0]);
        }
    }
}

// Two canned answers: two addresses in descending order, then one of them
// again with a run of blanks.
const char* const first_answer =
    R"(<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" )"
    R"(xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" )"
    R"(xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" xmlns:dn="http://www.onvif.org/ver10/network/wsdl">)"
    R"(<s:Header><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>)"
    R"(<a:MessageID>urn:uuid:answer-1</a:MessageID><a:RelatesTo>@RELATES_TO@</a:RelatesTo></s:Header>)"
    R"(<s:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:cam-b</a:Address>)"
    R"(</a:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>)"
    R"(<d:Scopes>onvif://www.onvif.org/name/Front%20Door  onvif://www.onvif.org/type/video_encoder</d:Scopes>)"
    R"(<d:XAddrs>http://10.0.0.2/onvif/device_service http://10.0.0.1/onvif/device_service</d:XAddrs>)"
    R"(<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>)";
const char* const second_answer =
    R"(<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" )"
    R"(xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" )"
    R"(xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery">)"
    R"(<s:Header><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>)"
    R"(<a:MessageID>urn:uuid:answer-2</a:MessageID><a:RelatesTo>@RELATES_TO@</a:RelatesTo></s:Header>)"
    R"(<s:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:cam-a</a:Address>)"
    R"(</a:EndpointReference><d:XAddrs>http://10.0.0.1/onvif/device_service  </d:XAddrs>)"
    R"(<d:MetadataVersion>2</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>)";

const char* const printed_answers = "Found ONVIF device:\n"
                                    "  WSA endpoint reference address: urn:uuid:cam-b\n"
                                    "  Scopes:\n"
                                    "    onvif://www.onvif.org/name/Front Door\n"
                                    "    onvif://www.onvif.org/type/video_encoder\n"
                                    "  Address: http://10.0.0.2/onvif/device_service "
                                    "http://10.0.0.1/onvif/device_service\n"
                                    "\n"
                                    "Found ONVIF device:\n"
                                    "  WSA endpoint reference address: urn:uuid:cam-a\n"
                                    "  Address: http://10.0.0.1/onvif/device_service  \n"
                                    "\n";

// The Python responder with the answers, running until destroyed.
class Responder
{
  public:
    // flood_seconds: the answers again and again for that long after each
    // Probe; options: the responder's others ("--delay 0.3 --from 127.0.0.2").
    Responder(const fs::path& folder, const std::vector<std::string>& answers, int flood_seconds = 0,
              const std::string& options = {})
    {
        std::string command =
            std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_WSDD_RESPONDER + " " + options;
        if (flood_seconds > 0)
            command += " --flood " + std::to_string(flood_seconds);
        static int files = 0;
        for (std::size_t i = 0; i < answers.size(); ++i)
        {
            const fs::path file = folder / ("answer" + std::to_string(files++) + ".xml");
            std::ofstream(file) << answers[i];
            command += " " + file.string();
        }
        // Its standard output goes to a file; its input is the pipe whose
        // closing ends it.
        ready_file_ = folder / ("responder" + std::to_string(files) + ".out");
        pipe_ = ::popen((command + " >" + ready_file_.string() + " 2>&1").c_str(), "w");
    }
    ~Responder()
    {
        if (pipe_)
            ::pclose(pipe_);
    }

    bool ready() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            std::ifstream in(ready_file_);
            std::string line;
            if (std::getline(in, line) && line == "ready")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    fs::path ready_file_;
    FILE* pipe_ = nullptr;
};

std::vector<proto::discovery::DiscoveredDeviceMessage> discover(res::Discoverer& discoverer)
{
    One_device_reports reports;
    discoverer.discover(reports.collector());
    return reports.devices;
}

} // namespace

TEST(Wsdd_extension_probe, discoverer_reports_each_address_once_in_ascending_order)
{
    run_in_own_namespace("Wsdd_extension_probe_inside.discoverer");
}

TEST(Wsdd_extension_probe, discoverer_without_answers_finds_nothing)
{
    run_in_own_namespace("Wsdd_extension_probe_inside.no_answers");
}

TEST(Wsdd_extension_probe, answers_to_another_probe_are_dropped)
{
    run_in_own_namespace("Wsdd_extension_probe_inside.foreign_answers");
}

TEST(Wsdd_extension_probe, a_datagram_that_is_no_probe_matches_of_ours_is_passed_over)
{
    run_in_own_namespace("Wsdd_extension_probe_inside.junk_before_the_answer");
}

TEST(Wsdd_extension_probe, a_flood_of_answers_ends_at_the_deadline)
{
    run_in_own_namespace("Wsdd_extension_probe_inside.flood");
}

TEST(Wsdd_extension_probe, a_sender_of_more_matches_than_the_bound_leaves_another_device_found)
{
    run_in_own_namespace("Wsdd_extension_probe_inside.many_matches_of_one_sender");
}

TEST(Wsdd_extension_probe, service_option_prints_the_answers_and_ends)
{
    run_in_own_namespace("Wsdd_extension_probe_inside.print_option");
}

TEST(Wsdd_extension_probe_inside, discoverer)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Temporary_folder folder;
    Responder responder(folder.path(), {first_answer, second_answer});
    ASSERT_TRUE(responder.ready());
    Captured_log log;
    Wsdd_extension_onvif_discoverer discoverer;
    const auto devices = discover(discoverer);
    ASSERT_EQ(devices.size(), 2u) << testing::PrintToString(log.messages());
    const std::vector<std::string> expected{"http://10.0.0.1/onvif/device_service",
                                            "http://10.0.0.2/onvif/device_service"};
    for (std::size_t i = 0; i < devices.size(); ++i)
    {
        EXPECT_EQ(devices[i].deviceid(), expected[i]);
        EXPECT_EQ(devices[i].discovererid(), "keldo::xtn::wsdd::Wsdd_extension_onvif_discoverer");
        EXPECT_EQ(devices[i].grabbertype(), "");
        EXPECT_EQ(devices[i].grabbername(), "");
        EXPECT_EQ(devices[i].displayinfo(), "ONVIF device with URI '" + expected[i] + "'.");
        EXPECT_EQ(devices[i].properties_size(), 0);
        bool has_uri = false;
        for (const auto& definition : devices[i].propertydefinitions())
            has_uri = has_uri || (definition.id() == "onvif_device_uri" &&
                                  definition.ShortDebugString().find(expected[i]) != std::string::npos);
        EXPECT_TRUE(has_uri) << devices[i].ShortDebugString();
    }
    EXPECT_TRUE(log.contains("WSDD extension ONVIF discoverer: Found ONVIF 2 device(s): "
                             "http://10.0.0.1/onvif/device_service, http://10.0.0.2/onvif/device_service."))
        << testing::PrintToString(log.messages());
}

TEST(Wsdd_extension_probe_inside, no_answers)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Temporary_folder folder;
    Responder responder(folder.path(), {});
    ASSERT_TRUE(responder.ready());
    Captured_log log;
    Wsdd_extension_onvif_discoverer discoverer;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(discover(discoverer).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(450));
    EXPECT_TRUE(log.contains("WSDD extension ONVIF discoverer: Found no ONVIF devices."))
        << testing::PrintToString(log.messages());
}

TEST(Wsdd_extension_probe_inside, foreign_answers)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Temporary_folder folder;
    // Forged answers: right in every other way, but related to no Probe of ours.
    std::string forged = first_answer;
    forged.replace(forged.find("@RELATES_TO@"), 12, "urn:uuid:0badf00d-0000-4000-8000-000000000000");
    Responder responder(folder.path(), {forged, forged});
    ASSERT_TRUE(responder.ready());
    Captured_log log;
    Wsdd_extension_onvif_discoverer discoverer;
    EXPECT_TRUE(discover(discoverer).empty());
    EXPECT_TRUE(log.contains("WSDD extension ONVIF discoverer: Found no ONVIF devices."))
        << testing::PrintToString(log.messages());
    EXPECT_TRUE(log.mentions("WSDD Probe: dropped 2 answers that are no ProbeMatches of ours"))
        << testing::PrintToString(log.messages());
}

TEST(Wsdd_extension_probe_inside, junk_before_the_answer)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    const std::string envelope_start =
        R"(<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" )"
        R"(xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" )"
        R"(xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"><s:Header>)"
        R"(<a:RelatesTo>@RELATES_TO@</a:RelatesTo></s:Header><s:Body>)";
    const std::pair<const char*, std::string> cases[] = {
        {"<x/>", "<x/>"},
        {"a SOAP Fault", envelope_start +
                             "<s:Fault><s:Code><s:Value>s:Sender</s:Value></s:Code><s:Reason>"
                             "<s:Text xml:lang=\"en\">no</s:Text></s:Reason></s:Fault></s:Body></s:Envelope>"},
        {"a Hello", envelope_start + "<d:Hello><a:EndpointReference><a:Address>urn:uuid:x</a:Address>"
                                     "</a:EndpointReference><d:MetadataVersion>1</d:MetadataVersion></d:Hello>"
                                     "</s:Body></s:Envelope>"},
        {"an empty body", envelope_start + "</s:Body></s:Envelope>"},
    };
    for (const auto& [what, junk] : cases)
    {
        Temporary_folder folder;
        Responder responder(folder.path(), {junk, second_answer});
        ASSERT_TRUE(responder.ready()) << what;
        Captured_log log;
        Wsdd_extension_onvif_discoverer discoverer;
        const auto devices = discover(discoverer);
        ASSERT_EQ(devices.size(), 1u) << what << testing::PrintToString(log.messages());
        EXPECT_EQ(devices[0].deviceid(), "http://10.0.0.1/onvif/device_service") << what;
    }
}

TEST(Wsdd_extension_probe_inside, flood)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Temporary_folder folder;
    // A datagram that is no XML comes first each time: it does not end the answers.
    Responder responder(folder.path(), {"hello", first_answer, second_answer}, 30);
    ASSERT_TRUE(responder.ready());
    Wsdd_extension_onvif_discoverer discoverer;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(discover(discoverer).size(), 2u);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, ext::gsoap::disco::client::Wsdd_client::probe_deadline + std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// One address answers at once with more matches than a probe takes; a real
// device of another address answers after its random delay: its match is
// kept, and the first sender's give way to it.
TEST(Wsdd_extension_probe_inside, many_matches_of_one_sender)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Temporary_folder folder;
    std::vector<std::string> forged;
    for (int datagram = 0, n = 0; datagram < 8; ++datagram)
    {
        std::string matches;
        for (int i = 0; i < 150; ++i, ++n)
            matches += "<d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:forged-" + std::to_string(n) +
                       "</a:Address></a:EndpointReference><d:XAddrs>http://10.9.0.1/onvif/device_service"
                       "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>";
        std::string answer = second_answer;
        const auto begin = answer.find("<d:ProbeMatch>");
        const auto end = answer.find("</d:ProbeMatches>");
        answer.replace(begin, end - begin, matches);
        forged.push_back(answer);
    }
    Responder forger(folder.path(), forged, 1, "--from 127.0.0.2");
    Responder real(folder.path(), {first_answer}, 0, "--delay 0.3");
    ASSERT_TRUE(forger.ready());
    ASSERT_TRUE(real.ready());
    const auto conversation = ext::gsoap::disco::client::Wsdd_client_context::open_multicast();
    conversation->set_timeout(1.0);
    const auto found = conversation->client().probe({});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), ext::gsoap::disco::client::Wsdd_client::max_probe_matches);
    EXPECT_EQ(std::count_if(found->begin(), found->end(),
                            [](const auto& match)
                            { return match.endpoint_reference.address == "urn:uuid:cam-b"; }),
              1);
}

TEST(Wsdd_extension_probe_inside, print_option)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Temporary_folder folder;
    Responder responder(folder.path(), {first_answer, second_answer});
    ASSERT_TRUE(responder.ready());
    const fs::path extensions = folder.path() / "extensions";
    fs::create_directories(extensions);
    fs::copy(KELDO_TEST_WSDD_EXTENSION_DIR, extensions / "wsdd", fs::copy_options::recursive);
    // The disable switch has no effect beside the printing.
    const auto run =
        run_service_tool(extensions, folder.path(), {"--wsdd-onvif-info", "--wsdd-onvif-disable"});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find(printed_answers), std::string::npos) << run.output;
}

} // namespace keldo::test
