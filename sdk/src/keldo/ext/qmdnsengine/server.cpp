/*
 * Speaks multicast DNS over one UDP socket: announces and answers for this host and a published
 * service, and finds services of a type on the network. Server decodes datagrams into
 * messageReceived; the host and provider classes react to queries, Browser to responses, and all
 * send through sendMessageToAll. Browser holds instances in found_ as unresolved until SRV, TXT
 * and target address have been heard, then reports them and keeps them while they are confirmed.
 * Its ordered sets are indexes that copy sort values out of found_, so an entry must leave a set
 * under its old value before that value changes.
 */
#include "keldo/ext/qmdnsengine/server.h"

#include "keldo/log/logger.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>

#include <algorithm>
#include <optional>

namespace QMdnsEngine
{

namespace
{

using keldo::ext::qmdnsengine::Dns_query;
using keldo::ext::qmdnsengine::Dns_record;
using keldo::ext::qmdnsengine::same_name;
namespace dns = keldo::ext::qmdnsengine;

const QHostAddress group_address(QStringLiteral("224.0.0.251"));
constexpr quint16 mdns_port = 5353;
// TTLs are in seconds. The short one is for records that depend on a host's name or address (A and
// SRV), the long one for PTR and TXT, as RFC 6762 recommends.
constexpr std::uint32_t host_ttl = 120;
constexpr std::uint32_t service_ttl = 4500;
// The DNS-SD name that asks which service types exist; the answer to it is a PTR to a type, not to
// an instance.
const char* const service_list_name = "_services._dns-sd._udp.local.";

// The ANY type matches every record type, so one ANY question for an instance name draws both its
// SRV and its TXT. Names compare without regard to ASCII case.
bool asks_for(const Dns_query& query, const std::string& name, std::uint16_t type)
{
    return same_name(query.name, name) && (query.type == type || query.type == dns::dns_type_any);
}

std::string text_of(const QByteArray& bytes)
{
    return bytes.toStdString();
}

} // namespace

Server::Server(QObject* parent) : AbstractServer(parent)
{
    connect(&socket_, &QUdpSocket::readyRead, this, &Server::read_datagrams);
    // An interface that comes up later (or a socket that failed) is bound again.
    rebind_.setInterval(60000);
    connect(&rebind_, &QTimer::timeout, this, &Server::bind_socket);
    rebind_.start();
    bind_socket();
}

// Runs at construction and again on each tick of rebind_. A socket that is already bound skips
// straight to the joins, so interfaces that came up since the last tick still enter the group; a
// failed bind is simply tried again at the next tick.
void Server::bind_socket()
{
    if (socket_.state() != QAbstractSocket::BoundState) {
        socket_.close();
        // Both flags let other mDNS programs on this machine hold port 5353 at the same time.
        if (!socket_.bind(QHostAddress::AnyIPv4, mdns_port,
                          QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
            return;
        // RFC 6762 (section 11) has mDNS packets sent with an IP TTL of 255.
        socket_.setSocketOption(QAbstractSocket::MulticastTtlOption, 255);
        // Loopback lets programs on this same machine hear these messages. It also returns our
        // own, so the receivers sort queries from responses by the response flag.
        socket_.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    }
    for (const QNetworkInterface& ifc : QNetworkInterface::allInterfaces()) {
        if ((ifc.flags() & QNetworkInterface::IsUp) && (ifc.flags() & QNetworkInterface::CanMulticast))
            socket_.joinMulticastGroup(group_address, ifc); // already joined fails harmlessly
    }
}

// A message that cannot be encoded, for instance because a service name makes a label longer than
// 63 bytes, is dropped whole and the caller is not told.
void Server::sendMessageToAll(const Message& message)
{
    const auto bytes = dns::encode_message(message);
    if (!bytes)
        return;
    socket_.writeDatagram(reinterpret_cast<const char*>(bytes->data()), static_cast<qint64>(bytes->size()),
                          group_address, mdns_port);
}

void Server::read_datagrams()
{
    // Drained until empty, because Qt does not signal readyRead again while an earlier datagram is
    // left unread.
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        const QByteArray data = datagram.data();
        // Outside bytes: a datagram that is not a well-formed message is dropped.
        const auto message =
            dns::decode_message(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size()));
        // The sender's address travels with the message; Browser uses it to count how many names
        // each address holds.
        if (message)
            emit messageReceived(*message, datagram.senderAddress());
    }
}

Hostname::Hostname(AbstractServer* server, QObject* parent) : QObject(parent), server_(server)
{
    // Only the first label is kept: a local name of "box.example.org" becomes "box.local.". An
    // empty name or "localhost" would not tell this machine from others, so a fixed name replaces
    // it.
    QByteArray name = QHostInfo::localHostName().toUtf8();
    const int dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty() || name == "localhost")
        name = "keldo";
    hostname_ = name + ".local.";
    connect(server_, &AbstractServer::messageReceived, this, &Hostname::on_message);
}

