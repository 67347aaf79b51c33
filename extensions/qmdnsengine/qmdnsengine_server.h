// The mDNS thread of the extension: its own Qt application and event loop
// in the service program, or the existing application's thread in the GUI,
// with the mDNS server, the host name and the services on it.
#pragma once

#include "qmdnsengine_service.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::xtn::qmdnsengine
{

class Qmdnsengine_server : public QThread
{
    Q_OBJECT
public:
    explicit Qmdnsengine_server(std::shared_ptr<Discovered_service_queue> queue);
    ~Qmdnsengine_server() override;

    void add_service(std::shared_ptr<Qmdnsengine_service> service) { services_.push_back(std::move(service)); }
    void set_debug(bool debug) { debug_ = debug; }
    const Published_system_info& info() const { return info_; }

    // With the local system's identity: fills the info and starts the thread.
    void start_mdns(const std::string& guid, const std::string& hardware_id);
    // Ends the mDNS event loop (the own application's) and joins the thread;
    // the services, the host name and the server go with it.
    void stop_mdns();

protected:
    void run() override;

private:
    void setup_mdns();
    void tear_down_mdns();

    Published_system_info info_;
    std::vector<std::shared_ptr<Qmdnsengine_service>> services_;
    std::unique_ptr<QMdnsEngine::Server> server_;
    bool debug_ = false;
    std::mutex mutex_;
    QCoreApplication* own_application_ = nullptr;
    bool stopping_ = false;
};

} // namespace keldo::xtn::qmdnsengine
