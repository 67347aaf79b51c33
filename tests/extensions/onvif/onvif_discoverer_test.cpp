// The ONVIF extension's discoverer against ONVIF servers of our own on
// 127.0.0.1: which credentials it tries in which order, the records it makes
// of each media profile, and its log lines; and the matcher that picks the
// stored credentials of a device.
#include "onvif_extension_discoverer.h"

#include "keldo/auth/secret.h"
#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/xtn/credentials_manager_subject_holder.h"

#include "support/captured_log.h"
#include "support/component/discovered_devices.h"
#include "support/peers/free_port.h"
#include "support/peers/onvif/onvif_test_server.h"
#include "wsdd_entries.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace proto = pb::controlmessages::v1;
using Entry = proto::discovery::DiscoveredDeviceMessage;
using xtn::onvif::credential_uri_matcher;

const std::string& wsdd_id = wsdd_discoverer_id;
const std::string onvif_id = "keldo::xtn::onvif::Onvif_extension_discoverer";

TEST(Credential_uri_matcher, compares_scheme_host_and_port_where_both_give_one)
{
    struct Case
    {
        std::string device;
        std::string record;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"http://10.0.0.5:8080/onvif/device_service", "http://10.0.0.5:8080/onvif/device_service", true},
        // A host alone applies whatever the scheme and port.
        {"http://10.0.0.5:8080/onvif/device_service", "//10.0.0.5", true},
        {"https://10.0.0.5/onvif/device_service", "//10.0.0.5", true},
        // No authority: no host, so every host.
        {"http://10.0.0.5:8080/onvif/device_service", "", true},
        {"http://10.0.0.5:8080/onvif/device_service", "10.0.0.9", true},
        {"http://10.0.0.5:8080/onvif/device_service", "http:", true},
        // Another host, another port, another scheme.
        {"http://10.0.0.5:8080/onvif/device_service", "//10.0.0.6", false},
        {"http://10.0.0.5:8080/onvif/device_service", "http://10.0.0.5:8081", false},
        {"http://10.0.0.5:8080/onvif/device_service", "https://10.0.0.5", false},
        // Case matters.
        {"http://camera.local/onvif", "//Camera.local", false},
        // A device URI without port accepts any port of its host.
        {"http://10.0.0.5/onvif/device_service", "//10.0.0.5:81", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(credential_uri_matcher(c.device)(c.record), c.accepted) << c.device << " / " << c.record;
}

std::vector<Entry> rediscover(res::Discoverer& discoverer,
                              const std::vector<std::pair<std::string, std::string>>& entries)
{
    auto message = std::make_shared<proto::MessageBase>();
    for (const auto& [id, uri] : entries)
        add_wsdd_entry(*message, id, uri);
    One_device_reports reports;
    discoverer.rediscover(std::make_shared<Reader_writer_safe<proto::MessageBase>>(std::move(message)),
                          reports.collector());
    return reports.devices;
}

std::vector<std::string> definition_ids(const Entry& entry)
{
    std::vector<std::string> ids;
    for (const auto& definition : entry.propertydefinitions())
        ids.push_back(definition.id());
    return ids;
}

const proto::PipelineComponentPropertyDefinition* definition(const Entry& entry, const std::string& id)
{
    for (const auto& d : entry.propertydefinitions())
        if (d.id() == id)
            return &d;
    return nullptr;
}

// Every log line, for a failure's report.
std::string joined(const Captured_log& log)
{
    std::string text;
    for (const auto& line : log.messages())
        text += line + "\n";
    return text;
}

// Replaces the process's credentials store with these records while it lives.
class Stored_credentials
{
  public:
    explicit Stored_credentials(const std::vector<auth::Credentials_manager_record>& records)
        : subject_(res::Credentials_manager_subject::instance())
    {
        xtn::set_credentials_manager_subject(subject_);
        auto access = subject_->write(res::Credentials_manager_change_event::Added);
        access.get() = auth::Credentials_manager();
        for (const auto& record : records)
            access.get().add(record);
    }
    ~Stored_credentials()
    {
        auto access = subject_->write(res::Credentials_manager_change_event::Deleted);
        access.get() = auth::Credentials_manager();
    }

  private:
    std::shared_ptr<res::Credentials_manager_subject> subject_;
};

class Onvif_discovery : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(locked_.start());
        ASSERT_TRUE(open_.start());
    }

    std::shared_ptr<Onvif_test_server::Credentials> device_credentials_ =
        std::make_shared<Onvif_test_server::Credentials>(Onvif_test_server::Credentials{{"cam", "pw1"}});
    Onvif_test_server locked_{device_credentials_};
    Onvif_test_server open_;
};

