// A read-only view for QML of one enumeration declared in a protobuf
// message's type (the units of "UnitType", for example).
#pragma once

#include <google/protobuf/message.h>

#include <QObject>
#include <QStringList>

#include <memory>
#include <string>

namespace keldo::gui::gbu::qml
{

class Enum_wrapper : public QObject
{
    Q_OBJECT

  public:
    // An enumeration that the message's type does not declare has no values.
    Enum_wrapper(std::shared_ptr<google::protobuf::Message> message, std::string enum_name,
                 QObject* parent = nullptr);

    Q_INVOKABLE QStringList getNames() const;
    // Empty when no value has the number.
    Q_INVOKABLE QString getNameByNumber(int number) const;
    // The declaration index; -1 when none.
    Q_INVOKABLE int getIndexByNumber(int number) const;
    // -99999 when no value has the name.
    Q_INVOKABLE int getNumberByName(const QString& name) const;
    Q_INVOKABLE int getIndexByName(const QString& name) const;

  private:
    std::shared_ptr<google::protobuf::Message> message_;
    std::string enum_name_;
    const google::protobuf::EnumDescriptor* enumeration_ = nullptr;
};

} // namespace keldo::gui::gbu::qml
