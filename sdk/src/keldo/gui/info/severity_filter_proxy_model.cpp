/*
 * Hides notification rows below a minimum severity, translating the text in the source model's
 * column 3 through the severity table and comparing numbers.
 */
#include "keldo/gui/info/severity_filter_proxy_model.h"

#include "keldo/gui/util/qt_boundary.h"
#include "keldo/log/severity.h"

namespace keldo::gui::info
{

Severity_filter_proxy_model::Severity_filter_proxy_model(QObject* parent) : QSortFilterProxyModel(parent) {}

void Severity_filter_proxy_model::set_minimum_severity(int severity)
{
    minimum_severity_ = severity;
    // Makes the proxy ask filterAcceptsRow again for the source rows; without it, rows already
    // filtered would keep their old state.
    invalidateFilter();
}

void Severity_filter_proxy_model::set_minimum_severity(const std::string& storage_text)
{
    set_minimum_severity(log::severity_table().value_from_storage_string(storage_text));
}

bool Severity_filter_proxy_model::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
    return util::guarded(
        "Severity_filter_proxy_model::filterAcceptsRow", false,
        [&]
        {
            // The filter of the base class still applies, so a row has to pass both.
            if (!QSortFilterProxyModel::filterAcceptsRow(source_row, source_parent))
                return false;
            const auto* source = sourceModel();
            if (source == nullptr)
                return false;
            const std::string text =
                source->index(source_row, 3, source_parent).data(Qt::DisplayRole).toString().toStdString();
            const auto& table = log::severity_table();
            // Tested before the lookup, which throws for unknown texts; such rows are hidden at
            // every minimum.
            if (text.empty() || !table.contains_storage_text(text))
                return false;
            return table.value_from_storage_string(text) >= minimum_severity_;
        });
}

} // namespace keldo::gui::info
