// The layer's provider and browser against Debian's python3-zeroconf, on the
// multicast group inside a network namespace of the test's own.
#include "keldo/ext/qmdnsengine/server.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/xtn/qmdnsengine/discovered_service_queue.h"
#include "keldo/xtn/zmq/zmq_runnable.h"

#include "qmdnsengine_service.h"

#include "support/peers/free_port.h"
#include "support/peers/namespace_self_run.h"
#include "support/peers/network_namespace.h"
#include "support/peers/rep_peer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace keldo::test;

const QString peer_script = QStringLiteral(KELDO_QMDNS_TEST_DIR "/zeroconf_peer.py");

// One application for the inner tests of this program.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "keldo_test_sdk_ext_qmdnsengine";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until the condition holds or the time (ms) is over.
template <typename Condition> bool run_until(Condition condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

} // namespace

TEST(Mdns_peer, python_zeroconf_resolves_the_provided_service)
{
    run_in_own_namespace("Mdns_peer_inside.provide");
}

TEST(Mdns_peer, browser_reports_a_python_zeroconf_service)
{
    run_in_own_namespace("Mdns_peer_inside.browse");
}

TEST(Mdns_peer_inside, provide)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    application();
    QMdnsEngine::Server server;
    QMdnsEngine::Hostname hostname(&server);
    QMdnsEngine::Provider provider(&server, &hostname);
    QMdnsEngine::Service service;
    service.setName("keldo-system-v2-0123abcd");
    service.setType("_zmq._tcp.local.");
    service.setPort(12345);
    service.addAttribute("urn", "keldo:/service/control");
    service.addAttribute("guid", "0123abcd-guid");
    service.addAttribute("hardware_id", "");
    provider.update(service);

    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    peer.start("/usr/bin/python3", {peer_script, "resolve", "keldo-system-v2-0123abcd", "_zmq._tcp.local."});
    ASSERT_TRUE(run_until([&] { return peer.state() == QProcess::NotRunning; }, 60000));
    const QString out = QString::fromUtf8(peer.readAll());
    EXPECT_TRUE(out.contains("port 12345\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("server " + hostname.hostname() + "\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("txt urn=keldo:/service/control\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("txt guid=0123abcd-guid\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("txt hardware_id=\n")) << out.toStdString();
}

TEST(Mdns_peer_inside, browse)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    application();
    QMdnsEngine::Server server;
    QMdnsEngine::Browser browser(&server, "_zmq._tcp.local.");
    std::vector<QMdnsEngine::Service> added;
    QObject::connect(&browser, &QMdnsEngine::Browser::serviceAdded,
                     [&](const QMdnsEngine::Service& s) { added.push_back(s); });

    // Malformed datagrams on the group first: dropped, the server goes on.
    QUdpSocket garbage;
    for (const QByteArray& bytes : {QByteArray("\x00\x01", 2), QByteArray(12, '\xff'),
                                    QByteArray::fromHex("000084000000000100000000c00c000c0001")})
        garbage.writeDatagram(bytes, QHostAddress(QStringLiteral("224.0.0.251")), 5353);

    QProcess peer;
    peer.start("/usr/bin/python3", {peer_script, "register", "remote-system", "_zmq._tcp.local.", "23456", "feed-guid"});
    EXPECT_TRUE(run_until([&] { return !added.empty(); }, 60000));
    peer.closeWriteChannel();
    run_until([&] { return peer.state() == QProcess::NotRunning; }, 20000);
    ASSERT_EQ(added.size(), 1u) << QString::fromUtf8(peer.readAllStandardError()).toStdString();
    EXPECT_EQ(added[0].name(), "remote-system");
    EXPECT_EQ(added[0].hostname(), "localhost");
    EXPECT_EQ(added[0].port(), 23456);
    EXPECT_EQ(added[0].attribute("guid"), "feed-guid");
    EXPECT_FALSE(added[0].hasAttribute("hardware_id"));
}

TEST(Mdns_peer, a_real_system_is_found_after_a_forger_filled_the_table)
{
    run_in_own_namespace("Mdns_peer_inside.forged_then_real");
}

