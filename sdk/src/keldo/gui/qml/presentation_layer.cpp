/*
 * Lets QML scripts subscribe to message routes and push messages through one shared access to the
 * presentation layer. Creating a source or a forward parses the address, registers the new object
 * with the access and then keeps a share of it here, so that the raw pointer given to QML stays
 * valid. Sinks are created on first use and cached by name, shared by forwards and direct sends.
 * The access has to be set before these calls can succeed, and withdrawing the sources also
 * empties the sink cache.
 */
#include "keldo/gui/qml/presentation_layer.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/gui/qml/base_type_safe_wrapper.h"
#include "keldo/gui/qml/base_type_wrapper.h"
#include "keldo/log/logger.h"
#include "keldo/util/json_tree.h"

#include <boost/property_tree/json_parser.hpp>

#include <QJSValue>
#include <QJsonDocument>
#include <QQmlEngine>

#include <sstream>

namespace keldo::gui::qml
{

namespace
{
// Values from a script may arrive wrapped in a QJSValue; they are unwrapped to ordinary variants
// such as maps and lists. The exact type id is compared because canConvert alone would also accept
// a variant that merely converts to a QJSValue.
QVariant plain_value(const QVariant& value)
{
    if (value.canConvert<QJSValue>() && value.userType() == qMetaTypeId<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

// The JSON text of a QML value; empty when it is neither an object nor a list.
QByteArray json_of(const QVariant& value)
{
    const QJsonDocument document = QJsonDocument::fromVariant(plain_value(value));
    // A map with a set to 1 gives {"a":1}, while a bare number or string gives a null document.
    if (document.isNull())
        return {};
    return document.toJson(QJsonDocument::Compact);
}

// Turns the exception of an unreadable address into an empty optional, logged at Info, so that
// callers can return a failure value to QML.
std::optional<keldo::lyr::Presentation_request> parsed(const QString& source)
{
    try
    {
        return keldo::lyr::Presentation_request(source.toStdString());
    }
    catch (const std::exception& e)
    {
        keldo::log::log_exception(keldo::log::Severity::Info, e);
        return std::nullopt;
    }
}

// Only sources created here are handed to QML, and the facade shares them
// with the layer: the QML engine must never delete one.
template <typename T> QVariant handed_to_qml(T* source)
{
    QQmlEngine::setObjectOwnership(source, QQmlEngine::CppOwnership);
    return QVariant::fromValue(source);
}
} // namespace

Presentation_layer::Presentation_layer(QObject* parent) : QObject(parent), delivery_context_(this) {}

Presentation_layer::~Presentation_layer()
{
    unregister_sources();
}

void Presentation_layer::set_presentation_access(std::shared_ptr<keldo::lyr::Presentation_access> access)
{
    access_ = std::move(access);
}

QVariant Presentation_layer::create_source(const QString& source, const QVariant& conf)
{
    if (!access_)
        return QVariant(false);
    auto description = parsed(source);
    if (!description)
        return {};
    const QByteArray json = json_of(conf);
    keldo::tsf::Description tree;
    try
    {
        tree = keldo::util::read_json_tree(json.toStdString(), "the presentation's configuration");
    }
    catch (const std::exception& e)
    {
        keldo::log::log_exception(keldo::log::Severity::Info, e);
        return {};
    }
    auto created = std::make_shared<Base_type_source>(delivery_context_, std::move(*description),
                                                      std::vector<keldo::tsf::Description>{tree});
    // A refused source is not stored, so only registered ones are withdrawn later.
    if (!access_->register_source(created))
        return {};
    sources_.push_back(created);
    return handed_to_qml(created.get());
}

QVariant Presentation_layer::connect_source_to_sink(const QString& source, const QString& sink)
{
    if (!access_)
        return {};
    // Has to follow the access check, since find_or_create_sink uses access_ unchecked.
    auto target = find_or_create_sink(sink);
    if (!target)
        return {};
    auto description = parsed(source);
    if (!description)
        return {};
    auto created = std::make_shared<Base_type_forwarding_source>(std::move(*description), std::move(target));
    if (!access_->register_source(created))
        return {};
    forwarding_sources_.push_back(created);
    return handed_to_qml(created.get());
}

bool Presentation_layer::send_to_sink(const QVariant& message, const QString& sink)
{
    if (!access_)
        return false;
    // The sink is looked up before the message is taken: when there is none, the wrapper keeps its
    // message.
    const auto target = find_or_create_sink(sink);
    if (!target)
        return false;
    std::shared_ptr<keldo::cmp::msg::Base_type> base_type;
    const QVariant value = plain_value(message);
    if (value.canConvert<QObject*>())
    {
        QObject* object = value.value<QObject*>();
        // Second try with the wrapper's own pointer type, for a variant that gave no QObject.
        if (!object)
            object = value.value<Base_type_wrapper*>();
        auto* wrapper = qobject_cast<Base_type_wrapper*>(object);
        if (!wrapper)
            return false;
        base_type = wrapper->owned();
        if (base_type)
            wrapper->clear();
    }
    else
    {
        const QByteArray json = json_of(value);
        auto parsed_message = std::make_shared<keldo::cmp::msg::Base_type>();
        // A message that misses required fields is not a BaseType either.
        // What does not convert is the caller's to tell, by the false.
        std::string error;
        if (!json.isEmpty() &&
            keldo::ext::jsn::json_text_to_message(json.toStdString(), *parsed_message, true, error) &&
            parsed_message->IsInitialized())
            base_type = std::move(parsed_message);
    }
    // Reached with null for an empty wrapper as well as for JSON that did not convert.
    if (!base_type)
        return false;
    target->push(std::make_shared<keldo::tsf::Data_container>(std::move(base_type)));
    return true;
}

void Presentation_layer::unregister_sources()
{
    if (access_)
    {
        for (const auto& source : sources_)
        {
            access_->unregister_source(source->identifier());
            source->disconnect();
        }
        for (const auto& source : forwarding_sources_)
            access_->unregister_source(source->identifier());
    }
    sinks_.clear();
}

std::shared_ptr<keldo::lyr::Sink> Presentation_layer::find_or_create_sink(const QString& name)
{
    if (const auto found = sinks_.find(name); found != sinks_.end())
        return found.value();
    auto sink = access_->create_sink(name.toStdString());
    // A failed creation is not cached, so the next call asks the access again.
    if (sink)
        sinks_.insert(name, sink);
    return sink;
}

} // namespace keldo::gui::qml