// Reads the interfaces afresh on each call, so answers follow address changes. One A record is
// made per IPv4 address, all under the same host name.
QList<Dns_record> Hostname::addressRecords() const
{
    QList<QHostAddress> addresses;
    QList<QHostAddress> loopback;
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        (a.isLoopback() ? loopback : addresses).append(a);
    }
    // A machine whose only interface is the loopback (a namespace of its
    // own) announces that.
    if (addresses.isEmpty())
        addresses = loopback;
    QList<Dns_record> records;
    for (const QHostAddress& a : addresses) {
        Dns_record r;
        r.name = text_of(hostname_);
        r.type = dns::dns_type_a;
        r.flush_cache = true;
        r.ttl = host_ttl;
        const quint32 v = a.toIPv4Address();
        r.ipv4 = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                  static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        records.append(r);
    }
    return records;
}

void Hostname::on_message(const Message& message)
{
    if (message.response)
        return;
    for (const Dns_query& q : message.queries) {
        if (asks_for(q, text_of(hostname_), dns::dns_type_a)) {
            Message answer;
            answer.response = true;
            for (const Dns_record& r : addressRecords())
                answer.answers.push_back(r);
            server_->sendMessageToAll(answer);
            // One answer carries all the addresses, so further questions for the same name in this
            // message need no second one.
            return;
        }
    }
}

// Keys compare byte for byte, case included. Needed beside attribute(), which returns an empty
// value both for a missing key and for a key without a value.
bool Service::hasAttribute(const QByteArray& key) const
{
    return std::any_of(attributes_.begin(), attributes_.end(), [&](const auto& a) { return a.first == key; });
}

QByteArray Service::attribute(const QByteArray& key) const
{
    for (const auto& a : attributes_)
        if (a.first == key)
            return a.second;
    return QByteArray();
}

// Keys stay unique: a repeated key overwrites the value in place and keeps its first position, so
// the order written to the TXT record is stable.
void Service::addAttribute(const QByteArray& key, const QByteArray& value)
{
    for (auto& a : attributes_) {
        if (a.first == key) {
            a.second = value;
            return;
        }
    }
    attributes_.append({key, value});
}

Provider::Provider(AbstractServer* server, Hostname* hostname, QObject* parent)
    : QObject(parent), server_(server), hostname_(hostname)
{
    connect(server_, &AbstractServer::messageReceived, this, &Provider::on_message);
    connect(&announcements_, &QTimer::timeout, this, &Provider::announce);
}

// The goodbye goes through server_ and reads the name from hostname_, so both must outlive a
// published provider.
Provider::~Provider()
{
    if (published_)
        server_->sendMessageToAll(records(0)); // goodbye (RFC 6762, 10.1)
}

std::string Provider::instance_name() const
{
    return text_of(service_.name()) + "." + text_of(service_.type());
}

void Provider::update(const Service& service)
{
    // Must run before service_ is replaced, since records() builds from it: the goodbye has to
    // carry the old name or type. When only the port or attributes change no goodbye is needed, as
    // the flush bit on SRV and TXT makes listeners replace what they hold.
    if (published_ && (service.name() != service_.name() || service.type() != service_.type()))
        server_->sendMessageToAll(records(0));
    service_ = service;
    published_ = true;
    // Announced at once, then twice more a second apart and then doubling (RFC 6762, 8.3).
    announcements_left_ = 3;
    announcements_.setInterval(1000);
    announce();
}

