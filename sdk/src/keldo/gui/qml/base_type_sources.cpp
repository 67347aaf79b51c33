/*
 * Carries container messages from presentation sources to their receivers, either QML listeners of
 * notify or a sink. The first source queues a message towards its delivery context and builds the
 * wrapper there; the second pushes it on at once, subject to an atomic switch.
 */
#include "keldo/gui/qml/base_type_sources.h"

#include "keldo/gui/qml/base_type_safe_wrapper.h"
#include "keldo/tsf/data_description.h"

#include <QMetaMethod>
#include <QQmlEngine>

namespace keldo::gui::qml
{

namespace
{
std::vector<keldo::tsf::Description> with_transport(std::vector<keldo::tsf::Description> descriptions)
{
    for (auto& description : descriptions)
        if (description.find("transport") == description.not_found())
            keldo::tsf::put_transport(0u, description);
    return descriptions;
}

keldo::tsf::Description whole_messages()
{
    keldo::tsf::Description description;
    keldo::tsf::put_transport(0u, description);
    return description;
}
} // namespace

Base_type_source::Base_type_source(QObject* delivery_context, keldo::lyr::Presentation_request description,
                                   std::vector<keldo::tsf::Description> descriptions, QObject* parent)
    : QObject(parent), keldo::lyr::Source(std::move(description), {}),
      descriptions_(with_transport(std::move(descriptions))), delivery_context_(delivery_context)
{
}

Base_type_source::~Base_type_source() = default;

void Base_type_source::receive_data(const std::shared_ptr<keldo::tsf::Data>& data)
{
    const QPointer<QObject> context = delivery_context_;
    if (!context || !data || !data->container)
        return;
    // A wrapper nobody takes would keep its message (and read lock) for ever.
    static const QMetaMethod notify_signal = QMetaMethod::fromSignal(&Base_type_source::notify);
    if (!isSignalConnected(notify_signal))
        return;
    // The source must be owned by a shared_ptr, or this pointer is empty and the delivery is
    // dropped below. Being weak, it does not prolong the source's life while the call is queued.
    std::weak_ptr<Base_type_source> self = weak_from_this();
    auto message = data->container;
    QMetaObject::invokeMethod(
        context,
        [self = std::move(self), message = std::move(message)]
        {
            const auto source = self.lock();
            if (!source)
                return;
            // Built here rather than before queuing, so the read lock starts when the delivery
            // runs and a dropped one takes none.
            auto* wrapper = new Base_type_safe_wrapper(message);
            // The wrapper has no parent; the engine's garbage collector deletes it, which also
            // releases the read lock.
            QQmlEngine::setObjectOwnership(wrapper, QQmlEngine::JavaScriptOwnership);
            emit source->notify(QVariant::fromValue(wrapper));
        },
        Qt::AutoConnection);
}

Base_type_forwarding_source::Base_type_forwarding_source(keldo::lyr::Presentation_request description,
                                                         std::shared_ptr<keldo::lyr::Sink> sink, QObject* parent)
    : QObject(parent), keldo::lyr::Source(std::move(description), {}), descriptions_{whole_messages()},
      sink_(std::move(sink))
{
}

Base_type_forwarding_source::~Base_type_forwarding_source() = default;

void Base_type_forwarding_source::receive_data(const std::shared_ptr<keldo::tsf::Data>& data)
{
    if (enabled_ && sink_ && data && data->container)
        sink_->push(data->container);
}

void Base_type_forwarding_source::set_enabled(bool enabled)
{
    // exchange sets and compares in one step, so if two threads set the same new value, one of
    // them emits the signal.
    if (enabled_.exchange(enabled) == enabled)
        return;
    emit enabledChanged(enabled);
}

} // namespace keldo::gui::qml