TEST(Mdns_peer, a_real_system_is_fetched_at_once_after_forged_systems_that_resolved)
{
    run_in_own_namespace("Mdns_peer_inside.forged_resolved_then_real");
}

TEST(Mdns_peer, a_real_system_is_fetched_while_forgers_stream_new_names)
{
    run_in_own_namespace("Mdns_peer_inside.streamed_forgers_and_real");
}

TEST(Mdns_peer, a_forged_goodbye_does_not_hand_a_real_system_to_the_forger)
{
    run_in_own_namespace("Mdns_peer_inside.forged_goodbye");
}

namespace
{

// Another address of the namespace's loopback, from which a forger sends.
const QString forger_address = QStringLiteral("127.0.0.2");

// The extension's browse service on the group, the names it reports, the
// fetcher it queues them for, and the forger and the real system of a test
// around it.
struct Forged_group
{
    Forged_group()
    {
        info.queue = queue;
        browse.start(server, info);
        QObject::connect(browse.browser(), &QMdnsEngine::Browser::serviceAdded,
                         [this](const QMdnsEngine::Service& s)
                         {
                             added.push_back(s.name().toStdString());
                             addresses.push_back(s.hostname().toStdString() + ":" + std::to_string(s.port()));
                         });
        run_until([] { return false; }, 300);
    }
    ~Forged_group()
    {
        if (fetching.joinable())
        {
            fetcher.stop();
            fetching.join();
        }
        if (forging.state() != QProcess::NotRunning)
        {
            forging.kill();
            forging.waitForFinished(5000);
        }
        peer.closeWriteChannel();
        run_until([&] { return peer.state() == QProcess::NotRunning; }, 20000);
    }

    // The service-list fetcher takes what the browser reports.
    void start_fetching()
    {
        fetching = std::thread([this] { fetcher.start(); });
    }

    // Runs the forger to its end; false when it did not say "forged <datagrams>".
    bool forge(int count, int ttl, bool resolved)
    {
        QProcess forger;
        forger.setProcessChannelMode(QProcess::MergedChannels);
        forger.start("/usr/bin/python3", {peer_script, "forge", "_zmq._tcp.local.", QString::number(count),
                                          QString::number(ttl), resolved ? "1" : "0"});
        run_until([&] { return forger.state() == QProcess::NotRunning; }, 30000);
        return QString::fromUtf8(forger.readAll()).startsWith("forged ");
    }

    // Starts the forger of the peer script's mode and arguments in the background.
    void start_forging(const QStringList& arguments)
    {
        forging.setProcessChannelMode(QProcess::MergedChannels);
        forging.start("/usr/bin/python3", QStringList{peer_script} + arguments);
    }
    // Waits for the background forger's end (ms); false when it did not say "forged".
    bool forging_ended(int milliseconds)
    {
        run_until([&] { return forging.state() == QProcess::NotRunning; }, milliseconds);
        forging_output += QString::fromUtf8(forging.readAll());
        return forging.state() == QProcess::NotRunning && forging_output.startsWith("forged");
    }

    // python3-zeroconf announces "remote-system" until the group goes.
    void register_real_system(int port = 23456)
    {
        peer.start("/usr/bin/python3", {peer_script, "register", "remote-system", "_zmq._tcp.local.",
                                        QString::number(port), "feed-guid"});
    }

    QMdnsEngine::Server server;
    std::shared_ptr<keldo::xtn::qmdnsengine::Discovered_service_queue> queue =
        std::make_shared<keldo::xtn::qmdnsengine::Discovered_service_queue>();
    keldo::xtn::qmdnsengine::Published_system_info info;
    keldo::xtn::qmdnsengine::Core_browse_service browse;
    const QMdnsEngine::Browser& browser() const { return *browse.browser(); }
    std::vector<std::string> added;
    std::vector<std::string> addresses; // host:port of each name reported
    QProcess peer;
    QProcess forging;
    QString forging_output;
    keldo::xtn::zmq::Zmq_runnable fetcher{queue, "tcp://localhost:12345",
                                          "tcp://127.0.0.1:" + std::to_string(free_loopback_port())};
    std::thread fetching;
};

// A system's REP socket that answers GET_SERVICES with no services.
std::optional<keldo::pb::controlmessages::v1::MessageBase>
no_services(const keldo::pb::controlmessages::v1::MessageBase& request)
{
    keldo::pb::controlmessages::v1::MessageBase reply;
    reply.mutable_response()->set_responseto(request.request().id());
    reply.mutable_response()->set_type(keldo::pb::controlmessages::v1::GET_SERVICES);
    return reply;
}

} // namespace

