/*
 * Finds one enum descriptor when constructed and answers each query by scanning its values in
 * declaration order. With a null message or an unknown enum name the descriptor stays null, the
 * loops do not run, and lookups report no match.
 */
#include "keldo/gui/gbu/qml/enum_wrapper.h"

#include <google/protobuf/descriptor.h>

namespace keldo::gui::gbu::qml
{

Enum_wrapper::Enum_wrapper(std::shared_ptr<google::protobuf::Message> message, std::string enum_name,
                           QObject* parent)
    : QObject(parent), message_(std::move(message)), enum_name_(std::move(enum_name))
{
    // The search covers enums declared directly inside the message type, not those at file level.
    if (message_)
        enumeration_ = message_->GetDescriptor()->FindEnumTypeByName(enum_name_);
}

QStringList Enum_wrapper::getNames() const
{
    QStringList names;
    for (int i = 0; enumeration_ != nullptr && i < enumeration_->value_count(); ++i)
        names << QString::fromStdString(enumeration_->value(i)->name());
    return names;
}

QString Enum_wrapper::getNameByNumber(int number) const
{
    const int i = getIndexByNumber(number);
    // An index of 0 or more also proves that the descriptor is not null.
    return i < 0 ? QString() : QString::fromStdString(enumeration_->value(i)->name());
}

int Enum_wrapper::getIndexByNumber(int number) const
{
    // Index and number differ: for A = 0, B = 5, the number 5 gives index 1. Among aliases with
    // one number, the first declared wins.
    for (int i = 0; enumeration_ != nullptr && i < enumeration_->value_count(); ++i)
        if (enumeration_->value(i)->number() == number)
            return i;
    return -1;
}

int Enum_wrapper::getNumberByName(const QString& name) const
{
    const int i = getIndexByName(name);
    // The marker is not -1, since an enum value may itself have the number -1.
    return i < 0 ? -99999 : enumeration_->value(i)->number();
}

int Enum_wrapper::getIndexByName(const QString& name) const
{
    const std::string wanted = name.toStdString();
    for (int i = 0; enumeration_ != nullptr && i < enumeration_->value_count(); ++i)
        if (enumeration_->value(i)->name() == wanted)
            return i;
    return -1;
}

} // namespace keldo::gui::gbu::qml
