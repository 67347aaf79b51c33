// The Qt item model through which QML shows and edits the properties of one
// component: one row per shared property, 23 roles for the editors, edits
// converted to the property's type and validated by the property itself.
#pragma once

#include "keldo/gui/cmp/property_entry.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QVariant>

#include <exception>
#include <map>
#include <memory>
#include <string>

namespace keldo::gui::mdl
{

using Property_entry = keldo::gui::cmp::Property_entry;
using Property_entries = keldo::gui::cmp::Property_entries;

class Collection_property_model;

// A value that does not convert to the property's type; what() is the text alone.
class CannotConvertException : public std::exception
{
  public:
    explicit CannotConvertException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// The QVariant of a value: bool, int, uint, double, or the value's text.
QVariant property_value_to_variant(const keldo::cmp::Property_value& value);

// Converts the QVariant to the property's value type and sets it as the
// element; a negative element throws keldo::Bad_cast_to, a value that does not
// convert CannotConvertException, and the property its own exceptions.
void write_property_value(const Property_entry& entry, const QVariant& value, int element_index);

// The roles, numbered from Qt::UserRole + 1 on.
namespace property_role
{
enum : int
{
    id = Qt::UserRole + 1,
    name,
    description,
    value,
    property_value_type,
    property_value_list,
    property_type,
    has_property_value_list,
    has_property_value_range,
    max,
    min,
    step,
    has_min,
    has_max,
    has_step,
    display_strings,
    error_message,
    default_value,
    display_strings_descriptions,
    collection_property_model,
    has_automatic,
    automatic,
    // The secret attribute or a Secret value: the password editor, whatever the value type.
    secret,
};
} // namespace property_role

// One row as a QObject for QML; it holds the property, not the model.
class Component_property : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QVariant value READ value WRITE write_value NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QVariant valueList READ value_list NOTIFY changed)

  public:
    explicit Component_property(Property_entry entry, QObject* parent = nullptr);

    QString id() const;
    QString name() const;
    QVariant value() const;
    QString description() const;
    QVariant value_list() const;
    void write_value(const QVariant& value) { emit setValue(value); }

  signals:
    void setValue(const QVariant& value);
    void changed();

  private:
    Property_entry entry_;
};

class Component_properties_model : public QAbstractTableModel
{
    Q_OBJECT

  public:
    // Shares the list; a null list gives a model without rows.
    explicit Component_properties_model(std::shared_ptr<Property_entries> entries, QObject* parent = nullptr);
    ~Component_properties_model() override;

    // Replaces the rows by a copy of the list in one reset.
    void set_properties(const Property_entries& entries);
    // Sets the values and value attributes of the row of the message's Key;
    // false when no row has it. The component model's exceptions reach the caller.
    bool update_property(const keldo::pb::controlmessages::v1::Property& message);

    const std::shared_ptr<Property_entries>& entries() const { return entries_; }
    // The row of the first entry with the key; -1 when there is none.
    int row_of(const std::string& key) const;

    Q_INVOKABLE int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QVariant at(const QString& id) const;
    Q_INVOKABLE QVariant indexOf(const QString& id) const;
    Q_INVOKABLE QVariant get(int index);
    Q_INVOKABLE QVariant getProperty(const QString& id);

  signals:
    void error(const QString& propertyID, int collectionIndex, const QString& errorMessage,
               const QString& attemptedValue, const QString& name);

  private:
    QVariant read(const Property_entry& entry, int row, int role) const;
    bool write(const QModelIndex& index, const QVariant& value, int role);
    Collection_property_model* collection_model(int row) const;
    void drop_collection_models();

    std::shared_ptr<Property_entries> entries_;
    std::map<std::string, std::string> error_messages_;
    // One collection model per row, made on its first read and dropped with the rows.
    mutable std::map<int, QPointer<Collection_property_model>> collection_models_;
};

// The texts every reading or writing of an entry needs.
QString entry_key(const Property_entry& entry);
QString entry_display_name(const Property_entry& entry);
// "<hidden>" in place of a secret's text.
QString hidden_text();

} // namespace keldo::gui::mdl