// 1,100 forged names that never resolve (TTL 4500), then a real system
// announced by python3-zeroconf: reported within a few seconds.
TEST(Mdns_peer_inside, forged_then_real)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    application();
    Forged_group group;
    ASSERT_TRUE(group.forge(1100, 4500, false));
    EXPECT_TRUE(run_until([&] { return group.browser().instances() >= QMdnsEngine::Browser::max_instances; }, 5000))
        << group.browser().instances();

    group.register_real_system();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(run_until([&] { return !group.added.empty(); }, 15000))
        << group.browser().instances() << " names kept";
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(group.added, std::vector<std::string>{"remote-system"});
}

// Forged systems that resolve at once (PTR, SRV, TXT and A; their hosts
// never answer the fetch), then a real system announced by python3-zeroconf:
// its service list is asked for within a few seconds. The table is full of
// reported names in the first two rows, whatever TTL they claim; the silent
// hosts of the third would each hold the fetches up for the whole reply
// time-out. In the last, a forger of another address fills the table beside
// the local system's own name and answers the browser's next two queries
// with its names again, so that they are all heard in three rounds.
TEST(Mdns_peer_inside, forged_resolved_then_real)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    application();
    struct Row
    {
        const char* what;
        int count;
        int ttl;
        int answered_queries; // -1: sent once from the real system's address
        int within_ms;
    };
    for (const Row& row : {Row{"1,030 resolved forgers, TTL 4500", 1030, 4500, -1, 8000},
                           Row{"1,030 resolved forgers, TTL 120", 1030, 120, -1, 8000},
                           Row{"20 resolved forgers whose hosts do not answer", 20, 4500, -1, 8000},
                           Row{"1,023 resolved forgers of one address answering two queries, TTL 4500", 1023, 4500,
                               2, 10000}})
    {
        SCOPED_TRACE(row.what);
        keldo::test::Rep_peer real(no_services);
        Forged_group group;
        group.start_fetching();
        std::size_t reported = std::min<std::size_t>(row.count, QMdnsEngine::Browser::max_instances);
        std::unique_ptr<QMdnsEngine::Hostname> own_host;
        std::unique_ptr<QMdnsEngine::Provider> own;
        if (row.answered_queries < 0)
            ASSERT_TRUE(group.forge(row.count, row.ttl, true));
        else
        {
            // The service's own announcement takes its place in the table too.
            own_host = std::make_unique<QMdnsEngine::Hostname>(&group.server);
            own = std::make_unique<QMdnsEngine::Provider>(&group.server, own_host.get());
            QMdnsEngine::Service service;
            service.setName("keldo-system-v2-0123abcd");
            service.setType("_zmq._tcp.local.");
            service.setPort(12345);
            service.addAttribute("guid", "0123abcd-guid");
            own->update(service);
            ++reported;
            group.start_forging({"answering", "_zmq._tcp.local.", QString::number(row.count),
                                 QString::number(row.ttl), QString::number(row.answered_queries), forger_address});
            ASSERT_TRUE(group.forging_ended(30000)) << group.forging_output.toStdString();
            ASSERT_EQ(group.forging_output.trimmed().toStdString(),
                      "forged " + std::to_string(row.answered_queries + 1));
        }
        EXPECT_TRUE(run_until([&] { return group.added.size() >= reported; }, 10000)) << group.added.size();

        group.register_real_system(real.port());
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(run_until([&] { return !real.request_ids().empty(); }, 30000))
            << group.browser().instances() << " names kept, " << group.queue->size() << " queued";
        EXPECT_LT(clock.elapsed(), row.within_ms);
        EXPECT_EQ(std::count(group.added.begin(), group.added.end(), "remote-system"), 1);
    }
}