TEST_F(Onvif_discovery, one_record_per_profile_in_order_with_the_credentials_that_reached_the_device)
{
    // The store holds the locked device's credentials for its host and port,
    // wrong ones for another host; the open device matches neither and is
    // reached without credentials.
    Stored_credentials store({{"http://127.0.0.1:" + std::to_string(locked_.port()), "cam", "pw1"},
                              {"//192.0.2.1", "cam", "wrong"}});
    const int refused_port = free_loopback_port();
    const std::string refused = "http://127.0.0.1:" + std::to_string(refused_port) + "/onvif/Device";
    xtn::onvif::Onvif_extension_discoverer discoverer({});
    Captured_log log;
    const auto records = rediscover(discoverer, {{wsdd_id, locked_.url()},
                                                 {"keldo::test::File_discoverer", open_.url()},
                                                 {wsdd_id, open_.url()},
                                                 {wsdd_id, refused}});

    ASSERT_EQ(records.size(), 4u) << joined(log);
    const std::vector<std::string> device_ids{locked_.url() + " cam1", locked_.url() + " cam2",
                                              open_.url() + " cam1", open_.url() + " cam2"};
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const auto& r = records[i];
        SCOPED_TRACE(r.deviceid());
        EXPECT_EQ(r.deviceid(), device_ids[i]);
        EXPECT_TRUE(r.has_grabbertype());
        EXPECT_EQ(r.grabbertype(), "");
        EXPECT_EQ(r.grabbername(), "");
        EXPECT_EQ(r.discovererid(), onvif_id);
        EXPECT_EQ(r.properties_size(), 0);
    }
    // The device gives no host name: "-" in the text, no hostname value.
    EXPECT_EQ(records[0].displayinfo(),
              "ONVIF device URI: " + locked_.url() +
                  "\nONVIF device hostname: -\nONVIF device credentials: cam\nONVIF "
                  "profile name: " +
                  definition(records[0], "onvif_profile_name")->defaultvalue() +
                  "\nRTSP URI: rtsp://127.0.0.1:8554/cam1");
    EXPECT_EQ(records[3].displayinfo(), "ONVIF device URI: " + open_.url() +
                                            "\nONVIF device hostname: -\nONVIF device credentials: -\nONVIF "
                                            "profile name: " +
                                            definition(records[3], "onvif_profile_name")->defaultvalue() +
                                            "\nRTSP URI: rtsp://127.0.0.1:8554/cam2");

    const std::vector<std::string> encoder{"video_encoding", "resolution",        "video_quality",
                                           "framerate",      "encoding_interval", "kbitrate"};
    auto with_credentials = std::vector<std::string>{
        "onvif_device_uri", "username", "password", "onvif_profile_name", "onvif_profile_token", "rtsp_uri"};
    auto without =
        std::vector<std::string>{"onvif_device_uri", "onvif_profile_name", "onvif_profile_token", "rtsp_uri"};
    const auto head = [](const Entry& e, std::size_t n)
    {
        auto ids = definition_ids(e);
        ids.resize(std::min(n, ids.size()));
        return ids;
    };
    EXPECT_EQ(head(records[0], with_credentials.size()), with_credentials);
    EXPECT_EQ(head(records[2], without.size()), without);
    for (const auto& id : encoder)
        EXPECT_NE(definition(records[2], id), nullptr) << id;
    EXPECT_EQ(definition(records[0], "username")->defaultvalue(), "cam");
    // Secrets travel as found: the record is what a client component is made from.
    EXPECT_EQ(definition(records[0], "password")->defaultvalue(), "pw1");
    EXPECT_EQ(definition(records[2], "username"), nullptr);
    EXPECT_EQ(definition(records[0], "hostname"), nullptr);
    EXPECT_EQ(definition(records[1], "onvif_profile_token")->defaultvalue(), "cam2");
    EXPECT_EQ(definition(records[1], "rtsp_uri")->defaultvalue(), "rtsp://127.0.0.1:8554/cam2");
    EXPECT_EQ(definition(records[2], "onvif_device_uri")->defaultvalue(), open_.url());
    // The encoder values are the profile's current configuration (1280 x 720, interval 1).
    EXPECT_EQ(definition(records[0], "resolution")->defaultvalue(), "1280x720");
    EXPECT_EQ(definition(records[0], "encoding_interval")->defaultvalue(), "1");

    EXPECT_TRUE(log.contains("ONVIF extension discoverer: Found 4 ONVIF profile(s).")) << joined(log);
    EXPECT_TRUE(
        log.contains("ONVIF extension discoverer: Unable to obtain profile information from ONVIF device '" +
                     refused + "'. Did you provide credentials?"));
    // One record of several lines, their breaks escaped: its first, and the
    // credentials line naming the user alone.
    EXPECT_TRUE(log.mentions("ONVIF extension discoverer: Found ONVIF profile:\\nONVIF device URI: "))
        << joined(log);
    EXPECT_TRUE(log.mentions("\\nONVIF device credentials: cam\\n")) << joined(log);
    EXPECT_FALSE(log.mentions("pw1"));
}