void Provider::announce()
{
    server_->sendMessageToAll(records(service_ttl));
    // Counts the message just sent: starting from 3, the third one brings it to 0 and stops the
    // timer. A new update() sets it back to 3.
    if (--announcements_left_ > 0) {
        announcements_.start(announcements_.interval() == 0 ? 1000 : announcements_.interval());
        announcements_.setInterval(announcements_.interval() * 2);
    } else {
        announcements_.stop();
    }
}

// Builds the full record set for the current service; a ttl of 0 turns the same set into a
// goodbye.
Message Provider::records(std::uint32_t ttl) const
{
    Message m;
    m.response = true;
    Dns_record ptr;
    ptr.name = text_of(service_.type());
    ptr.type = dns::dns_type_ptr;
    // The PTR goes without the flush bit because its name is the service type, which other
    // machines share; flushing would wipe their instances from listeners' caches. SRV and TXT
    // belong to this instance alone.
    ptr.ttl = ttl;
    ptr.target = instance_name();
    Dns_record srv;
    srv.name = instance_name();
    srv.type = dns::dns_type_srv;
    srv.flush_cache = true;
    // Zero has to pass through for a goodbye; otherwise the SRV takes the shorter host TTL,
    // whatever ttl was given.
    srv.ttl = ttl == 0 ? 0 : host_ttl;
    srv.port = service_.port();
    srv.target = text_of(hostname_->hostname());
    Dns_record txt;
    txt.name = instance_name();
    txt.type = dns::dns_type_txt;
    txt.flush_cache = true;
    txt.ttl = ttl;
    for (const auto& [key, value] : service_.attributes())
        txt.attributes.emplace_back(text_of(key), text_of(value));
    m.answers = {ptr, srv, txt};
    // A goodbye leaves the addresses out: the host itself is still there and other services may be
    // using its name.
    if (ttl != 0)
        for (const Dns_record& a : hostname_->addressRecords())
            m.additionals.push_back(a);
    return m;
}

// Collects what the questions ask for, stays silent when nothing matches, and otherwise adds the
// remaining records as additionals. A PTR question for the type thus gets the PTR as answer, with
// SRV, TXT and addresses alongside.
void Provider::on_message(const Message& message)
{
    if (!published_ || message.response)
        return;
    const Message all = records(service_ttl);
    Message answer;
    answer.response = true;
    for (const Dns_query& q : message.queries) {
        if (asks_for(q, service_list_name, dns::dns_type_ptr)) {
            Dns_record list;
            list.name = service_list_name;
            list.type = dns::dns_type_ptr;
            list.ttl = service_ttl;
            list.target = text_of(service_.type());
            answer.answers.push_back(list);
        }
        for (const Dns_record& r : all.answers)
            if (asks_for(q, r.name, r.type))
                answer.answers.push_back(r);
    }
    if (answer.answers.empty())
        return;
    // The rest of the service's records ride along, so one answer resolves it.
    for (const Dns_record& r : all.answers)
        if (std::none_of(answer.answers.begin(), answer.answers.end(),
                         [&](const Dns_record& a) { return a.type == r.type && same_name(a.name, r.name); }))
            answer.additionals.push_back(r);
    for (const Dns_record& r : all.additionals)
        answer.additionals.push_back(r);
    server_->sendMessageToAll(answer);
}

Browser::Browser(AbstractServer* server, const QByteArray& type, Cache*, QObject* parent)
    : QObject(parent), server_(server), type_(text_of(type))
{
    // Both timers are single-shot and are armed anew by the functions they call, since each wait
    // is computed from the current state.
    connect(server_, &AbstractServer::messageReceived, this, &Browser::on_message);
    connect(&queries_, &QTimer::timeout, this, &Browser::query);
    goodbyes_.setSingleShot(true);
    connect(&goodbyes_, &QTimer::timeout, this, &Browser::ask_after_goodbyes);
    queries_.setSingleShot(true);
    queries_.setInterval(1000);
    // The first query waits for the event loop, which gives the creator time to connect to
    // serviceAdded.
    QTimer::singleShot(0, this, &Browser::query);
}

