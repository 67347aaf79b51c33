#include "keldo/gui/gbu/qml/sort_filter_model.h"

namespace keldo::gui::gbu::qml
{

SortFilterModel::SortFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void SortFilterModel::set_filter_fixed_string(const QString& filter)
{
    filter_ = filter;
    setFilterFixedString(filter);
    emit filterChanged();
}

QString SortFilterModel::filter_role_name() const
{
    return QString::fromLocal8Bit(roleNames().value(filterRole()));
}

void SortFilterModel::set_filter_role_name(const QString& name)
{
    setFilterRole(getRole(name));
    emit filterRoleChanged();
}

int SortFilterModel::getRole(const QString& name) const
{
    const QByteArray wanted = name.toLocal8Bit();
    const auto names = roleNames();
    for (auto n = names.begin(); n != names.end(); ++n)
        if (n.value() == wanted)
            return n.key();
    return 0;
}

} // namespace keldo::gui::gbu::qml
