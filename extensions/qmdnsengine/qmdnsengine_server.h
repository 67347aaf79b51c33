// The mDNS runnable of the extension: it asks the local service for its GUID
// and hardware id, then runs the mDNS thread (its own Qt application and
// event loop in the service program, or the existing application's thread
// in the GUI) with the mDNS server, the host name and the services on it.
#pragma once

#include "qmdnsengine_service.h"

#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/xtn/cap/run/extension_runnable.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::xtn::qmdnsengine
{

class Qmdnsengine_server : public QThread, public cap::run::Extension_runnable
{
    Q_OBJECT
public:
    using Message_handle = msg::zmq::Message_handle;
    using Control_client = ext::zmq::Zmq_client<Message_handle, msg::zmq::Safe_transcoder>;

    static constexpr int reply_timeout_ms = 10000;
    static constexpr int settle_time_ms = 250;

    explicit Qmdnsengine_server(std::shared_ptr<Discovered_service_queue> queue,
                                std::string control_endpoint = "tcp://localhost:12345");
    ~Qmdnsengine_server() override;

    // Non-blocking for the host, although start waits for the local service
    // (the host starts it on a pool thread); stop ends that wait.
    int type() const override;
    // Asks the local service for GET_SYSTEM_GUID and GET_SYSTEM_CATALOG
    // (again after each time-out, until answered or stopped), then starts
    // the mDNS thread; without a GUID or a catalog it logs an Error and
    // announces nothing.
    void start() override;
    // Ends a wait for the local service within a poll slice, and the mDNS
    // thread with its event loop. The runnable does not start again.
    void stop() override;

    // The local service's response of the type, the request sent again after
    // each time-out or answer of another type; empty once stopped.
    std::optional<pb::controlmessages::v1::ResponseBase>
    request_local_service(Control_client& client, pb::controlmessages::v1::MessageType type);

    const std::string& control_endpoint() const { return control_endpoint_; }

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
    // One round trip within the reply time-out that a stop cuts short; empty
    // without an answer (the client's socket is then made anew).
    Message_handle ask_local_service(Control_client& client, const Message_handle& request);
    bool stop_requested() const { return stop_requested_.load(); }

    std::string control_endpoint_;
    std::atomic<bool> stop_requested_{false};

    Published_system_info info_;
    std::vector<std::shared_ptr<Qmdnsengine_service>> services_;
    std::unique_ptr<QMdnsEngine::Server> server_;
    bool debug_ = false;
    std::mutex mutex_;
    QCoreApplication* own_application_ = nullptr;
    bool stopping_ = false;
};

} // namespace keldo::xtn::qmdnsengine
