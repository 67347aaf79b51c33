#include "keldo/gui/gbu/qml/sort_filter_proxy_model.h"

#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/qt_boundary.h"

namespace keldo::gui::gbu::qml
{
namespace
{

namespace r = mdl::description_role;

} // namespace

SortFilterProxyModel::SortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    sort(0, Qt::AscendingOrder);
    setDynamicSortFilter(true);
    setFilterRole(r::filter);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void SortFilterProxyModel::set_filter_fixed_string(const QString& filter)
{
    filter_ = filter;
    setFilterRole(r::filter);
    setFilterFixedString(filter);
    emit filterChanged();
}

void SortFilterProxyModel::set_active_filter_value(int filter)
{
    if (filter != active_filter_)
        active_filter_ = filter;
}

void SortFilterProxyModel::setActiveFilter(int filter)
{
    util::guarded("SortFilterProxyModel::setActiveFilter",
                  [&]
                  {
                      active_filter_ = filter;
                      invalidateFilter();
                  });
}

void SortFilterProxyModel::set_show_discover_only(bool show)
{
    show_discover_only_ = show;
    invalidateFilter();
}

void SortFilterProxyModel::set_show_keyword_ids(const QStringList& ids)
{
    show_keyword_ids_ = ids;
    invalidateFilter();
}

void SortFilterProxyModel::set_hide_keyword_ids(const QStringList& ids)
{
    hide_keyword_ids_ = ids;
    invalidateFilter();
}

bool SortFilterProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
    return util::guarded("SortFilterProxyModel::filterAcceptsRow", false,
                         [&]
                         {
                             const QAbstractItemModel* source = sourceModel();
                             if (source == nullptr || source_parent.isValid())
                                 return QSortFilterProxyModel::filterAcceptsRow(source_row, source_parent);
                             const QModelIndex row = source->index(source_row, 0, source_parent);
                             if (!show_discover_only_ && row.data(r::is_discovery_only).toBool())
                                 return false;
                             if (active_filter_ >= 0)
                             {
                                 const QVariant device = row.data(r::is_device);
                                 const bool is_device = device.canConvert<bool>() && device.toBool();
                                 if (is_device && active_filter_ == 0)
                                     return false;
                                 if (!is_device && active_filter_ == 1)
                                     return false;
                             }
                             const QVariant ids = row.data(r::keyword_ids);
                             if (!show_keyword_ids_.isEmpty() && ids.canConvert<QStringList>())
                             {
                                 const QStringList list = ids.toStringList();
                                 for (const auto& id : show_keyword_ids_)
                                     if (!list.contains(id))
                                         return false;
                             }
                             if (!hide_keyword_ids_.isEmpty() && ids.canConvert<QStringList>())
                             {
                                 const QStringList list = ids.toStringList();
                                 for (const auto& id : hide_keyword_ids_)
                                     if (list.contains(id))
                                         return false;
                             }
                             return QSortFilterProxyModel::filterAcceptsRow(source_row, source_parent);
                         });
}

bool SortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    return util::guarded("SortFilterProxyModel::lessThan", false,
                         [&]
                         {
                             const bool l = left.data(r::is_device).toBool();
                             const bool rr = right.data(r::is_device).toBool();
                             if (l != rr)
                                 return !l;
                             return QSortFilterProxyModel::lessThan(left, right);
                         });
}

} // namespace keldo::gui::gbu::qml