// One round of the browser: sweeps out what has lapsed, asks for the type and for what unresolved
// instances lack, then arms the next round. The round number goes up first, so everything heard
// until the next query counts towards this round.
void Browser::query()
{
    const auto now = Clock::now();
    query_pending_ = false;
    last_query_ = now;
    ++round_;
    forget_expired(now);
    forget_unresolved(now);
    forget_unconfirmed(now);
    if (found_.size() < max_instances)
        wanting_room_ = false;
    // The two containers mirror each other; held_ goes first because its key is read from the
    // entry of held_by_time_ that is erased next.
    while (!held_by_time_.empty() && held_by_time_.begin()->first <= now)
    {
        held_.erase(held_by_time_.begin()->second);
        held_by_time_.erase(held_by_time_.begin());
    }
    // Only the hosts that a kept instance names are worth keeping.
    QSet<QByteArray> targets;
    for (const auto& [name, found] : found_)
        if (found.has_srv)
            targets.insert(QByteArray::fromStdString(found.target).toLower());
    resolved_hosts_.intersect(targets);
    // The newest unresolved names first: a forger's older names have had
    // their rounds, and the question list stays short whatever is kept.
    Message m;
    m.queries.push_back({type_, dns::dns_type_ptr, false});
    for (auto at = unresolved_.rbegin(); at != unresolved_.rend() && m.queries.size() < max_questions; ++at) {
        const Found& found = found_.at(at->second);
        std::vector<Dns_query> asked;
        if (!found.has_srv)
            asked.push_back({found.instance, dns::dns_type_srv, false});
        if (!found.has_txt)
            asked.push_back({found.instance, dns::dns_type_txt, false});
        if (found.has_srv && !resolved_hosts_.contains(QByteArray::fromStdString(found.target).toLower()))
            asked.push_back({found.target, dns::dns_type_a, false});
        // An instance's questions go in together or not at all, so the message never exceeds
        // max_questions, the PTR question included.
        if (m.queries.size() + asked.size() > max_questions)
            break;
        m.queries.insert(m.queries.end(), asked.begin(), asked.end());
    }
    server_->sendMessageToAll(m);
    // Asked again, a second apart at first and then less often, up to an
    // hour; a reported name is asked for again before its records expire
    // (at four fifths of the time left, RFC 6762 section 5.2).
    auto next = std::chrono::milliseconds(std::min(queries_.interval() * 2, 3600000));
    // The earliest expiry among all kept names can bring the next round forward, but not below one
    // second: with 120 s left it comes after at most 96 s, with 1 s left after 1 s rather than 0.8
    // s.
    if (!by_expiry_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(by_expiry_.begin()->first - now);
        next = std::max(std::chrono::milliseconds(1000), std::min(next, left * 4 / 5));
    }
    // start() also stores the wait as the interval, which the next round doubles. From the initial
    // 1000 ms the waits are 2 s, 4 s, 8 s and so on, unless an expiry shortens them.
    queries_.start(static_cast<int>(next.count()));
}

// Asks for a round ahead of schedule while holding queries about a second apart: 300 ms after the
// last one it waits 700 ms, after a second or more just 100 ms. Calls made while one is pending
// are merged into it.
void Browser::query_soon()
{
    if (query_pending_)
        return;
    query_pending_ = true;
    const auto since = Clock::now() - last_query_;
    const auto wait = since >= std::chrono::seconds(1)
                          ? std::chrono::milliseconds(100)
                          : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(1) - since);
    QTimer::singleShot(static_cast<int>(wait.count()), this, [this] {
        // A regular round that ran meanwhile has cleared the flag and already asked, so this one
        // is not needed.
        if (!query_pending_)
            return;
        // query() doubles the interval, so 500 makes the round after this one come a second later
        // and the back-off begin again.
        queries_.setInterval(500);
        query();
    });
}

// Only marks the name; the report follows in on_message when the name's records are next heard, so
// a service that has gone silent is not reported from memory. Unknown and not yet reported names
// are ignored.
void Browser::report_again(const QByteArray& name)
{
    const auto it = found_.find((name + "." + QByteArray::fromStdString(type_)).toLower().toStdString());
    if (it == found_.end() || !it->second.reported)
        return;
    it->second.report_again = true;
    query_soon();
}

// The only place that moves an expiry. A stale pair left in by_expiry_ would later make
// forget_expired look up a name that may no longer exist.
void Browser::set_expiry(Found_map::iterator it, Clock::time_point expires)
{
    by_expiry_.erase({it->second.expires, it->first});
    it->second.expires = expires;
    by_expiry_.insert({expires, it->first});
}

