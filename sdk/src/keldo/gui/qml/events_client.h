// "EventsClient" of the GUI's QML scenes: a subscriber to a system's event
// publisher (its control port plus one). Each control message published
// there comes to QML as one `event`, a read-only message wrapper, in the
// order of publishing. Receiving runs on the shared thread pool; handlers
// run in the GUI thread.
#pragma once

#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/lyr/msg/sys/discovered_system.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <string>

namespace keldo::run
{
class Runnable;
}

namespace keldo::ext::bst::asio
{
class Io_service_context;
}

namespace keldo::gui::qml
{

class QEventsClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY endpointChanged)

  public:
    using Message_handle = keldo::msg::zmq::Message_handle;

    explicit QEventsClient(QObject* parent = nullptr);
    // As disconnectClient.
    ~QEventsClient() override;

    // The signal `event` must not hide QObject's event handler.
    using QObject::event;

    // The system's control endpoint; a change takes effect at the next connectClient.
    QString endpoint() const { return QString::fromStdString(endpoint_); }
    void setEndpoint(const QString& endpoint);

    // Subscribes anew (a subscription under way ends first). When the
    // connected system's control link uses CURVE, so does the subscription.
    Q_INVOKABLE void connectClient();
    // Ends the subscription and returns when its loop has ended, or at once
    // when the loop has not begun: it then never begins.
    Q_INVOKABLE void disconnectClient();

    // Called on the receiving thread for each message that decoded.
    void emit_event_message(const Message_handle& message);

    // The system the GUI is connected to (null for none): the events
    // publisher of a CURVE system uses its control server key, which is
    // found as the control link finds it.
    static void set_connected_system(std::shared_ptr<const keldo::lyr::msg::sys::Discovered_system> system);

  signals:
    void endpointChanged();
    void event(const QVariant& message);

  private:
    std::string endpoint_;
    std::shared_ptr<keldo::run::Runnable> receiver_;
    // The shared pool that runs the receive loop, held while the loop may run.
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_;
};

} // namespace keldo::gui::qml
