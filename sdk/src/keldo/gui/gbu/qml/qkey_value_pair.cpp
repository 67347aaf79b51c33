/*
 * Exposes one key-value property to QML, both as a single string and as separate name, key and
 * value texts. All accessors work on the same stored value, so a change through one shows in the
 * others, and each successful change emits the same signal. Text is UTF-8 inside and QString
 * outside.
 */
#include "keldo/gui/gbu/qml/qkey_value_pair.h"

#include "keldo/cmp/property_value_text.h"
#include "keldo/log/logger.h"

#include <sstream>

namespace keldo::gui::gbu::qml
{
namespace
{

QString utf8(const std::string& text)
{
    // The length is passed explicitly, so a null byte within the text does not cut it short.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string bytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace

QKeyValuePair::QKeyValuePair(QObject* parent) : QObject(parent) {}

QString QKeyValuePair::key_value_string() const
{
    try
    {
        // A value that cannot be written throws; the failure is logged and the caller gets a null
        // QString.
        std::ostringstream out;
        keldo::cmp::write_key_value(out, value_);
        return utf8(out.str());
    }
    catch (const std::exception&)
    {
        KELDO_LOG(Error, "keldo::gui:gbu::qml::QKeyValuePair could not get. Did you set?");
    }
    return QString();
}

void QKeyValuePair::set_key_value_string(const QString& text)
{
    try
    {
        // Parsing finishes before the assignment, so text that is refused leaves the old value in
        // place and emits nothing.
        value_ = std::get<keldo::cmp::Key_value>(
            keldo::cmp::property_value_from_string(bytes(text), keldo::cmp::property_value_type::Key_value));
        emit keyValueStringChanged();
    }
    catch (const std::exception&)
    {
        KELDO_LOG(Error, "keldo::gui:gbu::qml::QKeyValuePair could not set,  invalid string.");
    }
}

QString QKeyValuePair::getName() const
{
    return utf8(value_.name);
}

void QKeyValuePair::setName(const QString& name)
{
    value_.name = bytes(name);
    // The combined string depends on the name, so its signal is sent here too, even if the name is
    // unchanged.
    emit keyValueStringChanged();
}

QString QKeyValuePair::getKey() const
{
    return utf8(value_.key);
}

void QKeyValuePair::setKey(const QString& key)
{
    value_.key = bytes(key);
    emit keyValueStringChanged();
}

QString QKeyValuePair::getValue() const
{
    return utf8(value_.value);
}

void QKeyValuePair::setValue(const QString& value)
{
    value_.value = bytes(value);
    emit keyValueStringChanged();
}

bool QKeyValuePair::isValid() const
{
    // The setters accept any text, so an editor has to ask here before it stores the pair.
    return keldo::cmp::key_value_is_storable(value_);
}

} // namespace keldo::gui::gbu::qml