// Raises a name's standing by at most one per round, so repeating a record many times between two
// queries gains nothing. Standing sorts by rounds heard, then by the time of the last counted
// hearing; the first entry is the first to give way.
void Browser::hear(Found_map::iterator it, Clock::time_point now)
{
    Found& found = it->second;
    if (found.rounds_heard > 0 && found.last_round == round_)
        return;
    Standing& standing = shares_[found.source_key].by_standing;
    standing.erase({found.rounds_heard, found.heard, it->first});
    ++found.rounds_heard;
    found.last_round = round_;
    found.heard = now;
    standing.insert({found.rounds_heard, found.heard, it->first});
}

// A goodbye does not remove a reported name at once: it makes the name due for SRV questions, the
// first immediately. Repeated goodbyes change nothing, so they cannot restart the count or move
// the hold time.
void Browser::said_goodbye(Found_map::iterator it, Clock::time_point now)
{
    Found& found = it->second;
    if (found.goodbye)
        return;
    found.goodbye = true;
    found.goodbye_said = now;
    found.goodbye_asked = 0;
    found.goodbye_due = now;
    goodbyes_due_.insert({now, it->first});
}

void Browser::took_back(Found_map::iterator it)
{
    if (!it->second.goodbye)
        return;
    goodbyes_due_.erase({it->second.goodbye_due, it->first});
    it->second.goodbye = false;
}

// Arms the timer for the earliest due name and only ever brings a running timer forward. If the
// last questions went out 100 ms ago and a name is due now, the wait is 150 ms.
void Browser::schedule_goodbye_questions()
{
    if (goodbyes_due_.empty())
    {
        goodbyes_.stop();
        return;
    }
    // A quarter of a second at least between two messages of questions,
    // however many goodbyes a forger says.
    const auto now = Clock::now();
    const auto at = std::max(goodbyes_due_.begin()->first, last_goodbye_questions_ + std::chrono::milliseconds(250));
    const auto wait = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count());
    if (!goodbyes_.isActive() || goodbyes_.remainingTime() > wait)
        goodbyes_.start(static_cast<int>(wait));
}

void Browser::ask_after_goodbyes()
{
    const auto now = Clock::now();
    last_goodbye_questions_ = now;
    forget_expired(now);
    Message questions;
    std::vector<std::string> asked;
    std::vector<std::string> unanswered;
    // Keys are only collected here, because asking and forgetting both change goodbyes_due_, the
    // set being walked. Names beyond max_questions keep their due time and go into the next
    // message.
    for (const auto& [due, key] : goodbyes_due_)
    {
        if (due > now)
            break;
        // A name gets here only when due again, so the interval after its last question has passed
        // without took_back removing it.
        if (found_.at(key).goodbye_asked >= goodbye_questions)
            unanswered.push_back(key);
        else if (questions.queries.size() < max_questions)
        {
            questions.queries.push_back({found_.at(key).instance, dns::dns_type_srv, false});
            asked.push_back(key);
        }
    }
    for (const auto& key : asked)
    {
        Found& found = found_.at(key);
        goodbyes_due_.erase({found.goodbye_due, key});
        ++found.goodbye_asked;
        found.goodbye_due = now + goodbye_interval;
        goodbyes_due_.insert({found.goodbye_due, key});
    }
    // No record of their own came after the last question: gone, or a
    // forger's name.
    for (const auto& key : unanswered)
        forget(found_.find(key));
    if (!questions.queries.empty())
        server_->sendMessageToAll(questions);
    // Names may have been turned away while the table was full, so a new round asks them to answer
    // again now that there is room.
    if (wanting_room_ && found_.size() < max_instances)
        query_soon();
    schedule_goodbye_questions();
}

// While a name is held after its goodbye, an SRV pointing to another host or port is refused; the
// same host and port may return at once. A hold that has run out is ignored even before query()
// sweeps it.
bool Browser::held_elsewhere(const std::string& key, const Dns_record& srv, Clock::time_point now)
{
    const auto held = held_.find(key);
    if (held == held_.end() || held->second.until <= now)
        return false;
    return !same_name(srv.target, held->second.target) || srv.port != held->second.port;
}

