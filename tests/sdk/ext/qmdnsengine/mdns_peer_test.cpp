// The layer's provider and browser against Debian's python3-zeroconf, on the
// multicast group inside a network namespace of the test's own.
#include "keldo/ext/qmdnsengine/server.h"

#include "support/peers/namespace_self_run.h"
#include "support/peers/network_namespace.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <memory>
#include <string>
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

TEST(Mdns_peer, forged_systems_that_resolved_are_forgotten_after_their_ttl)
{
    run_in_own_namespace("Mdns_peer_inside.forged_resolved_expire");
}

namespace
{

// A browser on the group that notes the names reported, and the forger
// and the real system of a test around it.
struct Forged_group
{
    Forged_group()
    {
        QObject::connect(&browser, &QMdnsEngine::Browser::serviceAdded,
                         [this](const QMdnsEngine::Service& s) { added.push_back(s.name().toStdString()); });
        run_until([] { return false; }, 300);
    }
    ~Forged_group()
    {
        peer.closeWriteChannel();
        run_until([&] { return peer.state() == QProcess::NotRunning; }, 20000);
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

    // python3-zeroconf announces "remote-system" until the group goes.
    void register_real_system()
    {
        peer.start("/usr/bin/python3",
                   {peer_script, "register", "remote-system", "_zmq._tcp.local.", "23456", "feed-guid"});
    }

    QMdnsEngine::Server server;
    QMdnsEngine::Browser browser{&server, "_zmq._tcp.local."};
    std::vector<std::string> added;
    QProcess peer;
};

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
    EXPECT_TRUE(run_until([&] { return group.browser.instances() >= QMdnsEngine::Browser::max_instances; }, 5000))
        << group.browser.instances();

    group.register_real_system();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(run_until([&] { return !group.added.empty(); }, 15000))
        << group.browser.instances() << " names kept";
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(group.added, std::vector<std::string>{"remote-system"});
}

// 1,030 forged names that resolve at once (PTR, SRV, TXT and A, TTL 120) and
// are never confirmed again: forgotten after their TTL; a real system that
// comes afterwards is reported.
TEST(Mdns_peer_inside, forged_resolved_expire)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    application();
    Forged_group group;
    ASSERT_TRUE(group.forge(1030, 120, true));
    run_until([&] { return group.added.size() >= QMdnsEngine::Browser::max_instances; }, 10000);
    EXPECT_EQ(group.added.size(), QMdnsEngine::Browser::max_instances);
    EXPECT_TRUE(run_until([&] { return group.browser.instances() == 0; }, 130000))
        << group.browser.instances() << " names kept";

    group.register_real_system();
    EXPECT_TRUE(run_until([&] { return group.added.size() > QMdnsEngine::Browser::max_instances; }, 15000));
    ASSERT_EQ(group.added.size(), QMdnsEngine::Browser::max_instances + 1);
    EXPECT_EQ(group.added.back(), "remote-system");
}