// New forged names that resolve at once (their hosts do not exist), 40 a
// second, and a real system that python3-zeroconf registers 15 s into the
// stream: its service list is asked for within 10 s, while the stream goes
// on; from twenty forging addresses in turn, within 10 s of the stream's end.
TEST(Mdns_peer_inside, streamed_forgers_and_real)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    application();
    struct Row
    {
        const char* what;
        int sources;
        int seconds; // of the stream
        int within_ms; // from the registration
    };
    for (const Row& row : {Row{"new resolved forgers at 40 a second, a real system registered 15 s into it", 1, 25, 10000},
                           Row{"the same from 20 addresses, fetched within 10 s of the stream's end", 20, 25, 20000}})
    {
        SCOPED_TRACE(row.what);
        QStringList sources;
        for (int i = 0; i < row.sources; ++i)
            sources << QStringLiteral("127.0.0.%1").arg(2 + i);
        keldo::test::Rep_peer real(no_services);
        Forged_group group;
        group.start_fetching();
        group.start_forging({"stream", "_zmq._tcp.local.", "40", QString::number(row.seconds), "4500",
                             sources.join(',')});
        run_until([] { return false; }, 15000);
        ASSERT_EQ(group.forging.state(), QProcess::Running) << group.forging.readAll().toStdString();
        group.register_real_system(real.port());
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(run_until([&] { return !real.request_ids().empty(); }, row.within_ms))
            << group.browser().instances() << " names kept, " << group.queue->size() << " queued, "
            << group.added.size() << " reported";
        EXPECT_TRUE(group.forging_ended(30000)) << group.forging_output.toStdString();
    }
}

// A goodbye for a real system's name, with a forger's SRV for it (the real
// TXT): once 50 ms after one goodbye, again and again, or each time the real
// responder has just said its SRV (RFC 6762 section 6 keeps a responder from
// saying a record again within a second). The real system is reported and
// fetched, the forger's address never.
TEST(Mdns_peer_inside, forged_goodbye)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    application();
    struct Row
    {
        const char* what;
        QStringList forger; // the peer script's mode and arguments after the forger's host and port
        int seconds;
        QString source;
    };
    const QString same_address = QStringLiteral("127.0.0.1");
    for (const Row& row : {Row{"one goodbye, the forger's records 50 ms later", {"goodbye"}, 1, same_address},
                           Row{"goodbye and records every 0.9 s for 40 s", {"goodbyes", "0.9"}, 40, forger_address},
                           Row{"goodbye and records every 2.5 s for 20 s", {"goodbyes", "2.5"}, 20, forger_address},
                           Row{"each goodbye right after the real SRV", {"goodbyes", "after-srv"}, 30, forger_address}})
    {
        SCOPED_TRACE(row.what);
        keldo::test::Rep_peer real(no_services);
        keldo::test::Rep_peer forger(no_services);
        Forged_group group;
        group.start_fetching();
        group.register_real_system(real.port());
        ASSERT_TRUE(run_until([&] { return !real.request_ids().empty(); }, 30000));
        const std::string real_address = "localhost:" + std::to_string(real.port());
        ASSERT_EQ(group.addresses, std::vector<std::string>{real_address});

        QStringList arguments{row.forger.front(), "remote-system", "_zmq._tcp.local.", "localhost.",
                              QString::number(forger.port()), "feed-guid"};
        if (row.forger.size() > 1)
            arguments << row.forger[1] << QString::number(row.seconds) << row.source;
        group.start_forging(arguments);
        ASSERT_TRUE(group.forging_ended((row.seconds + 20) * 1000)) << group.forging_output.toStdString();
        run_until([] { return false; }, 10000);
        EXPECT_TRUE(forger.request_ids().empty()) << group.forging_output.toStdString();
        for (const auto& address : group.addresses)
            EXPECT_EQ(address, real_address) << group.forging_output.toStdString();
        EXPECT_EQ(group.browser().instances(), 1u);
    }
}
