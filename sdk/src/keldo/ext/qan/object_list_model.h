// A list model of QObjects for QML views: role "itemData" gives the object,
// "label" its "label" property. The objects are not owned.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>

#include <vector>

namespace qan
{

class ObjectListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int length READ size NOTIFY lengthChanged)

  public:
    enum Role
    {
        ItemDataRole = Qt::UserRole + 1,
        LabelRole,
    };

    explicit ObjectListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append(QObject* object);
    // Removes the object's row; an object not listed changes nothing.
    void remove(QObject* object);
    void clear();
    bool contains(QObject* object) const;
    int size() const { return static_cast<int>(objects_.size()); }

    Q_INVOKABLE QObject* at(int row) const;

  signals:
    void lengthChanged();

  private slots:
    void on_label_changed();

  private:
    std::vector<QObject*> objects_;
};

} // namespace qan
