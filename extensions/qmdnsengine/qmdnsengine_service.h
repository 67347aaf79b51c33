// The mDNS services of the extension, started once in the mDNS thread with
// the server and what is announced: the publish service announces the
// local system, the browse service queues the systems it finds.
#pragma once

#include "keldo/xtn/qmdnsengine/discovered_service_queue.h"

#include "keldo/ext/qmdnsengine/server.h"

#include <QObject>

#include <memory>
#include <string>

namespace keldo::xtn::qmdnsengine
{

inline constexpr const char* service_type = "_zmq._tcp.local.";
inline constexpr quint16 announced_port = 12345;

struct Published_system_info
{
    std::string instance_name;
    std::string guid;
    std::string hardware_id;
    std::shared_ptr<QMdnsEngine::Hostname> hostname;
    bool debug = false;
    std::shared_ptr<Discovered_service_queue> queue;
};

// "keldo-system-v2-" and the first eight characters of the GUID (all of a shorter one).
std::string instance_name_of(const std::string& guid);

// The text with its first "*" replaced by "localhost".
std::string localize_endpoint(std::string endpoint);

class Qmdnsengine_service
{
public:
    virtual ~Qmdnsengine_service();
    // Once per service; a second call does nothing.
    virtual void start(QMdnsEngine::AbstractServer& server, const Published_system_info& info) = 0;
};

class Core_publish_service : public QObject, public Qmdnsengine_service
{
    Q_OBJECT
public:
    Core_publish_service();
    ~Core_publish_service() override;
    void start(QMdnsEngine::AbstractServer& server, const Published_system_info& info) override;

private:
    QMdnsEngine::Provider* provider_ = nullptr;
};

class Core_browse_service : public QObject, public Qmdnsengine_service
{
    Q_OBJECT
public:
    Core_browse_service();
    ~Core_browse_service() override;
    void start(QMdnsEngine::AbstractServer& server, const Published_system_info& info) override;

    // The record of a found service pushed into the info's queue, unless the
    // service has no "guid" or an empty host name or one ending with ".". A
    // record that gives way in a full queue is reported again by the browser
    // when its name is heard again.
    static void on_service_added(const Published_system_info& info, const QMdnsEngine::Service& service,
                                 QMdnsEngine::Browser* browser = nullptr);

    // The service names the browser keeps (none before the start).
    std::size_t kept_names() const { return browser_ ? browser_->instances() : 0; }
    // The browser, once started.
    const QMdnsEngine::Browser* browser() const { return browser_; }

private:
    QMdnsEngine::Browser* browser_ = nullptr;
};

} // namespace keldo::xtn::qmdnsengine
