// A list model of QObject items of one type for QML: every property of the
// item type is a role, an item's change signal is a dataChanged of its row,
// and items are found by row or by the text of a uid property. The
// non-template base carries the QML-callable operations and `count`.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>

namespace keldo::ext0::qt
{

class QQmlObjectListModelBase : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    explicit QQmlObjectListModelBase(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  public slots:
    virtual int size() const = 0;
    virtual int count() const = 0;
    virtual bool isEmpty() const = 0;
    virtual bool contains(QObject* item) const = 0;
    virtual int indexOf(QObject* item) const = 0;
    virtual int roleForName(const QByteArray& name) const = 0;
    virtual void clear() = 0;
    virtual void append(QObject* item) = 0;
    virtual void prepend(QObject* item) = 0;
    virtual void insert(int idx, QObject* item) = 0;
    virtual void move(int idx, int pos) = 0;
    virtual void remove(QObject* item) = 0;
    virtual void remove(int idx) = 0;
    virtual QObject* get(int idx) const = 0;
    virtual QObject* get(const QString& uid) const = 0;
    virtual QObject* getFirst() const = 0;
    virtual QObject* getLast() const = 0;
    virtual QVariantList toVarArray() const = 0;

  protected slots:
    virtual void onItemPropertyChanged() = 0;

  signals:
    void countChanged();
};

template <class T>
class QQmlObjectListModel : public QQmlObjectListModelBase
{
  public:
    explicit QQmlObjectListModel(QObject* parent = nullptr, const QByteArray& display_role = {},
                                 const QByteArray& uid_role = {})
      : QQmlObjectListModelBase(parent)
      , uid_role_name(uid_role)
      , display_role_name(display_role)
      , item_meta_object(T::staticMetaObject)
    {
        static const QSet<QByteArray> reserved{"id", "index", "class", "model", "modelData"};
        handler = metaObject()->method(metaObject()->indexOfMethod("onItemPropertyChanged()"));
        if (!display_role_name.isEmpty())
            roles.insert(Qt::DisplayRole, QByteArrayLiteral("display"));
        roles.insert(base_role, QByteArrayLiteral("qtObject"));
        for (int p = 0; p < item_meta_object.propertyCount(); ++p)
        {
            const int role = base_role + 1 + p;
            const QMetaProperty property = item_meta_object.property(p);
            const QByteArray name(property.name());
            if (reserved.contains(name))
            {
                qWarning() << "Can't have" << name << "as a role name in" << class_label().constData();
                continue;
            }
            roles.insert(role, name);
            if (property.hasNotifySignal())
                signal_index_to_role.insert(property.notifySignalIndex(), role);
        }
    }

    // The typed form of append, for code that holds a T.
    void append(T* item) { insert_at(items.size(), item); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : items.size();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        T* item = item_at(index.row());
        const QByteArray name = role_name(role);
        if (item == nullptr || name.isEmpty())
            return {};
        if (role == base_role)
            return QVariant::fromValue(static_cast<QObject*>(item));
        return item->property(name.constData());
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        T* item = item_at(index.row());
        const QByteArray name = role_name(role);
        if (item == nullptr || role == base_role || name.isEmpty())
            return false;
        return item->setProperty(name.constData(), value);
    }

    QHash<int, QByteArray> roleNames() const override { return roles; }

    int size() const override { return reported_count; }
    int count() const override { return reported_count; }
    bool isEmpty() const override { return items.isEmpty(); }
    bool contains(QObject* item) const override
    {
        T* typed = qobject_cast<T*>(item);
        return typed != nullptr && items.contains(typed);
    }
    int indexOf(QObject* item) const override
    {
        T* typed = qobject_cast<T*>(item);
        return typed == nullptr ? -1 : items.indexOf(typed);
    }
    int roleForName(const QByteArray& name) const override
    {
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            if (it.value() == name)
                return it.key();
        return -1;
    }

    void clear() override
    {
        if (items.isEmpty())
            return;
        beginRemoveRows(QModelIndex(), 0, items.size() - 1);
        for (T* item : qAsConst(items))
            if (item != nullptr)
                release(item);
        items.clear();
        update_count();
        endRemoveRows();
    }

    void append(QObject* item) override { insert_at(items.size(), qobject_cast<T*>(item)); }
    void prepend(QObject* item) override { insert_at(0, qobject_cast<T*>(item)); }
    void insert(int idx, QObject* item) override { insert_at(idx, qobject_cast<T*>(item)); }

