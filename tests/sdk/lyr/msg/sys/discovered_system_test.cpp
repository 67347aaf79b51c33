// What the connection code reads from a discovered system: generation, kind,
// name, icon, identity, control URL; and the CURVE side of its link.
#include "keldo/cmp/system_services.h"
#include "keldo/lyr/msg/sys/client_security.h"
#include "keldo/lyr/msg/sys/discovered_system.h"
#include "keldo/system_type.h"

#include "support/captured_log.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace keldo::lyr::msg::sys;

namespace
{
Discovered_system system_of(Discovered_system::SystemType type, std::optional<std::uint32_t> version = {})
{
    Discovered_system system;
    system.set_system(type);
    if (version)
        system.set_system_version(*version);
    return system;
}
} // namespace

TEST(Discovered_system, version_kind_and_icon_follow_type_and_system_version)
{
    struct Case
    {
        Discovered_system system;
        std::uint32_t version;
        std::uint32_t kind;
        bool warns;
    };
    const std::vector<Case> cases{
        {system_of(Discovered_system::NetClient), 0, 0, false},
        {system_of(Discovered_system::SystemV1, 2), 1, 1, false},
        {system_of(Discovered_system::SystemV2), 2, 2, false},
        {system_of(Discovered_system::SystemV2, 1), 2, 2, false},
        {system_of(Discovered_system::SystemV2, 2), 3, 2, false},
        {system_of(Discovered_system::SystemV2, 0), 4, 2, false},
        {system_of(Discovered_system::SystemV2, 7), 4, 2, true},
    };
    for (const auto& c : cases)
    {
        keldo::test::Captured_log log;
        EXPECT_EQ(discovered_system_version(c.system), c.version);
        EXPECT_EQ(discovered_system_kind(c.system), c.kind);
        EXPECT_EQ(log.contains("Unknown System V2."), c.warns);
        EXPECT_EQ(discovered_system_icon(c.system),
                  keldo::cmp::system_icon(static_cast<std::int32_t>(c.version)));
    }
    EXPECT_EQ(keldo::system_kind_of_version(5), 0u);
    auto own_icon = system_of(Discovered_system::SystemV2);
    own_icon.set_svg_icon("<svg/>");
    EXPECT_EQ(discovered_system_icon(own_icon), "<svg/>");
}

TEST(Discovered_system, is_named_this_system_by_its_guid_else_by_name_or_host)
{
    Discovered_system system;
    system.set_hostname("host1");
    EXPECT_EQ(discovered_system_display_name(system, "g1"), std::make_pair(std::string("host1"), false));
    system.set_name("Lab");
    EXPECT_EQ(discovered_system_display_name(system, "g1"), std::make_pair(std::string("Lab"), false));
    system.set_guid("g1");
    EXPECT_EQ(discovered_system_display_name(system, "g1"), std::make_pair(std::string("This system"), true));
}

TEST(Discovered_system, identity_is_host_and_type_with_a_fixed_hash)
{
    auto a = system_of(Discovered_system::SystemV2, 2);
    a.set_hostname("host1");
    auto b = system_of(Discovered_system::SystemV2);
    b.set_hostname("host1");
    b.set_guid("other");
    EXPECT_TRUE(same_discovered_system(a, b));
    EXPECT_EQ(discovered_system_hash(a), 5516917826261576176ull);
    auto v1 = system_of(Discovered_system::SystemV1);
    v1.set_hostname("host1");
    EXPECT_FALSE(same_discovered_system(a, v1));
    EXPECT_EQ(discovered_system_hash(v1), 3749364916894161751ull);
}

TEST(Discovered_system, control_url_is_the_first_top_level_rep_control_service_on_the_host)
{
    auto system = keldo::cmp::make_discovered_system("tcp://*:12345", 3, "guid");
    system.set_hostname("h1");
    EXPECT_EQ(discovered_system_control_url(system), "tcp://h1:12345");
    system.clear_hostname();
    EXPECT_EQ(discovered_system_control_url(system), "");

    Discovered_system nested;
    nested.set_hostname("h1");
    auto* outer = nested.add_services();
    auto* inner = outer->add_services();
    inner->set_urn("keldo:service/control");
    inner->set_url("tcp://*:1");
    inner->set_protocol(keldo::pb::controlmessages::v1::Service::P_ZMQ_REP);
    EXPECT_EQ(discovered_system_control_url(nested), "");
}

TEST(Client_security, finds_the_server_key_in_the_folder_of_the_announced_hardware_id)
{
    keldo::test::Temporary_folder folder;
    const std::string id = "0a1b2c3d-0000-4000-8000-123456789abc";
    Discovered_system system;
    system.set_hostname("h1");

    EXPECT_EQ(client_security(false, system, folder.path()).outcome, Client_security::Outcome::plain);
    // No hardware id: no folder is looked up, the link is plain with a Warning text.
    auto plain = client_security(true, system, folder.path());
    EXPECT_EQ(plain.outcome, Client_security::Outcome::plain);
    EXPECT_NE(plain.text.find("h1"), std::string::npos);

    system.set_hardware_id(id);
    auto none = client_security(true, system, folder.path());
    EXPECT_EQ(none.outcome, Client_security::Outcome::refused);
    EXPECT_NE(none.text.find("Security error, Keldo System V2 is terminated.\n"), std::string::npos);
    EXPECT_NE(none.text.find("Matching ids: 0\n"), std::string::npos);

    const auto machine = folder.path() / "machines" / id;
    std::filesystem::create_directories(machine / "keys");
    auto missing = client_security(true, system, folder.path());
    EXPECT_EQ(missing.outcome, Client_security::Outcome::plain);
    EXPECT_NE(missing.text.find((machine / "keys" / "curve.pub").string()), std::string::npos);

    const std::string key(40, 'a');
    std::ofstream(machine / "keys" / "curve.pub") << key;
    auto curve = client_security(true, system, folder.path());
    EXPECT_EQ(curve.outcome, Client_security::Outcome::curve);
    EXPECT_EQ(curve.settings, (std::map<std::string, std::string>{{"server_public_key", key},
                                                                  {"curve_client", "debug"},
                                                                  {"client_generate_client_keys", "on"}}));

    // Upper-case letters name the same id: two folders match.
    std::string upper = id;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::filesystem::create_directories(folder.path() / "machines" / upper);
    auto two = client_security(true, system, folder.path());
    EXPECT_EQ(two.outcome, Client_security::Outcome::refused);
    EXPECT_NE(two.text.find("Matching ids: 2\n"), std::string::npos);
}
