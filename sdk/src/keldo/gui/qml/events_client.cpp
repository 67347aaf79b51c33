/*
 * Subscribes to a system's events over ZeroMQ and passes each decoded message to QML as a signal.
 * connectClient builds a subscriber and posts its blocking receive loop to the shared pool; from
 * there the loop's handler calls emit_event_message, and disconnectClient ends the loop. The
 * connected system is one value for the whole process, set through the static setter and read at
 * each connect to choose the CURVE settings, so a new system or endpoint leaves a running
 * subscription as it is.
 */
#include "keldo/gui/qml/events_client.h"

#include "keldo/cmp/system_services.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/sys/client_security.h"
#include "keldo/run/blocking_runnable_wrapper.h"

#include <QMetaMethod>
#include <QQmlEngine>

#include <iostream>
#include <map>
#include <mutex>

namespace keldo::gui::qml
{

namespace
{

constexpr int poll_timeout_ms = 1000;

using Subscriber = ext::zmq::Zmq_server<QEventsClient::Message_handle,
                                        ext::zmq::Function_message_receiver<QEventsClient::Message_handle>,
                                        keldo::msg::zmq::Safe_transcoder, ext::zmq::Zmq_composer>;

// Guards connected_system, which all clients in the process share.
std::mutex connected_system_mutex;
std::shared_ptr<const lyr::msg::sys::Discovered_system> connected_system;

std::shared_ptr<const lyr::msg::sys::Discovered_system> current_connected_system()
{
    // The pointer is copied under the lock, so the caller's system stays alive and unchanged in
    // its hands even if set_connected_system replaces it meanwhile.
    const std::lock_guard<std::mutex> lock(connected_system_mutex);
    return connected_system;
}

} // namespace

QEventsClient::QEventsClient(QObject* parent) : QObject(parent) {}

QEventsClient::~QEventsClient()
{
    // The handler given to the subscriber holds a bare this, so the loop must have ended before
    // the members go.
    disconnectClient();
}

void QEventsClient::setEndpoint(const QString& endpoint)
{
    endpoint_ = endpoint.toStdString();
    emit endpointChanged();
}

void QEventsClient::set_connected_system(std::shared_ptr<const lyr::msg::sys::Discovered_system> system)
{
    const std::lock_guard<std::mutex> lock(connected_system_mutex);
    connected_system = std::move(system);
}

void QEventsClient::connectClient()
{
    // The loop calls this client only while it runs, and it never runs
    // after disconnectClient (or the destructor) has returned.
    auto handler = std::make_shared<ext::zmq::Function_message_receiver<Message_handle>>(
        [this](Message_handle message) { emit_event_message(message); });
    const std::string address = cmp::events_url(endpoint_);
    // The old loop ends before a new one is made, so no event arrives twice. Each early return
    // below therefore leaves the client without a subscription.
    disconnectClient();

    // A CURVE system publishes with its control server key: without the
    // client side of it no event would ever arrive.
    std::map<std::string, std::string> settings;
    if (const auto system = current_connected_system(); system && lyr::msg::sys::curve_required(*system))
    {
        const auto security = lyr::msg::sys::client_security(true, *system);
        // On refusal the client gives up here rather than subscribe without the keys, which would
        // connect and stay silent.
        if (security.outcome == lyr::msg::sys::Client_security::Outcome::refused)
        {
            KELDO_LOG_STREAM(Debug) << security.text << std::endl;
            KELDO_LOG(Error, "EventsClient: no subscription at '" + address +
                                 "': the machine folder of hardware id " + system->hardware_id() +
                                 " was not found exactly once.");
            return;
        }
        // Any other outcome may still carry a text; it is logged and the subscription goes ahead.
        if (!security.text.empty())
            KELDO_LOG(Warning, "EventsClient: " + security.text);
        settings = security.settings;
    }

    std::shared_ptr<Subscriber> server;
    try
    {
        server = std::make_shared<Subscriber>(ZMQ_SUB, address, handler, poll_timeout_ms, settings, -1,
                                              std::make_shared<ext::zmq::Zmq_composer>());
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, "EventsClient: no subscription at '" + address + "': " + e.what());
        return;
    }
    // No rearm: a stop that comes before the pool starts the loop is kept by
    // the server, whose run then returns at once.
    auto receiver = std::make_shared<run::Blocking_runnable_wrapper>([server] { server->run(); },
                                                                     [server] { server->stop(); });
    receiver_ = receiver;
    if (!pool_)
        pool_ = ext::bst::asio::Io_service_context::instance();
    // The posted task holds the receiver and the receiver holds the server, so both outlive a
    // disconnectClient that resets receiver_ before the pool gets to the task.
    pool_->post([receiver] { receiver->start(); });
}

void QEventsClient::disconnectClient()
{
    // Nothing to end before the first connect, after a failed one or on a second call.
    if (!receiver_)
        return;
    receiver_->stop();
    receiver_.reset();
}

void QEventsClient::emit_event_message(const Message_handle& message)
{
    // A wrapper that no handler takes would never be collected.
    static const QMetaMethod event_signal =
        QMetaMethod::fromSignal(qOverload<const QVariant&>(&QEventsClient::event));
    if (!message || !isSignalConnected(event_signal))
        return;
    auto* wrapper = new keldo::gui::pb::Control_message_safe_wrapper(message);
    // The wrapper was made on the receiving thread, and only an object's own thread may move it
    // away. This has to come before the emit, after which the GUI thread may already use it.
    wrapper->moveToThread(thread());
    // The wrapper has no parent; the QML engine's garbage collector deletes it.
    QQmlEngine::setObjectOwnership(wrapper, QQmlEngine::JavaScriptOwnership);
    // Emitted outside the client's own thread, so automatic connections to objects there are
    // queued and keep the order of emission.
    emit event(QVariant::fromValue(wrapper));
}

} // namespace keldo::gui::qml
