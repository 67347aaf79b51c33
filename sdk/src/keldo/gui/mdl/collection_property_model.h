// The item model over the values of one collection property: one row per
// value, each answering its property's roles except "value" (the element)
// and "propertyType" (0, so that each element is edited as a single value).
#pragma once

#include "keldo/gui/mdl/component_properties_model.h"

#include <QAbstractTableModel>

namespace keldo::gui::mdl
{

class Collection_property_model : public QAbstractTableModel
{
    Q_OBJECT

  public:
    // A child of the parent model; holds the parent's entry with the entry's key.
    Collection_property_model(Component_properties_model* parent, const Property_entry& entry);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void addEntry();
    Q_INVOKABLE void removeEntry(int row);

  signals:
    void error(const QString& propertyID, int collectionIndex, const QString& errorMessage,
               const QString& attemptedValue, const QString& name);
    void changed();

  private:
    QModelIndex parent_index() const;

    Component_properties_model* parent_model_;
    std::shared_ptr<Property_entry> entry_;
};

} // namespace keldo::gui::mdl
