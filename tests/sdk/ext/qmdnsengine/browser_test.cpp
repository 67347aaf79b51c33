// The browser under forged answers, fed by a server of the test's own: what
// a peer makes it keep stays bounded, and so does what each later message
// costs.
#include "keldo/ext/qmdnsengine/server.h"

#include "support/captured_log.h"
#include "support/resident_memory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace
{

namespace dns = keldo::ext::qmdnsengine;

void application()
{
    static int argc = 1;
    static char name[] = "keldo_test_sdk_ext_qmdnsengine";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication app(argc, argv);
}

// Hands the browser what a test makes it receive; sends nowhere.
class Test_server : public QMdnsEngine::AbstractServer
{
public:
    void sendMessageToAll(const QMdnsEngine::Message&) override { ++sent; }
    void receive(const QMdnsEngine::Message& message) { emit messageReceived(message); }
    int sent = 0;
};

const char* const type = "_zmq._tcp.local.";

dns::Dns_record record(const std::string& name, std::uint16_t record_type, std::uint32_t ttl,
                       const std::string& target = {})
{
    dns::Dns_record r;
    r.name = name;
    r.type = record_type;
    r.ttl = ttl;
    r.target = target;
    return r;
}

// An answer announcing the instance "<name>._zmq._tcp.local.".
QMdnsEngine::Message ptr_answer(const std::string& name, std::uint32_t ttl = 4500)
{
    QMdnsEngine::Message m;
    m.response = true;
    m.answers.push_back(record(type, dns::dns_type_ptr, ttl, name + "." + type));
    return m;
}

// The instance's SRV, TXT and host address.
QMdnsEngine::Message resolving_answer(const std::string& name)
{
    QMdnsEngine::Message m;
    m.response = true;
    auto srv = record(name + "." + type, dns::dns_type_srv, 120, "host-" + name + ".local.");
    srv.port = 23456;
    m.answers.push_back(srv);
    auto txt = record(name + "." + type, dns::dns_type_txt, 4500);
    txt.attributes = {{"guid", "g-" + name}};
    m.answers.push_back(txt);
    auto a = record("host-" + name + ".local.", dns::dns_type_a, 120);
    a.ipv4 = {127, 0, 0, 1};
    m.additionals.push_back(a);
    return m;
}

double thread_cpu_seconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The thread's CPU time per message over the same mix of messages: forged
// names that do not resolve, and a service that does.
double cost_per_message(Test_server& server, const std::string& tag)
{
    constexpr int messages = 2000;
    const double before = thread_cpu_seconds();
    for (int i = 0; i < messages; ++i)
        server.receive(i % 2 ? ptr_answer("probe-" + tag + std::to_string(i)) : resolving_answer("real"));
    return (thread_cpu_seconds() - before) / messages;
}

TEST(Mdns_browser, forged_names_leave_memory_and_the_cost_of_each_message_bounded)
{
    application();
    keldo::test::Captured_log log;
    Test_server server;
    QMdnsEngine::Browser browser(&server, type);
    int added = 0;
    QObject::connect(&browser, &QMdnsEngine::Browser::serviceAdded, [&](const QMdnsEngine::Service&) { ++added; });
    server.receive(ptr_answer("real"));
    server.receive(resolving_answer("real"));
    ASSERT_EQ(added, 1);
    const double idle = cost_per_message(server, "idle-");

    const auto before = keldo::test::resident_bytes();
    for (int i = 0; i < 100000; ++i)
        server.receive(ptr_answer("forged-" + std::to_string(i)));
    if (keldo::test::resident_memory_tells)
    {
        EXPECT_LT(static_cast<long long>(keldo::test::resident_bytes()) - static_cast<long long>(before),
                  4LL * 1024 * 1024);
    }
    EXPECT_LE(browser.instances(), QMdnsEngine::Browser::max_instances);
    EXPECT_TRUE(log.mentions("service names are kept, dropped")) << testing::PrintToString(log.messages());
    const double loaded = cost_per_message(server, "loaded-");
    EXPECT_LT(loaded, 2 * idle) << "idle " << idle << " s, after the forged names " << loaded << " s";

    // The service announced before the flood is still known, and reported once.
    EXPECT_EQ(added, 1);
}

TEST(Mdns_browser, forgets_names_that_say_goodbye_or_do_not_resolve_within_their_ttl)
{
    application();
    keldo::test::Captured_log log;
    Test_server server;
    QMdnsEngine::Browser browser(&server, type);
    server.receive(ptr_answer("a"));
    server.receive(ptr_answer("b"));
    EXPECT_EQ(browser.instances(), 2u);
    // Goodbye: a PTR with TTL 0, in whatever case the name is written.
    server.receive(ptr_answer("A", 0));
    EXPECT_EQ(browser.instances(), 1u);

    // A full browser drops new names until the unresolved ones are too old.
    for (std::size_t i = browser.instances(); i < QMdnsEngine::Browser::max_instances; ++i)
        server.receive(ptr_answer("short-" + std::to_string(i), 1));
    server.receive(ptr_answer("late"));
    EXPECT_EQ(browser.instances(), QMdnsEngine::Browser::max_instances);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    int added = 0;
    QObject::connect(&browser, &QMdnsEngine::Browser::serviceAdded, [&](const QMdnsEngine::Service&) { ++added; });
    server.receive(ptr_answer("late"));
    server.receive(resolving_answer("late"));
    EXPECT_EQ(added, 1);
    // b (TTL 4500) and late are left.
    EXPECT_EQ(browser.instances(), 2u);
}

} // namespace