// The one way out of found_: takes the name out of every index first, each under the values it was
// stored with. The entry itself goes last, since found and it->first refer into it.
void Browser::forget(Found_map::iterator it)
{
    Found& found = it->second;
    by_expiry_.erase({found.expires, it->first});
    const auto share = shares_.find(found.source_key);
    share->second.by_standing.erase({found.rounds_heard, found.heard, it->first});
    // by_share_ sorts by the count, so the pair is erased with the old count and put back with the
    // new one; an address left without names loses its share.
    by_share_.erase({share->second.names, found.source_key});
    if (--share->second.names == 0)
        shares_.erase(share);
    else
        by_share_.insert({share->second.names, found.source_key});
    if (!found.reported)
        unresolved_.erase(found.age);
    if (found.goodbye)
    {
        goodbyes_due_.erase({found.goodbye_due, it->first});
        // Only its own host and port may bring the name back for a while.
        if (found.reported)
        {
            if (const auto old = held_.find(it->first); old != held_.end())
            {
                held_by_time_.erase({old->second.until, it->first});
                held_.erase(old);
            }
            // Holds are bounded as well: when full, the one that ends soonest gives way.
            if (held_.size() >= max_instances)
            {
                held_.erase(held_by_time_.begin()->second);
                held_by_time_.erase(held_by_time_.begin());
            }
            const auto until = found.goodbye_said + hold_down;
            held_.emplace(it->first, Held{found.target, found.port, until});
            held_by_time_.insert({until, it->first});
        }
    }
    found_.erase(it);
}

void Browser::forget_expired(Clock::time_point now)
{
    while (!by_expiry_.empty() && by_expiry_.begin()->first < now)
        forget(found_.find(by_expiry_.begin()->second));
}

void Browser::forget_unresolved(Clock::time_point now)
{
    // By age, oldest first: the first one young enough ends the walk.
    while (!unresolved_.empty()) {
        const auto it = found_.find(unresolved_.begin()->second);
        // Both limits must be passed. Rounds can follow each other quickly after query_soon, so
        // the time limit still gives a slow responder its chance.
        if (round_ - it->second.first_round <= unresolved_rounds || now - it->second.seen < unresolved_least)
            break;
        forget(it);
    }
}

// Drops reported names that were heard in just one round although enough rounds and time have
// passed. The keys are gathered first because forget() changes the shares being walked.
void Browser::forget_unconfirmed(Clock::time_point now)
{
    // The names heard in one round come first by standing, in each share.
    std::vector<std::string> unconfirmed;
    for (const auto& [source, share] : shares_)
        for (const auto& [rounds, heard, key] : share.by_standing)
        {
            if (rounds > 1)
                break;
            const Found& found = found_.at(key);
            if (found.reported && round_ - found.first_round > unresolved_rounds &&
                now - found.seen >= unresolved_least)
                unconfirmed.push_back(key);
        }
    for (const auto& key : unconfirmed)
        forget(found_.find(key));
}

// Tells whether a new name may enter. Free means there was space, made means another name was
// dropped for it, and none means the newcomer is refused.
Browser::Room Browser::make_room(Clock::time_point now, const std::string& source)
{
    if (found_.size() < max_instances)
        return Room::free;
    forget_expired(now);
    if (found_.size() < max_instances)
        return Room::free;
    // Looked up after forget_expired, which can erase a share and leave an earlier iterator
    // dangling.
    const auto own = shares_.find(source);
    const std::size_t held = own == shares_.end() ? 0 : own->second.names;
    // The address that holds the most gives way to one that holds fewer,
    // with the least heard of its names, however often they were heard.
    const auto& [most, biggest] = *by_share_.rbegin();
    // If one address holds 40 names and the newcomer's holds 3, the 40 give one up. On a tie
    // nobody else yields and the newcomer's own address must make the room; own is valid below,
    // because held then equals the largest count, which is at least 1.
    if (most > held)
    {
        forget(found_.find(std::get<2>(*shares_.at(biggest).by_standing.begin())));
        return Room::made;
    }
    // The newcomer's address holds the most: the least heard of its own
    // names gives way, unless it was confirmed again.
    const Standing& standing = own->second.by_standing;
    if (standing.empty() || std::get<0>(*standing.begin()) > 1)
    {
        wanting_room_ = true;
        return Room::none;
    }
    forget(found_.find(std::get<2>(*standing.begin())));
    return Room::made;
}

