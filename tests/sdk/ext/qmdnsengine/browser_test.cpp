// The browser under forged answers, fed by a server of the test's own: what
// a peer makes it keep stays bounded, and so does what each later message
// costs.
#include "keldo/ext/qmdnsengine/server.h"

#include "support/captured_log.h"
#include "support/resident_memory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Hands the browser what a test makes it receive; sends nowhere, but counts
// what it would have multicast.
class Test_server : public QMdnsEngine::AbstractServer
{
public:
    void sendMessageToAll(const QMdnsEngine::Message& message) override
    {
        ++sent;
        if (const auto bytes = dns::encode_message(message))
            sent_bytes += bytes->size();
    }
    void receive(const QMdnsEngine::Message& message, const QHostAddress& source = QHostAddress::LocalHost)
    {
        emit messageReceived(message, source);
    }
    int sent = 0;
    std::size_t sent_bytes = 0;
};

// Runs the event loop until the condition holds or the time is over.
template <typename Condition> bool run_until(Condition condition, std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (!condition() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// Runs the event loop for that long.
void run_for(std::chrono::milliseconds time)
{
    run_until([] { return false; }, time);
}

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
QMdnsEngine::Message resolving_answer(const std::string& name, std::uint32_t ttl = 0)
{
    QMdnsEngine::Message m;
    m.response = true;
    auto srv = record(name + "." + type, dns::dns_type_srv, ttl ? ttl : 120, "host-" + name + ".local.");
    srv.port = 23456;
    m.answers.push_back(srv);
    auto txt = record(name + "." + type, dns::dns_type_txt, ttl ? ttl : 4500);
    txt.attributes = {{"guid", "g-" + name}};
    m.answers.push_back(txt);
    auto a = record("host-" + name + ".local.", dns::dns_type_a, ttl ? ttl : 120);
    a.ipv4 = {127, 0, 0, 1};
    m.additionals.push_back(a);
    return m;
}

// The PTR answers of count forged instances, 100 a message, as a forger
// multicasts them.
void forge(Test_server& server, const std::string& prefix, int count, std::uint32_t ttl = 4500)
{
    for (int first = 0; first < count; first += 100) {
        QMdnsEngine::Message m;
        m.response = true;
        for (int i = first; i < std::min(count, first + 100); ++i)
            m.answers.push_back(record(type, dns::dns_type_ptr, ttl, prefix + std::to_string(i) + "." + type));
        server.receive(m);
    }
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

    // A full browser gives the oldest unresolved name's place to a new one;
    // the others go once their TTL is over.
    for (std::size_t i = browser.instances(); i < QMdnsEngine::Browser::max_instances; ++i)
        server.receive(ptr_answer("short-" + std::to_string(i), 1));
    server.receive(ptr_answer("late"));
    EXPECT_EQ(browser.instances(), QMdnsEngine::Browser::max_instances);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    int added = 0;
    QObject::connect(&browser, &QMdnsEngine::Browser::serviceAdded, [&](const QMdnsEngine::Service&) { ++added; });
    server.receive(ptr_answer("next"));
    server.receive(resolving_answer("late"));
    EXPECT_EQ(added, 1);
    // b, the oldest unresolved name, gave way to late; late and next are left.
    EXPECT_EQ(browser.instances(), 2u);
}

// Forged names that never resolve fill the table first; a real system that
// comes afterwards is still found, at once.
TEST(Mdns_browser, a_table_full_of_forged_names_gives_way_to_a_real_system)
{
    application();
    keldo::test::Captured_log log;
    Test_server server;
    QMdnsEngine::Browser browser(&server, type);
    std::vector<std::string> added;
    QObject::connect(&browser, &QMdnsEngine::Browser::serviceAdded,
                     [&](const QMdnsEngine::Service& s) { added.push_back(s.name().toStdString()); });
    forge(server, "forged-", 1100);
    EXPECT_EQ(browser.instances(), QMdnsEngine::Browser::max_instances);
    server.receive(ptr_answer("real"));
    server.receive(resolving_answer("real"));
    EXPECT_EQ(added, std::vector<std::string>{"real"});
    EXPECT_TRUE(log.mentions("service names are kept, dropped")) << testing::PrintToString(log.messages());
}

// Names that do not resolve are forgotten after a few query rounds, whatever
// TTL they claim; a forger who keeps sending new ones keeps the browser
// asking, but each query stays short and messages do not each ask again.
TEST(Mdns_browser, unresolved_names_go_after_a_few_rounds_and_each_query_stays_short)
{
    application();
    Test_server server;
    QMdnsEngine::Browser browser(&server, type);
    run_for(std::chrono::milliseconds(200));
    forge(server, "first-", 1100);
    const std::size_t before = server.sent_bytes;
    const int queries_before = server.sent;
    // 300 PTR answers of new names over six seconds, 53 bytes each.
    for (int i = 0; i < 300; ++i) {
        server.receive(ptr_answer("later-" + std::to_string(i)));
        run_for(std::chrono::milliseconds(20));
    }
    const std::size_t bytes = server.sent_bytes - before;
    const int queries = server.sent - queries_before;
    EXPECT_LE(queries, 12) << bytes << " bytes";
    EXPECT_LT(bytes, std::size_t(queries) * 2000) << queries << " queries";
    // None of the first names is left; the newest of the later ones are.
    EXPECT_LE(browser.instances(), 300u);
    EXPECT_GT(browser.instances(), 0u);
}

// A resolved name lives as long as its records are confirmed: forged names
// that resolved and are never confirmed again are forgotten after their TTL,
// and a real system that comes then is found.
TEST(Mdns_browser, resolved_names_go_when_their_records_are_not_confirmed_within_their_ttl)
{
    application();
    Test_server server;
    QMdnsEngine::Browser browser(&server, type);
    int added = 0;
    QObject::connect(&browser, &QMdnsEngine::Browser::serviceAdded, [&](const QMdnsEngine::Service&) { ++added; });
    for (int i = 0; i < 1030; ++i) {
        server.receive(ptr_answer("forged-" + std::to_string(i), 2));
        server.receive(resolving_answer("forged-" + std::to_string(i), 2));
    }
    // The table is full: each of the last six takes the room of the least
    // heard name.
    EXPECT_EQ(added, 1030);
    EXPECT_EQ(browser.instances(), QMdnsEngine::Browser::max_instances);
    // Forgotten within a query round (a second) after the TTL.
    const auto fed = std::chrono::steady_clock::now();
    EXPECT_TRUE(run_until([&] { return browser.instances() == 0; }, std::chrono::seconds(6)))
        << browser.instances();
    EXPECT_GE(std::chrono::steady_clock::now() - fed, std::chrono::milliseconds(1900));
    server.receive(ptr_answer("real", 3));
    server.receive(resolving_answer("real", 3));
    EXPECT_EQ(added, 1031);

    // One that is confirmed stays, until it is not.
    for (int i = 0; i < 5; ++i) {
        server.receive(ptr_answer("real", 3));
        run_for(std::chrono::milliseconds(1000));
    }
    EXPECT_EQ(browser.instances(), 1u);
    EXPECT_TRUE(run_until([&] { return browser.instances() == 0; }, std::chrono::seconds(6)));
    EXPECT_EQ(added, 1031);
}

} // namespace

namespace
{

const QHostAddress real_address(QStringLiteral("127.0.0.1"));
const QHostAddress forger_address(QStringLiteral("127.0.0.2"));

// The name's own SRV (the host it resolved with) or a forger's.
QMdnsEngine::Message srv_answer(const std::string& name, const std::string& host, std::uint32_t ttl = 120)
{
    QMdnsEngine::Message m;
    m.response = true;
    auto srv = record(name + "." + type, dns::dns_type_srv, ttl, host);
    srv.port = 23456;
    m.answers.push_back(srv);
    auto a = record(host, dns::dns_type_a, ttl);
    a.ipv4 = {127, 0, 0, 1};
    m.additionals.push_back(a);
    return m;
}

} // namespace

// A goodbye of a reported name waits for the name's own records over a few
// seconds and questions (a responder may not repeat a record within a
// second), so a forger's goodbye just after the real answer is taken back;
// a name that did go keeps its host and port for a while, so that a
// forger's records for it are not taken, while its own bring it back.
TEST(Mdns_browser, a_goodbye_is_taken_back_by_the_names_own_records_and_holds_other_hosts_down)
{
    application();
    Test_server server;
    QMdnsEngine::Browser browser(&server, type);
    std::vector<std::string> hosts;
    QObject::connect(&browser, &QMdnsEngine::Browser::serviceAdded,
                     [&](const QMdnsEngine::Service& s) { hosts.push_back(s.hostname().toStdString()); });
    server.receive(ptr_answer("real"), real_address);
    server.receive(resolving_answer("real"), real_address);
    ASSERT_EQ(hosts, std::vector<std::string>{"host-real.local"});

    // Taken back 1.5 s after the goodbye.
    server.receive(ptr_answer("real", 0), forger_address);
    server.receive(srv_answer("real", "forger.local."), forger_address);
    run_for(std::chrono::milliseconds(1500));
    server.receive(srv_answer("real", "host-real.local."), real_address);
    run_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(browser.instances(), 1u);

    // Not taken back: forgotten after the questions, and then held down.
    const int sent = server.sent;
    server.receive(ptr_answer("real", 0), forger_address);
    EXPECT_TRUE(run_until([&] { return browser.instances() == 0; }, std::chrono::seconds(6)));
    EXPECT_GE(server.sent - sent, QMdnsEngine::Browser::goodbye_questions);
    server.receive(ptr_answer("real"), forger_address);
    server.receive(srv_answer("real", "forger.local."), forger_address);
    server.receive(resolving_answer("real"), real_address);
    EXPECT_EQ(hosts, (std::vector<std::string>{"host-real.local", "host-real.local"}));
}

// A name whose report could not be kept is reported again when its own
// records are heard again, and only then.
TEST(Mdns_browser, a_name_to_report_again_is_reported_when_heard_again)
{
    application();
    Test_server server;
    QMdnsEngine::Browser browser(&server, type);
    int added = 0;
    QObject::connect(&browser, &QMdnsEngine::Browser::serviceAdded, [&](const QMdnsEngine::Service& s) {
        ++added;
        EXPECT_EQ(s.source(), real_address);
    });
    server.receive(ptr_answer("real"), real_address);
    server.receive(resolving_answer("real"), real_address);
    browser.report_again("real");
    browser.report_again("unknown");
    EXPECT_EQ(added, 1);
    server.receive(srv_answer("real", "elsewhere.local."), forger_address);
    EXPECT_EQ(added, 1);
    server.receive(ptr_answer("real"), real_address);
    EXPECT_EQ(added, 2);
    server.receive(ptr_answer("real"), real_address);
    EXPECT_EQ(added, 2);
}
