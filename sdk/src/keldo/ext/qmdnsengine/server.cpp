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
constexpr std::uint32_t host_ttl = 120;
constexpr std::uint32_t service_ttl = 4500;
const char* const service_list_name = "_services._dns-sd._udp.local.";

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

void Server::bind_socket()
{
    if (socket_.state() != QAbstractSocket::BoundState) {
        socket_.close();
        if (!socket_.bind(QHostAddress::AnyIPv4, mdns_port,
                          QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
            return;
        socket_.setSocketOption(QAbstractSocket::MulticastTtlOption, 255);
        socket_.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    }
    for (const QNetworkInterface& ifc : QNetworkInterface::allInterfaces()) {
        if ((ifc.flags() & QNetworkInterface::IsUp) && (ifc.flags() & QNetworkInterface::CanMulticast))
            socket_.joinMulticastGroup(group_address, ifc); // already joined fails harmlessly
    }
}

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
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        const QByteArray data = datagram.data();
        // Outside bytes: a datagram that is not a well-formed message is dropped.
        const auto message =
            dns::decode_message(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size()));
        if (message)
            emit messageReceived(*message);
    }
}

Hostname::Hostname(AbstractServer* server, QObject* parent) : QObject(parent), server_(server)
{
    QByteArray name = QHostInfo::localHostName().toUtf8();
    const int dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty() || name == "localhost")
        name = "keldo";
    hostname_ = name + ".local.";
    connect(server_, &AbstractServer::messageReceived, this, &Hostname::on_message);
}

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
            return;
        }
    }
}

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
    if (--announcements_left_ > 0) {
        announcements_.start(announcements_.interval() == 0 ? 1000 : announcements_.interval());
        announcements_.setInterval(announcements_.interval() * 2);
    } else {
        announcements_.stop();
    }
}

Message Provider::records(std::uint32_t ttl) const
{
    Message m;
    m.response = true;
    Dns_record ptr;
    ptr.name = text_of(service_.type());
    ptr.type = dns::dns_type_ptr;
    ptr.ttl = ttl;
    ptr.target = instance_name();
    Dns_record srv;
    srv.name = instance_name();
    srv.type = dns::dns_type_srv;
    srv.flush_cache = true;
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
    if (ttl != 0)
        for (const Dns_record& a : hostname_->addressRecords())
            m.additionals.push_back(a);
    return m;
}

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
    connect(server_, &AbstractServer::messageReceived, this, &Browser::on_message);
    connect(&queries_, &QTimer::timeout, this, &Browser::query);
    queries_.setInterval(1000);
    QTimer::singleShot(0, this, &Browser::query);
}

void Browser::query()
{
    forget_expired(Clock::now());
    // Only the hosts that a kept instance names are worth keeping.
    QSet<QByteArray> targets;
    for (const auto& [name, found] : found_)
        if (found.has_srv)
            targets.insert(QByteArray::fromStdString(found.target).toLower());
    resolved_hosts_.intersect(targets);
    Message m;
    m.queries.push_back({type_, dns::dns_type_ptr, false});
    for (auto& [name, found] : found_)
        if (!found.reported) {
            if (!found.has_srv)
                m.queries.push_back({found.instance, dns::dns_type_srv, false});
            if (!found.has_txt)
                m.queries.push_back({found.instance, dns::dns_type_txt, false});
            if (found.has_srv && !resolved_hosts_.contains(QByteArray::fromStdString(found.target).toLower()))
                m.queries.push_back({found.target, dns::dns_type_a, false});
        }
    server_->sendMessageToAll(m);
    // Asked again, a second apart at first and then less often, up to an hour.
    queries_.start(std::min(queries_.interval() * 2, 3600000));
}

void Browser::forget_expired(Clock::time_point now)
{
    if (now < earliest_expiry_)
        return;
    earliest_expiry_ = Clock::time_point::max();
    for (auto it = found_.begin(); it != found_.end();) {
        Found& found = it->second;
        if (!found.reported && found.expires < now) {
            it = found_.erase(it);
            continue;
        }
        if (!found.reported)
            earliest_expiry_ = std::min(earliest_expiry_, found.expires);
        ++it;
    }
}

Browser::Found* Browser::find(const std::string& name)
{
    const auto it = found_.find(QByteArray::fromStdString(name).toLower().toStdString());
    return it == found_.end() ? nullptr : &it->second;
}

void Browser::on_message(const Message& message)
{
    if (!message.response)
        return;
    const auto now = Clock::now();
    std::vector<const Dns_record*> records;
    for (const auto* section : {&message.answers, &message.authorities, &message.additionals})
        for (const Dns_record& r : *section)
            records.push_back(&r);
    // The instances this message names; only they may have resolved.
    std::vector<std::string> touched;
    std::size_t dropped = 0;
    for (const Dns_record* r : records) {
        if (r->type != dns::dns_type_ptr || !same_name(r->name, type_))
            continue;
        const std::string key = QByteArray::fromStdString(r->target).toLower().toStdString();
        if (r->ttl == 0) {
            found_.erase(key);
            continue;
        }
        auto it = found_.find(key);
        if (it == found_.end()) {
            if (found_.size() >= max_instances)
                forget_expired(now);
            if (found_.size() >= max_instances) {
                ++dropped;
                continue;
            }
            it = found_.emplace(key, Found{}).first;
            it->second.instance = r->target;
        }
        if (!it->second.reported) {
            it->second.expires = std::max(it->second.expires, now + std::chrono::seconds(r->ttl));
            earliest_expiry_ = std::min(earliest_expiry_, it->second.expires);
        }
        touched.push_back(key);
    }
    for (const Dns_record* r : records) {
        if (r->type != dns::dns_type_srv && r->type != dns::dns_type_txt)
            continue;
        Found* found = find(r->name);
        if (!found)
            continue;
        if (r->type == dns::dns_type_srv) {
            found->has_srv = true;
            found->target = r->target;
            found->port = r->port;
        } else {
            found->has_txt = true;
            found->attributes.clear();
            for (const auto& [key, value] : r->attributes)
                found->attributes.append({QByteArray::fromStdString(key), QByteArray::fromStdString(value)});
        }
        touched.push_back(QByteArray::fromStdString(r->name).toLower().toStdString());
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
    const auto check = [&](Found& found) {
        if (found.reported)
            return;
        resolve(found);
        missing = missing || !found.reported;
    };
    // A new host address may resolve any instance; otherwise only the
    // instances this message named can have changed.
    if (new_host)
        for (auto& [name, found] : found_)
            check(found);
    else
        for (const auto& key : touched)
            if (const auto it = found_.find(key); it != found_.end())
                check(it->second);
    if (missing && queries_.remainingTime() > 200)
        QTimer::singleShot(100, this, [this] {
            queries_.setInterval(500);
            query();
        });
}

void Browser::resolve(Found& found)
{
    if (!found.has_srv || !found.has_txt || !resolved_hosts_.contains(QByteArray::fromStdString(found.target).toLower()))
        return;
    found.reported = true;
    Service service;
    const std::string& instance = found.instance;
    const std::string suffix = "." + type_;
    service.setType(QByteArray::fromStdString(type_));
    service.setName(QByteArray::fromStdString(
        instance.size() > suffix.size() ? instance.substr(0, instance.size() - suffix.size()) : instance));
    std::string host = found.target;
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    service.setHostname(QByteArray::fromStdString(host));
    service.setPort(found.port);
    for (const auto& [key, value] : found.attributes)
        service.addAttribute(key, value);
    emit serviceAdded(service);
}

} // namespace QMdnsEngine
