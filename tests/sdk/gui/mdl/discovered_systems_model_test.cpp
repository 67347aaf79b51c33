/*
 * Feeds hand-made announcements to Discovered_systems_model and checks which rows they become. A
 * system is identified by its guid, or by a hash of host and type when it announces none, and a
 * repeated announcement adds no row. The announcement whose guid equals the one given to
 * set_own_guid() is treated apart: it moves to row 0, gets a fixed name and raises
 * self_system_detected. Resetting empties the list and lets known systems be added again.
 */
#include "keldo/gui/mdl/discovered_systems_model.h"

#include "keldo/cmp/service_lookup.h"
#include "support/qt/model_tester.h"
#include "support/qt/qt_test.h"

#include <QSignalSpy>
#include <QSize>

namespace keldo::gui::mdl
{
namespace
{

namespace r = discovered_system_role;
using System = lyr::msg::sys::Discovered_system;

// Builds a system with three services: control, the one with a url and security, then events, then
// an unrelated one. Without a guid the field stays unset, which makes the model fall back to the
// hash.
System announcement(const char* host, System::SystemType type, const char* guid = nullptr)
{
    System system;
    system.set_hostname(host);
    system.set_system(type);
    if (guid != nullptr)
        system.set_guid(guid);
    auto* control = system.add_services();
    control->set_urn(cmp::control_service_urn());
    control->set_url("tcp://0.0.0.0:5555");
    control->add_security("curve");
    system.add_services()->set_urn(cmp::events_service_urn());
    system.add_services()->set_urn("urn:keldo:other");
    return system;
}

class Discovered_systems_model_test : public test::qt::Qt_test
{
};

TEST_F(Discovered_systems_model_test, one_row_per_host_and_type_keyed_by_their_hash)
{
    Discovered_systems_model model;
    test::qt::Model_tester tester(&model);
    model.add_system(announcement("host1", System::SystemV2));
    model.add_system(announcement("host1", System::SystemV1));
    // The same system again, even with another guid, changes nothing.
    System again = announcement("host1", System::SystemV2, "other");
    again.set_name("renamed");
    model.add_system(again);

    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex first = model.index(0, 0);
    const QModelIndex second = model.index(1, 0);
    // The exact hashes are pinned, so a change to the hash or to what goes into it fails here.
    // Both rows share a host, so their different ids come from the type.
    EXPECT_EQ(first.data(r::id).toString(), "5516917826261576176");
    EXPECT_EQ(second.data(r::id).toString(), "3749364916894161751");
    EXPECT_EQ(first.data(r::system_guid).toString(), "5516917826261576176");
    // No name was announced, so the host name stands in; "renamed" from the repeated announcement
    // was not taken over.
    EXPECT_EQ(first.data(r::name).toString(), "host1");
    EXPECT_EQ(first.data(r::url).toString(), "tcp://host1:5555");
    // The control and events services are left out of this list, which leaves the third one.
    EXPECT_EQ(first.data(r::services).toStringList(), QStringList{"urn:keldo:other"});
    EXPECT_EQ(first.data(r::security).toStringList(), QStringList{"curve"});
    EXPECT_EQ(second.data(r::row).toInt(), 1);
    EXPECT_EQ(first.data(Qt::SizeHintRole).toSize(), QSize(30, 30));
    // The image provider is asked with the row's id.
    EXPECT_FALSE(
        model.image_provider()->requestImage("5516917826261576176", nullptr, QSize(16, 16)).isNull());
    EXPECT_EQ(model.roleNames().size(), 8);
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join("\n").toStdString();
}

TEST_F(Discovered_systems_model_test, the_own_guid_becomes_this_system_in_row_zero)
{
    Discovered_systems_model model;
    test::qt::Model_tester tester(&model);
    // Set before the announcements, so that the model can recognise its own system as it is added.
    model.set_own_guid("mine");
    QSignalSpy detected(&model, &Discovered_systems_model::self_system_detected);
    model.add_system(announcement("remote", System::SystemV2, "theirs"));
    // Added second, yet it ends up in row 0 and pushes "remote" to row 1, whose row role has to
    // follow.
    model.add_system(announcement("local", System::SystemV2, "mine"));

    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(detected.count(), 1);
    EXPECT_EQ(model.index(0, 0).data(r::name).toString(), "This system");
    EXPECT_EQ(model.index(0, 0).data(r::id).toString(), "mine");
    EXPECT_EQ(model.index(1, 0).data(r::id).toString(), "theirs");
    EXPECT_EQ(model.index(1, 0).data(r::row).toInt(), 1);
    EXPECT_EQ(model.system_at(model.index(1, 0))->read()->hostname(), "remote");
    // An invalid index gives a null pointer, so callers must check before they call read().
    EXPECT_EQ(model.system_at(QModelIndex()), nullptr);

    model.reset_model();
    EXPECT_EQ(model.rowCount(), 0);
    // The same guid as before the reset gets a row again, so the reset also forgets which systems
    // were known.
    model.add_system(announcement("remote", System::SystemV2, "theirs"));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join("\n").toStdString();
}

} // namespace
} // namespace keldo::gui::mdl