// Works in passes over all sections: PTR records create instances, SRV and TXT fill them in, A
// records mark hosts as resolved. The order of records inside a message therefore does not matter,
// and one complete answer can resolve an instance straight away.
void Browser::on_message(const Message& message, const QHostAddress& source)
{
    if (!message.response)
        return;
    const auto now = Clock::now();
    const std::string source_key = source.toString().toStdString();
    std::vector<const Dns_record*> records;
    for (const auto* section : {&message.answers, &message.authorities, &message.additionals})
        for (const Dns_record& r : *section)
            records.push_back(&r);
    // Keeps a kept name until now + ttl at least.
    const auto confirm = [&](Found_map::iterator it, std::uint32_t ttl) {
        const auto until = now + std::chrono::seconds(ttl);
        // Lifetimes only grow here: a name with 4000 s left that hears a record of 120 s keeps its
        // 4000 s.
        if (until > it->second.expires)
            set_expiry(it, until);
    };
    // The instances this message names; only they may have resolved.
    std::vector<std::string> touched;
    // The reported names heard with their own records that are to be reported again.
    std::vector<std::string> again;
    const auto heard_own = [&](Found_map::iterator it) {
        if (it->second.report_again)
        {
            it->second.report_again = false;
            again.push_back(it->first);
        }
    };
    std::size_t dropped = 0;
    bool goodbyes = false;
    for (const Dns_record* r : records) {
        if (r->type != dns::dns_type_ptr || !same_name(r->name, type_))
            continue;
        const std::string key = QByteArray::fromStdString(r->target).toLower().toStdString();
        auto it = found_.find(key);
        if (r->ttl == 0) {
            // A name not reported yet has nothing a forger could take over.
            if (it != found_.end() && !it->second.reported)
                forget(it);
            else if (it != found_.end() && !it->second.goodbye)
            {
                said_goodbye(it, now);
                goodbyes = true;
            }
            continue;
        }
        if (it == found_.end()) {
            const Room room = make_room(now, source_key);
            if (room != Room::free)
                ++dropped; // the new name, or the one that gave way
            if (room == Room::none)
                continue;
            Found found;
            found.instance = r->target;
            found.source = source;
            found.source_key = source_key;
            found.seen = now;
            found.first_round = round_;
            found.age = next_age_++;
            // Starts at the present so that by_expiry_ has a matching pair from the beginning;
            // confirm() then moves both by the TTL.
            found.expires = now;
            it = found_.emplace(key, std::move(found)).first;
            unresolved_.emplace(it->second.age, key);
            by_expiry_.insert({now, key});
            Share& share = shares_[source_key];
            by_share_.erase({share.names, source_key});
            by_share_.insert({++share.names, source_key});
        }
        hear(it, now);
        // A goodbye is taken back only by the name's own SRV or TXT.
        if (!it->second.goodbye)
        {
            confirm(it, r->ttl);
            heard_own(it);
        }
        touched.push_back(key);
    }
    for (const Dns_record* r : records) {
        if (r->type != dns::dns_type_srv && r->type != dns::dns_type_txt)
            continue;
        const std::string key = QByteArray::fromStdString(r->name).toLower().toStdString();
        const auto it = found_.find(key);
        if (it == found_.end())
            continue;
        Found* found = &it->second;
        // Once reported, differing SRV or TXT data is ignored rather than taken over, and only
        // matching records with a TTL count as a sign of life, lift a goodbye and extend the
        // expiry.
        if (found->reported)
        {
            // A reported name keeps the records it was reported with.
            if (r->ttl == 0 || !same_records(*found, *r))
                continue;
            hear(it, now);
            took_back(it);
            confirm(it, r->ttl);
            heard_own(it);
            continue;
        }
        if (r->type == dns::dns_type_srv && held_elsewhere(key, *r, now))
            continue;
        hear(it, now);
        if (r->type == dns::dns_type_srv) {
            found->has_srv = true;
            found->target = r->target;
            found->port = r->port;
        } else {
            found->has_txt = true;
            found->attributes.clear();
            for (const auto& [name, value] : r->attributes)
                found->attributes.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        }
        touched.push_back(key);
    }
    // A host that no kept instance names is not kept: the browser asks for
    // it once an SRV record names it.
    bool new_host = false;
    std::optional<QSet<QByteArray>> targets;
    for (const Dns_record* r : records)
        if (r->type == dns::dns_type_a && r->ttl != 0) {
            const QByteArray host = QByteArray::fromStdString(r->name).toLower();
            if (resolved_hosts_.contains(host))
                continue;
            // Built at most once per message, and only when an address of an unknown host turns
            // up. It comes after the SRV pass so that targets learned from this very message are
            // included.
            if (!targets) {
                targets.emplace();
                for (const auto& [name, found] : found_)
                    if (found.has_srv && !found.reported)
                        targets->insert(QByteArray::fromStdString(found.target).toLower());
            }
            if (targets->contains(host)) {
                resolved_hosts_.insert(host);
                new_host = true;
            }
        }
    if (dropped > 0) {
        keldo::log::Log_record_header header(keldo::log::Severity::Warning);
        keldo::log::apply_log_throttle(header, full_throttle_);
        if (header.enabled)
            keldo::log::log_message(header, "mDNS browser of " + type_ + ": " + std::to_string(max_instances) +
                                                " service names are kept, dropped " +
                                                std::to_string(dropped) + " more.");
    }
    bool missing = false;
    // Tries to resolve one unreported instance, takes it off the unresolved list on success, and
    // otherwise notes that another round of questions is wanted.
    const auto check = [&](Found_map::iterator it) {
        Found& found = it->second;
        if (found.reported)
            return;
        resolve(found);
        if (found.reported)
            unresolved_.erase(found.age);
        missing = missing || !found.reported;
    };
    // A new host address may resolve any instance; otherwise only the
    // instances this message named can have changed.
    if (new_host) {
        for (auto it = found_.begin(); it != found_.end(); ++it)
            check(it);
    } else {
        // A touched name can be gone by now, as a later PTR in the same message may have made it
        // give way, so each is looked up again.
        for (const auto& key : touched)
            if (const auto it = found_.find(key); it != found_.end())
                check(it);
    }
    for (const auto& key : again)
        if (const auto it = found_.find(key); it != found_.end())
            report(it->second);
    if (goodbyes)
        schedule_goodbye_questions();
    if (missing)
        query_soon();
}

