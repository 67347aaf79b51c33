/*
 * Keeps a flat list of QObject pointers and presents it as rows for views. Labels are not copied:
 * data() reads the property from the object at each call, and the object's own notify signal is
 * routed to on_label_changed(), which tells views to read that row again. The pointers are plain,
 * so an object has to be removed before it is destroyed.
 */
#include "keldo/ext/qan/object_list_model.h"

#include <QMetaProperty>

#include <algorithm>

namespace qan
{

ObjectListModel::ObjectListModel(QObject* parent) : QAbstractListModel(parent) {}

int ObjectListModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has rows; a valid parent is a row itself, and rows have no children.
    return parent.isValid() ? 0 : size();
}

QVariant ObjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= size())
        return {};
    QObject* object = objects_[static_cast<std::size_t>(index.row())];
    if (role == ItemDataRole)
        return QVariant::fromValue(object);
    if (role == LabelRole || role == Qt::DisplayRole)
        return object->property("label");
    return {};
}

QHash<int, QByteArray> ObjectListModel::roleNames() const
{
    return {{ItemDataRole, "itemData"}, {LabelRole, "label"}};
}

void ObjectListModel::append(QObject* object)
{
    // One row per object: remove() and on_label_changed() look only for the first match.
    if (!object || contains(object))
        return;
    beginInsertRows({}, size(), size());
    objects_.push_back(object);
    endInsertRows();
    const int index = object->metaObject()->indexOfProperty("label");
    // The object's class is unknown here, so the signal is found through the meta-object. An
    // object without a notifying label is still listed, but its row is not refreshed.
    if (index >= 0)
    {
        const QMetaProperty property = object->metaObject()->property(index);
        if (property.hasNotifySignal())
            connect(object, property.notifySignal(), this,
                    metaObject()->method(metaObject()->indexOfMethod("on_label_changed()")));
    }
    emit lengthChanged();
}

void ObjectListModel::remove(QObject* object)
{
    const auto it = std::find(objects_.begin(), objects_.end(), object);
    if (it == objects_.end())
        return;
    const int row = static_cast<int>(it - objects_.begin());
    // Cuts the label connection made in append(), so an object no longer listed stops calling this
    // model.
    disconnect(object, nullptr, this, nullptr);
    beginRemoveRows({}, row, row);
    objects_.erase(it);
    endRemoveRows();
    emit lengthChanged();
}

void ObjectListModel::clear()
{
    if (objects_.empty())
        return;
    beginResetModel();
    for (QObject* object : objects_)
        disconnect(object, nullptr, this, nullptr);
    objects_.clear();
    endResetModel();
    emit lengthChanged();
}

bool ObjectListModel::contains(QObject* object) const
{
    return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

QObject* ObjectListModel::at(int row) const
{
    return row >= 0 && row < size() ? objects_[static_cast<std::size_t>(row)] : nullptr;
}

void ObjectListModel::on_label_changed()
{
    // One slot serves every object; sender() tells whose label changed.
    const auto it = std::find(objects_.begin(), objects_.end(), sender());
    if (it == objects_.end())
        return;
    const QModelIndex changed = index(static_cast<int>(it - objects_.begin()));
    emit dataChanged(changed, changed, {LabelRole, Qt::DisplayRole});
}

} // namespace qan
