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