// For SRV only target and port count, not priority or weight. TXT must match in number, order and
// bytes: "a=1", "b=2" differs from "b=2", "a=1".
bool Browser::same_records(const Found& found, const Dns_record& record)
{
    if (record.type == dns::dns_type_srv)
        return same_name(record.target, found.target) && record.port == found.port;
    if (record.attributes.size() != static_cast<std::size_t>(found.attributes.size()))
        return false;
    for (std::size_t i = 0; i < record.attributes.size(); ++i)
        if (QByteArray::fromStdString(record.attributes[i].first) !=
                found.attributes[static_cast<int>(i)].first ||
            QByteArray::fromStdString(record.attributes[i].second) !=
                found.attributes[static_cast<int>(i)].second)
            return false;
    return true;
}

void Browser::resolve(Found& found)
{
    if (!found.has_srv || !found.has_txt || !resolved_hosts_.contains(QByteArray::fromStdString(found.target).toLower()))
        return;
    // Set before the signal goes out, so a slot that calls report_again for this name finds it
    // reported.
    found.reported = true;
    report(found);
}

void Browser::report(const Found& found)
{
    Service service;
    const std::string& instance = found.instance;
    const std::string suffix = "." + type_;
    service.setType(QByteArray::fromStdString(type_));
    // The instance name is cut by length: "Box._http._tcp.local." has 21 characters and the suffix
    // "._http._tcp.local." 18, which leaves "Box". A target no longer than the suffix is passed on
    // whole.
    service.setName(QByteArray::fromStdString(
        instance.size() > suffix.size() ? instance.substr(0, instance.size() - suffix.size()) : instance));
    std::string host = found.target;
    // DNS names end in a dot that host names in applications usually lack: "box.local." is
    // reported as "box.local".
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    service.setHostname(QByteArray::fromStdString(host));
    service.setPort(found.port);
    for (const auto& [key, value] : found.attributes)
        service.addAttribute(key, value);
    service.setSource(found.source);
    emit serviceAdded(service);
}

} // namespace QMdnsEngine
