/*
 * Tests the browse service, the publish service and the queue that carries found systems onward.
 * Hand-made services go straight into the browse callback to show which of them become records.
 * The queue is filled past its bound to show what it drops and in which order it gives records
 * out. Last, both services run on one mDNS server in a network namespace, where an announcement
 * must come back as exactly one record.
 */
#include "qmdnsengine_service.h"

#include "support/captured_log.h"
#include "support/peers/namespace_self_run.h"
#include "support/peers/network_namespace.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace
{

using namespace keldo::xtn::qmdnsengine;
using namespace keldo::test;

// Builds a service as the browser would report it; a false flag leaves the attribute out
// altogether instead of setting it empty.
QMdnsEngine::Service found(const QByteArray& host, quint16 port, bool guid, bool hardware_id)
{
    QMdnsEngine::Service s;
    s.setName("remote");
    s.setType(service_type);
    s.setHostname(host);
    s.setPort(port);
    if (guid)
        s.addAttribute("guid", "g-1");
    if (hardware_id)
        s.addAttribute("hardware_id", "hw-1");
    return s;
}

} // namespace

TEST(Qmdnsengine_names, instance_name_and_endpoint)
{
    // At most eight characters of the GUID go into the name, and a shorter one such as "abc" is
    // taken whole.
    EXPECT_EQ(instance_name_of("0123456789abcdef"), "keldo-system-v2-01234567");
    EXPECT_EQ(instance_name_of("abc"), "keldo-system-v2-abc");
    EXPECT_EQ(localize_endpoint("tcp://*:23456"), "tcp://localhost:23456");
    // Only a "*" in the place of the host is replaced; as a port it stays, and so does an address
    // that names a host.
    EXPECT_EQ(localize_endpoint("tcp://*:*"), "tcp://localhost:*");
    EXPECT_EQ(localize_endpoint("tcp://10.0.0.1:5556"), "tcp://10.0.0.1:5556");
}

TEST(Core_browse_service, found_services_give_records_or_are_ignored)
{
    struct Case
    {
        QMdnsEngine::Service service;
        bool queued;
        std::string url;
        std::string hardware_id;
    };
    // A missing hardware_id only leaves that field empty, while a missing guid, an empty host or a
    // host that ends in a dot keeps the service out of the queue. The port goes into the url as it
    // was found.
    const Case cases[] = {
        {found("box.local", 12345, true, true), true, "tcp://box.local:12345", "hw-1"},
        {found("box.local", 23456, true, false), true, "tcp://box.local:23456", ""},
        {found("box.local.", 12345, true, true), false, "", ""},
        {found("", 12345, true, true), false, "", ""},
        {found("box.local", 12345, false, true), false, "", ""},
    };
    for (const Case& c : cases) {
        Published_system_info info;
        info.debug = true;
        // A new queue for each case, so that a record left by one case cannot pass for the result
        // of the next.
        info.queue = std::make_shared<Discovered_service_queue>();
        // The callback is static and takes all it needs from info, so no server, browser or event
        // loop is needed.
        Core_browse_service::on_service_added(info, c.service);
        const auto record = info.queue->pop();
        ASSERT_EQ(record.has_value(), c.queued) << c.service.hostname().toStdString();
        if (!record)
            continue;
        EXPECT_EQ(record->url, c.url);
        EXPECT_EQ(record->host_name, c.service.hostname().toStdString());
        EXPECT_EQ(record->guid, "g-1");
        EXPECT_EQ(record->hardware_id, c.hardware_id);
        EXPECT_TRUE(record->security.empty());
        EXPECT_TRUE(record->debug);
    }
}

// Beyond the bound the oldest records give way; the oldest and the newest
// are taken in turn, so that a record after a burst is not held back.
TEST(Discovered_service_queue, drops_the_oldest_beyond_its_bound_and_takes_oldest_and_newest_in_turn)
{
    Captured_log log;
    Discovered_service_queue queue;
    Discovered_service_record record;
    // Ten records more than fit. push() returns false once it had to drop one for the new record,
    // which is stored all the same.
    for (std::size_t i = 0; i < Discovered_service_queue::max_records + 10; ++i) {
        record.url = "tcp://h:" + std::to_string(i);
        EXPECT_EQ(queue.push(record), i < Discovered_service_queue::max_records);
    }
    EXPECT_EQ(queue.size(), Discovered_service_queue::max_records);
    std::size_t warnings = 0;
    for (const std::string& m : log.messages())
        warnings += m.find("discovered-service queue full") != std::string::npos ? 1 : 0;
    // Ten pushes overflowed, yet the log holds a single warning, so a flood does not fill the log.
    EXPECT_EQ(warnings, 1u);
    // Records 0 to 9 have given way. The turns are then the oldest, 10, the newest, max_records +
    // 9, and the next oldest, 11.
    EXPECT_EQ(queue.pop()->url, "tcp://h:10");
    EXPECT_EQ(queue.pop()->url, "tcp://h:" + std::to_string(Discovered_service_queue::max_records + 9));
    EXPECT_EQ(queue.pop()->url, "tcp://h:11");
}