    // A removal of row idx, then an insertion of row pos. The two are not
    // nested: Qt closes open changes last-opened first, so nested ones would
    // report the removal at pos and the insertion at idx, and a view would
    // show the wrong rows. Rows outside the list are refused.
    void move(int idx, int pos) override
    {
        if (idx == pos || idx < 0 || idx >= items.size() || pos < 0 || pos >= items.size())
            return;
        beginRemoveRows(QModelIndex(), idx, idx);
        T* item = items.takeAt(idx);
        endRemoveRows();
        beginInsertRows(QModelIndex(), pos, pos);
        items.insert(pos, item);
        endInsertRows();
    }

    void remove(QObject* item) override
    {
        T* typed = qobject_cast<T*>(item);
        if (typed == nullptr)
            return;
        const int row = items.indexOf(typed);
        if (row >= 0)
            remove(row);
    }

    void remove(int idx) override
    {
        if (idx < 0 || idx >= items.size())
            return;
        beginRemoveRows(QModelIndex(), idx, idx);
        T* item = items.takeAt(idx);
        release(item);
        update_count();
        endRemoveRows();
    }

    QObject* get(int idx) const override { return item_at(idx); }
    QObject* get(const QString& uid) const override { return index_by_uid.value(uid, nullptr); }
    QObject* getFirst() const override { return items.isEmpty() ? nullptr : items.first(); }
    QObject* getLast() const override { return items.isEmpty() ? nullptr : items.last(); }

    QVariantList toVarArray() const override
    {
        QVariantList list;
        list.reserve(items.size());
        for (T* item : items)
            list.append(QVariant::fromValue(item));
        return list;
    }

  protected:
    void onItemPropertyChanged() override
    {
        T* item = qobject_cast<T*>(sender());
        const int row = item == nullptr ? -1 : items.indexOf(item);
        const int role = signal_index_to_role.value(senderSignalIndex(), -1);
        if (row >= 0 && role >= 0)
        {
            QVector<int> changed{role};
            if (roles.value(role) == display_role_name)
                changed.append(Qt::DisplayRole);
            const QModelIndex at = index(row, 0);
            emit dataChanged(at, at, changed);
        }
        if (item != nullptr && !uid_role_name.isEmpty() && role >= 0 && roles.value(role) == uid_role_name)
        {
            drop_uid(item);
            index_uid(item);
        }
    }

  private:
    static constexpr int base_role = Qt::UserRole;

    static const QByteArray& class_label()
    {
        static const QByteArray label =
            QByteArrayLiteral("QQmlObjectListModel<") + T::staticMetaObject.className() + '>';
        return label;
    }

    T* item_at(int row) const { return row >= 0 && row < items.size() ? items.at(row) : nullptr; }

    QByteArray role_name(int role) const
    {
        return role == Qt::DisplayRole ? display_role_name : roles.value(role);
    }

    void insert_at(int row, T* item)
    {
        // Rows outside 0 to count and an item held already are refused: the
        // list holds an item at most once.
        if (item == nullptr || row < 0 || row > items.size() || items.contains(item))
            return;
        beginInsertRows(QModelIndex(), row, row);
        items.insert(row, item);
        reference(item);
        update_count();
        endInsertRows();
    }

    void reference(T* item)
    {
        if (item->parent() == nullptr)
            item->setParent(this);
        for (auto it = signal_index_to_role.cbegin(); it != signal_index_to_role.cend(); ++it)
            connect(item, item->metaObject()->method(it.key()), this, handler, Qt::UniqueConnection);
        if (!uid_role_name.isEmpty())
        {
            drop_uid(item);
            index_uid(item);
        }
    }

    void release(T* item)
    {
        item->setParent(this);
        disconnect(item);
        item->disconnect(this);
        if (!uid_role_name.isEmpty())
            drop_uid(item);
        item->deleteLater();
    }

    void drop_uid(T* item)
    {
        const QString key = index_by_uid.key(item);
        if (!key.isEmpty())
            index_by_uid.remove(key);
    }

    void index_uid(T* item)
    {
        const QString text = item->property(uid_role_name.constData()).toString();
        if (!text.isEmpty())
            index_by_uid.insert(text, item);
    }

    void update_count()
    {
        if (items.size() != reported_count)
        {
            reported_count = items.size();
            emit countChanged();
        }
    }

    int reported_count = 0;
    QByteArray uid_role_name;
    QByteArray display_role_name;
    QMetaObject item_meta_object;
    QMetaMethod handler;
    QHash<int, QByteArray> roles;
    QHash<int, int> signal_index_to_role;
    QList<T*> items;
    QHash<QString, T*> index_by_uid;
};

} // namespace keldo::ext0::qt
