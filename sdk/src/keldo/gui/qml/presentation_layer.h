// The presentation layer as QML scripts see it ("keldo.presentation"): sources
// that hand a route's messages to QML, sources that forward a route into a
// presentation sink, and messages pushed from QML into a sink. Every method
// answers failure with false or an empty variant; none raises into QML.
#pragma once

#include "keldo/gui/qml/base_type_sources.h"
#include "keldo/lyr/prs/presentation_access.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace keldo::gui::qml
{

class Presentation_layer : public QObject
{
    Q_OBJECT

  public:
    explicit Presentation_layer(QObject* parent = nullptr);
    // Withdraws every registration of the facade's sources.
    ~Presentation_layer() override;

    // Each hand-over replaces the previous access.
    void set_presentation_access(std::shared_ptr<keldo::lyr::Presentation_access> access);

    // A source of the route named by the source address whose notify signal
    // carries each message; conf is its accepted data description. false
    // without access; an empty variant when the address or conf does not
    // read, or the layer refuses the source.
    Q_INVOKABLE QVariant create_source(const QString& source, const QVariant& conf);
    // Forwards the route's messages into the named sink; an empty variant on
    // failure.
    Q_INVOKABLE QVariant connect_source_to_sink(const QString& source, const QString& sink);
    // A Base_type wrapper (its message is taken and the wrapper left empty)
    // or the JSON form of a BaseType, pushed into the named sink.
    Q_INVOKABLE bool send_to_sink(const QVariant& message, const QString& sink);
    // Withdraws every source the facade registered and forgets its sinks; the
    // source objects stay alive until the facade goes.
    Q_INVOKABLE void unregister_sources();

  private:
    std::shared_ptr<keldo::lyr::Sink> find_or_create_sink(const QString& name);

    std::shared_ptr<keldo::lyr::Presentation_access> access_;
    std::vector<std::shared_ptr<Base_type_source>> sources_;
    std::vector<std::shared_ptr<keldo::lyr::Source>> forwarding_sources_;
    QMap<QString, std::shared_ptr<keldo::lyr::Sink>> sinks_;
    // Sources emit notify in this object's thread: the facade's own.
    QObject* delivery_context_;
};

} // namespace keldo::gui::qml