// The room is shared between the addresses that announced the records: one
// address's flood gives way first, and the others' records are taken in
// their turn, not behind the flood.
TEST(Discovered_service_queue, a_flood_of_one_address_takes_neither_the_room_nor_the_turn_of_another)
{
    struct Row
    {
        const char* what;
        std::size_t flood_before; // records of the flooding address before the other's
        std::size_t flood_after;
    };
    for (const Row& row : {Row{"the other's record after a full queue", Discovered_service_queue::max_records, 0},
                           Row{"and a full queue's worth after it", Discovered_service_queue::max_records,
                               Discovered_service_queue::max_records}})
    {
        SCOPED_TRACE(row.what);
        Captured_log log;
        Discovered_service_queue queue;
        Discovered_service_record record;
        // Set once and kept through both floods, as the loops change only the url.
        record.source = "10.0.0.2";
        for (std::size_t i = 0; i < row.flood_before; ++i)
        {
            record.url = "tcp://forged-" + std::to_string(i) + ":1";
            queue.push(record);
        }
        Discovered_service_record real;
        real.url = "tcp://real:12345";
        real.name = "real";
        real.source = "10.0.0.1";
        Discovered_service_record dropped;
        EXPECT_FALSE(queue.push(real, &dropped));
        EXPECT_EQ(dropped.url, "tcp://forged-0:1");
        for (std::size_t i = 0; i < row.flood_after; ++i)
        {
            record.url = "tcp://later-" + std::to_string(i) + ":1";
            EXPECT_FALSE(queue.push(record, &dropped));
            // Each later record of the flood pushes out one of its own address, never the single
            // record of 10.0.0.1.
            EXPECT_EQ(dropped.source, "10.0.0.2");
        }
        EXPECT_EQ(queue.size(), Discovered_service_queue::max_records);
        const auto first = queue.pop();
        const auto second = queue.pop();
        ASSERT_TRUE(first && second);
        // With two addresses in the queue the other one's record must be among the first two
        // taken; which of the two is left open.
        EXPECT_TRUE(first->url == real.url || second->url == real.url) << first->url << " " << second->url;
    }
}

TEST(Qmdnsengine_services, browse_finds_what_publish_announces)
{
    Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    const auto output = run_inside(space, "Qmdnsengine_services_inside.publish_and_browse");
    EXPECT_TRUE(passed(output)) << output;
}

TEST(Qmdnsengine_services_inside, publish_and_browse)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QMdnsEngine::Server server;
    Published_system_info info;
    info.guid = "0123456789abcdef";
    info.instance_name = instance_name_of(info.guid);
    info.hardware_id = "hw-9";
    // info is declared after the server and the two services after both, so whatever uses the
    // server is destroyed before it.
    info.hostname = std::make_shared<QMdnsEngine::Hostname>(&server);
    info.queue = std::make_shared<Discovered_service_queue>();
    Core_browse_service browse;
    Core_publish_service publish;
    // Browsing begins before publishing, so the browser is there when the announcement goes out.
    // The doubled calls check that a second start() adds nothing.
    browse.start(server, info);
    browse.start(server, info);
    publish.start(server, info);
    publish.start(server, info);
    QElapsedTimer timer;
    timer.start();
    while (info.queue->size() == 0 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto record = info.queue->pop();
    ASSERT_TRUE(record);
    QByteArray host = info.hostname->hostname();
    host.chop(1);
    EXPECT_EQ(record->url, "tcp://" + host.toStdString() + ":12345");
    EXPECT_EQ(record->guid, "0123456789abcdef");
    EXPECT_EQ(record->hardware_id, "hw-9");
    EXPECT_FALSE(record->debug);
    // Started twice, each still runs one browser and one provider: one record.
    const qint64 until = timer.elapsed() + 3000;
    while (timer.elapsed() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(info.queue->size(), 0u);
}
