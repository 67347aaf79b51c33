// The mDNS layer's classes, in the names the mDNS extension uses: a server
// on the multicast group 224.0.0.251:5353, the machine's ".local" host
// name, a provider that announces one DNS-SD service and answers for it,
// and a browser that reports the services of one type once resolved. They
// live on a Qt event loop and are used from its thread only.
#pragma once

#include "keldo/ext/qmdnsengine/dns_message.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>

#include "keldo/log/log_throttle.h"

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace QMdnsEngine
{

using Message = keldo::ext::qmdnsengine::Dns_message;

// Sends and receives mDNS messages.
class AbstractServer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Multicasts the message to the group.
    virtual void sendMessageToAll(const Message& message) = 0;

signals:
    // A message and the address it came from.
    void messageReceived(const QMdnsEngine::Message& message, const QHostAddress& source);
};

// The group's UDP socket; datagrams that do not decode are dropped.
class Server : public AbstractServer
{
    Q_OBJECT
public:
    explicit Server(QObject* parent = nullptr);
    void sendMessageToAll(const Message& message) override;

private:
    void read_datagrams();
    void bind_socket();

    QUdpSocket socket_;
    QTimer rebind_;
};

// The machine's host name "<name>.local." with its address records,
// answered whenever asked.
class Hostname : public QObject
{
    Q_OBJECT
public:
    explicit Hostname(AbstractServer* server, QObject* parent = nullptr);
    QByteArray hostname() const { return hostname_; }
    bool isRegistered() const { return true; }
    // The address records of the host name.
    QList<keldo::ext::qmdnsengine::Dns_record> addressRecords() const;

private:
    void on_message(const Message& message);

    AbstractServer* server_;
    QByteArray hostname_;
};

// One DNS-SD service: instance name, type ("_zmq._tcp.local."), host name,
// port and TXT attributes in their order.
class Service
{
public:
    QByteArray type() const { return type_; }
    void setType(const QByteArray& type) { type_ = type; }
    QByteArray name() const { return name_; }
    void setName(const QByteArray& name) { name_ = name; }
    QByteArray hostname() const { return hostname_; }
    void setHostname(const QByteArray& hostname) { hostname_ = hostname; }
    quint16 port() const { return port_; }
    void setPort(quint16 port) { port_ = port; }
    QList<QPair<QByteArray, QByteArray>> attributes() const { return attributes_; }
    bool hasAttribute(const QByteArray& key) const;
    QByteArray attribute(const QByteArray& key) const;
    void addAttribute(const QByteArray& key, const QByteArray& value);
    // The address whose answers announced the service, as the browser heard it.
    QHostAddress source() const { return source_; }
    void setSource(const QHostAddress& source) { source_ = source; }

private:
    QByteArray type_;
    QByteArray name_;
    QByteArray hostname_;
    quint16 port_ = 0;
    QList<QPair<QByteArray, QByteArray>> attributes_;
    QHostAddress source_;
};

// Announces one service (PTR, SRV, TXT and the host's address) and
// answers queries for it; says goodbye when it goes.
class Provider : public QObject
{
    Q_OBJECT
public:
    Provider(AbstractServer* server, Hostname* hostname, QObject* parent = nullptr);
    ~Provider() override;
    void update(const Service& service);

private:
    void on_message(const Message& message);
    void announce();
    Message records(std::uint32_t ttl) const;
    std::string instance_name() const;

    AbstractServer* server_;
    Hostname* hostname_;
    Service service_;
    bool published_ = false;
    QTimer announcements_;
    int announcements_left_ = 0;
};

class Cache; // not kept by this layer: the browser asks again instead

// Browses one service type; serviceAdded once per instance when its SRV,
// TXT and host address are known, with the host name without final dot.
// What a peer can make it keep is bounded, and forged names give way to
// real ones: at most max_instances names are kept, shared between the
// addresses the answers come from. A name is kept past a few query rounds
// only when its records come again in a later round, as a responder's
// answers to the browser's queries do: a name that has not resolved is
// forgotten after a few query rounds (whatever TTL it claims), and so is a
// resolved one heard in one round only; a name confirmed again lives on the
// TTL of its records. When the table is full, a name of the address that
// holds the most gives way to a newcomer of an address that holds fewer
// (the least heard of its names, whatever rounds they were heard in); a
// newcomer of the address that holds the most takes the place of that
// address's least heard name unless every one of them has been confirmed
// again, and is dropped otherwise (the type is asked for again as soon as
// there is room). A reported name keeps the host and port it was reported
// with: records that name another are not taken. A goodbye (a PTR with TTL
// 0) of a reported name is taken back by the name's own SRV or TXT: the
// browser asks for the name goodbye_questions times, goodbye_interval
// apart (a responder may not say a record again within a second, RFC 6762
// section 6), and forgets it only when none came; for hold_down after the
// goodbye, no other host or port is then taken for that name. The names
// dropped are told in a throttled Warning. Each query asks at most
// max_questions questions, and messages ask again at most once a second.
class Browser : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t max_instances = 1024;
    // Query rounds a name is kept without being confirmed in a later round
    // (or, unresolved, at all), and the least time it is kept.
    static constexpr int unresolved_rounds = 4;
    static constexpr std::chrono::seconds unresolved_least{3};
    static constexpr std::size_t max_questions = 32;
    // A goodbye of a reported name: the questions asked for the name's own
    // records before it is forgotten, the time between them, and how long
    // other hosts and ports are then not taken for it (as long as a cache
    // keeps an SRV record).
    static constexpr int goodbye_questions = 3;
    static constexpr std::chrono::milliseconds goodbye_interval{1200};
    static constexpr std::chrono::seconds hold_down{120};

    Browser(AbstractServer* server, const QByteArray& type, Cache* cache = nullptr, QObject* parent = nullptr);

    // The instance names kept (resolved or still resolving).
    std::size_t instances() const { return found_.size(); }

    // The reported service of that name (without the type) is reported
    // again the next time its own records are heard (the type is asked for
    // soon): whoever took the report could not keep it.
    void report_again(const QByteArray& name);