std::vector<std::string> valid_values(const proto::PipelineComponentPropertyDefinition& d)
{
    return {d.validvalues().begin(), d.validvalues().end()};
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(Onvif_discovery, records_carry_the_devices_choices_ranges_and_range_texts)
{
    // Our server offers H.264 only: 1280 x 720, quality 1, 1 - 30 frames per
    // second, interval 1, GOV length 30, profile High.
    xtn::onvif::Onvif_extension_discoverer discoverer({});
    Captured_log log;
    const auto records = rediscover(discoverer, {{wsdd_id, open_.url()}});
    ASSERT_EQ(records.size(), 2u) << joined(log);
    const auto& record = records[0];

    std::vector<std::string> rates;
    for (int rate = 1; rate <= 30; ++rate)
        rates.push_back(std::to_string(rate));
    struct Row
    {
        std::string id;
        std::string value;
        std::vector<std::string> choices;
        std::string range_text; // the end of the description; empty: no range text
    };
    const std::vector<Row> rows{
        {"video_encoding", "H264", {"H264"}, ""},
        {"resolution", "1280x720", {"1280x720"}, ""},
        {"video_quality", "1", {}, "\n\nRange: 1 - 1."},
        {"framerate", "30", rates, "\n\nRange for H.264: 1 - 30."},
        {"encoding_interval", "1", {"1"}, "\n\nRange for H.264: 1 - 1."},
        {"kbitrate", "1000000", {}, ""},
        {"gov_length", "30", {}, "\n\nRange for H.264: 30 - 30."},
        {"video_encoding_profile", "High", {"High"}, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.id);
        const auto* d = definition(record, row.id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->defaultvalue(), row.value);
        EXPECT_EQ(valid_values(*d), row.choices);
        if (!row.range_text.empty())
            EXPECT_TRUE(ends_with(d->description(), row.range_text)) << d->description();
        else
            EXPECT_EQ(d->description().find("Range"), std::string::npos) << d->description();
    }
    // Choice names and descriptions come from the option set: the encoding's
    // display name, the encodings that offer a resolution or frame rate.
    const auto* encoding = definition(record, "video_encoding");
    ASSERT_EQ(encoding->validvaluenames_size(), 1);
    EXPECT_EQ(encoding->validvaluenames(0), "H.264");
    const auto* framerate = definition(record, "framerate");
    ASSERT_EQ(framerate->validvaluedescriptions_size(), 30);
    EXPECT_EQ(framerate->validvaluedescriptions(29), "H.264");
    EXPECT_EQ(definition(record, "resolution")->validvaluedescriptions(0), "H.264");
    // The quality range is the options' quality range.
    const auto* quality = definition(record, "video_quality");
    EXPECT_EQ(quality->minimumvalue(), "1");
    EXPECT_EQ(quality->maximumvalue(), "1");
    // With choices the resolution is one text property.
    EXPECT_EQ(definition(record, "resolution_width"), nullptr);
    EXPECT_EQ(definition(record, "resolution_height"), nullptr);

    // The record loads back into properties, each value among its choices.
    cmp::Simple_property_container properties;
    EXPECT_NO_THROW(cmp::visit_discovered_device_definitions(
        record, [&properties](const std::string& id, std::unique_ptr<cmp::Property> property)
        { properties.add_property(id, std::move(property)); }));
    EXPECT_FALSE(log.mentions("Could not")) << joined(log);
}

TEST_F(Onvif_discovery, refused_stored_credentials_give_way_to_none_and_the_option_credentials_come_last)
{
    // A record without URI applies to every device. The locked device
    // refuses it, is not reached without credentials, refuses the option's
    // first pair and takes its second.
    Stored_credentials store({{std::nullopt, "someone", "nothing"}});
    xtn::onvif::Onvif_extension_discoverer discoverer({{"cam", "bad"}, {"cam", "pw1"}});
    Captured_log log;
    const auto locked = rediscover(discoverer, {{wsdd_id, locked_.url()}});
    ASSERT_EQ(locked.size(), 2u) << joined(log);
    EXPECT_EQ(definition(locked[0], "username")->defaultvalue(), "cam");
    EXPECT_EQ(definition(locked[0], "password")->defaultvalue(), "pw1");
    EXPECT_TRUE(log.contains("ONVIF extension discoverer: Found 2 ONVIF profile(s).")) << joined(log);
}

TEST_F(Onvif_discovery, a_long_device_uri_keeps_the_whole_display_text)
{
    const std::string uri = open_.url() + "?pad=" + std::string(880, 'x');
    xtn::onvif::Onvif_extension_discoverer discoverer({});
    Captured_log log;
    const auto records = rediscover(discoverer, {{wsdd_id, uri}});
    ASSERT_EQ(records.size(), 2u) << joined(log);
    const auto& text = records[0].displayinfo();
    EXPECT_GT(text.size(), 999u);
    EXPECT_EQ(text.rfind("ONVIF device URI: " + uri + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nRTSP URI: rtsp://127.0.0.1:8554/cam1"), std::string::npos) << text;
}

TEST_F(Onvif_discovery, other_discoverers_and_other_events_are_left_alone)
{
    xtn::onvif::Onvif_extension_discoverer discoverer({});
    Captured_log log;
    EXPECT_TRUE(rediscover(discoverer, {{"keldo::test::File_discoverer", open_.url()}}).empty());
    EXPECT_TRUE(rediscover(discoverer, {{onvif_id, open_.url()}}).empty());
    EXPECT_FALSE(log.mentions("Found"));

    auto message = std::make_shared<proto::MessageBase>();
    message->add_events()->set_type(proto::events::LOG_MESSAGE);
    message->add_events()->set_type(proto::events::LOG_MESSAGE);
    bool called = false;
    discoverer.rediscover(std::make_shared<Reader_writer_safe<proto::MessageBase>>(std::move(message)),
                          [&](const res::Discoverer::Device_message&) { called = true; });
    EXPECT_FALSE(called);
}

TEST_F(Onvif_discovery, an_entry_without_device_uri_ends_the_call_after_the_entries_before_it)
{
    xtn::onvif::Onvif_extension_discoverer discoverer({});
    auto message = std::make_shared<proto::MessageBase>();
    add_wsdd_entry(*message, wsdd_id, open_.url());
    auto* bare = cmp::add_discovered_device(*message);
    bare->set_discovererid(wsdd_id);
    std::vector<std::string> reported;
    EXPECT_THROW(
        discoverer.rediscover(
            std::make_shared<Reader_writer_safe<proto::MessageBase>>(std::move(message)),
            [&](const res::Discoverer::Device_message& found)
            { reported.push_back(found->read()->events(0).discovereddeviceevent().devices(0).deviceid()); }),
        std::bad_optional_access);
    EXPECT_EQ(reported.size(), 2u);
}

TEST(Onvif_discovery_silent, a_device_that_never_answers_gets_the_credentials_warning_within_the_time_outs)
{
    // Accepted by the kernel's backlog and never answered.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    const std::string silent =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/onvif/Device";
    xtn::onvif::Onvif_extension_discoverer discoverer(std::vector<auth::Credentials>{{"u", "p"}});
    Captured_log log;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(rediscover(discoverer, {{wsdd_id, silent}}).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
    EXPECT_TRUE(
        log.contains("ONVIF extension discoverer: Unable to obtain profile information from ONVIF device '" +
                     silent + "'. Did you provide credentials?"))
        << joined(log);
    ::close(fd);
}

TEST(Onvif_discovery_holder, the_subject_is_the_hosts_once_set_and_a_null_one_is_refused)
{
    const auto host = res::Credentials_manager_subject::instance();
    EXPECT_THROW(xtn::set_credentials_manager_subject(nullptr), Invalid_pointer);
    xtn::set_credentials_manager_subject(host);
    EXPECT_EQ(xtn::credentials_manager_subject_instance(), host);
    EXPECT_EQ(xtn::credentials_manager_subject_instance(), xtn::credentials_manager_subject_instance());
}

} // namespace
} // namespace keldo::test
