// A sort/filter proxy for QML: the source model, a fixed-string filter and
// the filter role given by its name; case-insensitive.
#pragma once

#include <QSortFilterProxyModel>

namespace keldo::gui::gbu::qml
{

class SortFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ sourceModel WRITE setSourceModel)
    Q_PROPERTY(
        QString filterFixedString READ filter_fixed_string WRITE set_filter_fixed_string NOTIFY filterChanged)
    Q_PROPERTY(QString filterRole READ filter_role_name WRITE set_filter_role_name NOTIFY filterRoleChanged)

  public:
    explicit SortFilterModel(QObject* parent = nullptr);

    QString filter_fixed_string() const { return filter_; }
    void set_filter_fixed_string(const QString& filter);
    // The name of the filter role among the model's role names, or empty.
    QString filter_role_name() const;
    void set_filter_role_name(const QString& name);

    // The role of that name; 0 (the display role) when none has it.
    Q_INVOKABLE int getRole(const QString& name) const;

  signals:
    void filterChanged();
    void filterRoleChanged();

  private:
    QString filter_;
};

} // namespace keldo::gui::gbu::qml