signals:
    void serviceAdded(const QMdnsEngine::Service& service);

private:
    using Clock = std::chrono::steady_clock;
    struct Found
    {
        std::string instance; // as announced
        // The address of the answer that brought the name: its share.
        QHostAddress source;
        std::string source_key;
        bool has_srv = false;
        bool has_txt = false;
        std::string target;
        quint16 port = 0;
        QList<QPair<QByteArray, QByteArray>> attributes;
        bool reported = false;
        bool report_again = false;
        // When it is forgotten unless a record confirms it: its PTR's TTL
        // while it resolves, its records' TTL once reported.
        Clock::time_point expires;
        // While it resolves: when and in which query round it came, and its
        // place among the unresolved names by age.
        Clock::time_point seen;
        std::uint64_t first_round = 0;
        std::uint64_t age = 0;
        // The query rounds in which its records came, the last of them and
        // when: its standing when the table is full.
        std::uint64_t rounds_heard = 0;
        std::uint64_t last_round = 0;
        Clock::time_point heard;
        // A goodbye waits for the name's own records: when it came, the
        // questions asked since and when the next is due.
        bool goodbye = false;
        Clock::time_point goodbye_said;
        int goodbye_asked = 0;
        Clock::time_point goodbye_due;
    };
    using Found_map = std::map<std::string, Found>;
    using Standing = std::set<std::tuple<std::uint64_t, Clock::time_point, std::string>>;
    // What one address holds: its names by standing (rounds heard, then
    // when last heard).
    struct Share
    {
        std::size_t names = 0;
        Standing by_standing;
    };
    // A name forgotten after a goodbye: until when only its host and port
    // are taken for it.
    struct Held
    {
        std::string target;
        quint16 port = 0;
        Clock::time_point until;
    };

    void on_message(const Message& message, const QHostAddress& source);
    void query();
    // A query soon, unless one is due within the second.
    void query_soon();
    void forget_expired(Clock::time_point now);
    // The unresolved names asked for in enough rounds and for long enough.
    void forget_unresolved(Clock::time_point now);
    // The resolved names heard in one round only, once their rounds are over.
    void forget_unconfirmed(Clock::time_point now);
    // Room for one more name of the source: the expired go, then the least
    // heard of the source that holds the most, unless that is the source
    // itself and every name of it was confirmed again.
    enum class Room
    {
        free,
        made, // a name was forgotten for it
        none
    };
    Room make_room(Clock::time_point now, const std::string& source);
    void set_expiry(Found_map::iterator it, Clock::time_point expires);
    // Notes a record of the name in this query round.
    void hear(Found_map::iterator it, Clock::time_point now);
    void said_goodbye(Found_map::iterator it, Clock::time_point now);
    void took_back(Found_map::iterator it);
    // Asks for the names whose goodbye question is due, and forgets those
    // asked for enough.
    void ask_after_goodbyes();
    void schedule_goodbye_questions();
    // Whether an SRV record names another host or port than a name held
    // after its goodbye.
    bool held_elsewhere(const std::string& key, const keldo::ext::qmdnsengine::Dns_record& srv,
                        Clock::time_point now);
    // Whether an SRV or TXT record says what the name was reported with.
    static bool same_records(const Found& found, const keldo::ext::qmdnsengine::Dns_record& record);
    void forget(Found_map::iterator it);
    void resolve(Found& found);
    void report(const Found& found);

    AbstractServer* server_;
    std::string type_;
    // By lower-cased instance name.
    Found_map found_;
    // The kept names by expiry, and the unresolved ones by age.
    std::set<std::pair<Clock::time_point, std::string>> by_expiry_;
    std::map<std::uint64_t, std::string> unresolved_;
    // The share of each source address, and the addresses by the number of
    // names they hold.
    std::map<std::string, Share> shares_;
    std::set<std::pair<std::size_t, std::string>> by_share_;
    // The names waiting for their goodbye to be taken back, by when their
    // next question is due.
    std::set<std::pair<Clock::time_point, std::string>> goodbyes_due_;
    Clock::time_point last_goodbye_questions_{};
    std::map<std::string, Held> held_;
    std::set<std::pair<Clock::time_point, std::string>> held_by_time_;
    // A name was dropped for want of room: asked for again once there is room.
    bool wanting_room_ = false;
    std::uint64_t next_age_ = 0;
    std::uint64_t round_ = 0;
    Clock::time_point last_query_{};
    bool query_pending_ = false;
    QSet<QByteArray> resolved_hosts_;
    QTimer queries_;
    QTimer goodbyes_;
    keldo::log::Log_throttle full_throttle_{boost::posix_time::seconds(10)};
};

} // namespace QMdnsEngine

Q_DECLARE_METATYPE(QMdnsEngine::Service)
