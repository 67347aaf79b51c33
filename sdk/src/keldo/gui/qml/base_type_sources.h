// The presentation sources that QML scripts create through the presentation
// facade: one that hands every message of its route to QML as a read-only
// wrapper, and one that forwards its route's messages into a presentation
// sink without passing through QML.
#pragma once

#include "keldo/lyr/sink.h"
#include "keldo/lyr/source.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <atomic>

#include <memory>
#include <vector>

namespace keldo::gui::qml
{

class Base_type_source : public QObject,
                         public keldo::lyr::Source,
                         public std::enable_shared_from_this<Base_type_source>
{
    Q_OBJECT

  public:
    // A description without "transport" gets "transport" 0 (whole messages).
    Base_type_source(QObject* delivery_context, keldo::lyr::Presentation_request description,
                     std::vector<keldo::tsf::Description> descriptions, QObject* parent = nullptr);
    ~Base_type_source() override;

    // Queues the message into the delivery context's thread, where notify
    // carries it as a Base_type_safe_wrapper that the QML engine owns. Without
    // a delivery context, or while nothing listens to notify, the item is
    // dropped; a delivery still queued when the source is gone is dropped.
    void receive_data(const std::shared_ptr<keldo::tsf::Data>& data) override;
    const std::vector<keldo::tsf::Description>& descriptions() const override { return descriptions_; }
    void transformation_changed() override {}

  signals:
    void notify(const QVariant& message);

  private:
    std::vector<keldo::tsf::Description> descriptions_;
    QPointer<QObject> delivery_context_;
};

class Base_type_forwarding_source : public QObject, public keldo::lyr::Source
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE set_enabled NOTIFY enabledChanged)

  public:
    // Takes whole messages ("transport" 0) and pushes them into the sink.
    Base_type_forwarding_source(keldo::lyr::Presentation_request description,
                                std::shared_ptr<keldo::lyr::Sink> sink, QObject* parent = nullptr);
    ~Base_type_forwarding_source() override;

    // Pushes into the sink in the calling thread while enabled.
    void receive_data(const std::shared_ptr<keldo::tsf::Data>& data) override;
    const std::vector<keldo::tsf::Description>& descriptions() const override { return descriptions_; }
    void transformation_changed() override {}

    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled);

  signals:
    void enabledChanged(bool enabled);

  private:
    std::vector<keldo::tsf::Description> descriptions_;
    std::shared_ptr<keldo::lyr::Sink> sink_;
    std::atomic<bool> enabled_{true};
};

} // namespace keldo::gui::qml
