// A key-value property value for QML editors: three texts and their storage
// text "name,key,value".
#pragma once

#include "keldo/cmp/property_value.h"

#include <QObject>
#include <QString>

namespace keldo::gui::gbu::qml
{

class QKeyValuePair : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        QString keyValueString READ key_value_string WRITE set_key_value_string NOTIFY keyValueStringChanged)

  public:
    explicit QKeyValuePair(QObject* parent = nullptr);

    // Empty, with an Error log line, while a text holds ",".
    QString key_value_string() const;
    // Three parts or nothing changes (an Error log line).
    void set_key_value_string(const QString& text);

    Q_INVOKABLE QString getName() const;
    Q_INVOKABLE void setName(const QString& name);
    Q_INVOKABLE QString getKey() const;
    Q_INVOKABLE void setKey(const QString& key);
    Q_INVOKABLE QString getValue() const;
    Q_INVOKABLE void setValue(const QString& value);
    // None of the three texts holds ",".
    Q_INVOKABLE bool isValid() const;

  signals:
    void keyValueStringChanged();

  private:
    keldo::cmp::Key_value value_;
};

} // namespace keldo::gui::gbu::qml
