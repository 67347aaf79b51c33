#include "qmdnsengine_server.h"

#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/log/logger.h"
#include "keldo/pb/protobuf_extensions.h"

#include <zmq.h>

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace keldo::xtn::qmdnsengine
{

namespace pbc = keldo::pb::controlmessages::v1;

namespace
{

// How often a wait for the local service looks whether it was stopped.
constexpr auto stop_poll_slice = std::chrono::milliseconds(100);

} // namespace

Qmdnsengine_server::Qmdnsengine_server(std::shared_ptr<Discovered_service_queue> queue,
                                       std::string control_endpoint)
    : control_endpoint_(std::move(control_endpoint))
{
    info_.queue = std::move(queue);
    keldo::pb::ensure_protobuf_extensions_linked();
    add_capability("system_v2_service");
}

int Qmdnsengine_server::type() const
{
    return keldo::run::Runnable::non_blocking;
}

void Qmdnsengine_server::start()
{
    std::optional<std::string> guid;
    std::optional<std::string> hardware_id;
    try
    {
        // Made here, not earlier: the service has recorded its control
        // security by the time it starts its runnables.
        Control_client client(ZMQ_REQ, control_endpoint_, reply_timeout_ms, settle_time_ms, Control_client::Hook{},
                              Control_client::Hook{}, ext::zmq::control_client_settings());
        if (const auto answer = request_local_service(client, pbc::GET_SYSTEM_GUID))
        {
            const auto& body = answer->GetExtension(pbc::GetSystemGuidResponseMessage::GetSystemGuidResponse);
            if (answer->HasExtension(pbc::GetSystemGuidResponseMessage::GetSystemGuidResponse) && body.has_guid())
                guid = body.guid();
        }
        if (stop_requested())
            return;
        if (const auto answer = request_local_service(client, pbc::GET_SYSTEM_CATALOG))
        {
            const auto& body =
                answer->GetExtension(pbc::GetSystemCatalogResponseMessage::GetSystemCatalogResponse);
            if (answer->HasExtension(pbc::GetSystemCatalogResponseMessage::GetSystemCatalogResponse) &&
                body.has_catalog())
                hardware_id = body.catalog().hardware_id();
        }
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Error, e);
    }
    if (stop_requested())
        return;
    if (!guid || !hardware_id)
    {
        KELDO_LOG(Error, "unable to start avahi server");
        return;
    }
    start_mdns(*guid, *hardware_id);
}

void Qmdnsengine_server::stop()
{
    stop_requested_ = true;
    stop_mdns();
}

std::optional<pbc::ResponseBase> Qmdnsengine_server::request_local_service(Control_client& client,
                                                                           pbc::MessageType type)
{
    pbc::MessageBase message;
    message.mutable_request()->set_id(0);
    message.mutable_request()->set_type(type);
    const auto request = std::make_shared<Reader_writer_safe<pbc::MessageBase>>(
        std::make_shared<pbc::MessageBase>(std::move(message)));
    while (!stop_requested())
    {
        const auto answer = ask_local_service(client, request);
        if (!answer)
            continue;
        const auto reading = answer->read();
        if (reading->has_response() && reading->response().type() == type)
            return reading->response();
    }
    return std::nullopt;
}

Qmdnsengine_server::Message_handle Qmdnsengine_server::ask_local_service(Control_client& client,
                                                                         const Message_handle& request)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply_timeout_ms);
    // Polls for the event in short slices until the deadline or a stop.
    const auto wait_for = [&](short event) {
        for (;;)
        {
            if (stop_requested())
                return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return false;
            const auto slice = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                        std::chrono::milliseconds(stop_poll_slice));
            if (!client.connected())
            {
                std::this_thread::sleep_for(slice);
                continue;
            }
            ::zmq::pollitem_t item{client.socket().handle(), 0, event, 0};
            const int ready = zmq_poll(&item, 1, static_cast<long>(slice.count()));
            if (ready < 0 && zmq_errno() != EINTR)
                throw ::zmq::error_t();
            if (ready > 0 && (item.revents & event))
                return true;
        }
    };

    auto part = msg::zmq::Safe_transcoder::encode(request);
    if (!wait_for(ZMQ_POLLOUT) || !client.socket().send(part, ::zmq::send_flags::dontwait))
    {
        if (!stop_requested())
            client.setup_socket();
        return nullptr;
    }
    if (!wait_for(ZMQ_POLLIN))
    {
        // A REQ socket that missed its answer cannot send again.
        if (!stop_requested())
            client.setup_socket();
        return nullptr;
    }
    ::zmq::message_t answer;
    (void)client.socket().recv(answer, ::zmq::recv_flags::dontwait);
    bool single = true;
    for (bool more = answer.more(); more; single = false)
    {
        ::zmq::message_t rest;
        if (!client.socket().recv(rest, ::zmq::recv_flags::dontwait))
            break;
        more = rest.more();
    }
    Message_handle decoded;
    if (!single || !msg::zmq::Safe_transcoder::decode(answer.data(), answer.size(), decoded))
        return nullptr;
    return decoded;
}

Qmdnsengine_server::~Qmdnsengine_server()
{
    stop_mdns();
    // Services before the server they send through (their provider says goodbye).
    tear_down_mdns();
}

void Qmdnsengine_server::start_mdns(const std::string& guid, const std::string& hardware_id)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
    }
    info_.debug = debug_;
    info_.guid = guid;
    info_.hardware_id = hardware_id;
    info_.instance_name = instance_name_of(guid);
    QThread::start(QThread::InheritPriority);
}

void Qmdnsengine_server::run()
{
    if (QCoreApplication::instance() == nullptr) {
        // Qt keeps a reference to the argument count for the application's life.
        static int argc = 1;
        static char program[] = "keldo_mdns";
        static char* argv[] = {program, nullptr};
        QCoreApplication application(argc, argv);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            own_application_ = &application;
        }
        setup_mdns();
        application.exec();
        // The Qt objects go in the thread that made them, before its application.
        tear_down_mdns();
        std::lock_guard<std::mutex> lock(mutex_);
        own_application_ = nullptr;
        return;
    }
    // In the GUI the set-up runs in the application's own thread.
    auto* timer = new QTimer;
    timer->moveToThread(QCoreApplication::instance()->thread());
    timer->setSingleShot(true);
    connect(
        timer, &QTimer::timeout, timer,
        // A server destroyed before the timer fired sets nothing up.
        [self = QPointer<Qmdnsengine_server>(this), timer] {
            if (self)
                self->setup_mdns();
            timer->deleteLater();
        },
        Qt::DirectConnection);
    QMetaObject::invokeMethod(timer, "start", Qt::QueuedConnection, Q_ARG(int, 0));
}

void Qmdnsengine_server::setup_mdns()
{
    server_ = std::make_unique<QMdnsEngine::Server>();
    info_.hostname = std::make_shared<QMdnsEngine::Hostname>(server_.get());
    for (const auto& service : services_)
        service->start(*server_, info_);
}

void Qmdnsengine_server::tear_down_mdns()
{
    services_.clear();
    info_.hostname.reset();
    server_.reset();
}

void Qmdnsengine_server::stop_mdns()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (own_application_ != nullptr)
            QMetaObject::invokeMethod(own_application_, "quit", Qt::QueuedConnection);
    }
    if (QThread::currentThread() != this)
        wait();
}

} // namespace keldo::xtn::qmdnsengine
