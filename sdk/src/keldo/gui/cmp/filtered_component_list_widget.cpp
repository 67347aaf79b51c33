#include "keldo/gui/cmp/filtered_component_list_widget.h"

#include "keldo/exception.h"
#include "keldo/gui/cmp/component_info_part.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/qt_boundary.h"

#include <QGridLayout>

namespace keldo::gui::cmp
{
namespace
{

const QString& name_part()
{
    static const QString text = QStringLiteral("Name");
    return text;
}

// Hides the rows of discovered devices; the rest by the fixed-string filter.
class SortFilterProxyModel : public QSortFilterProxyModel
{
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override
    {
        return util::guarded("Filtered_component_list_widget::filterAcceptsRow", false,
                             [&]
                             {
                                 const QModelIndex first = sourceModel()->index(source_row, 0, source_parent);
                                 if (first.data(mdl::description_role::is_device).toBool())
                                     return false;
                                 return QSortFilterProxyModel::filterAcceptsRow(source_row, source_parent);
                             });
    }
};

} // namespace

Filtered_component_list_widget::Filtered_component_list_widget(QWidget* parent)
    : QWidget(parent), title_(new QLabel(QStringLiteral("Components"), this)), search_(new QLineEdit(this)),
      part_box_(new QComboBox(this)), list_(new Component_list_widget(this)),
      proxy_(new SortFilterProxyModel(this))
{
    title_->setObjectName(QStringLiteral("subtitle_widget"));
    title_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    search_->setPlaceholderText(QStringLiteral("Search components"));
    const auto& table = component_info_part_table();
    for (const auto value : table.values())
    {
        if (value == static_cast<int>(Component_info_part::Id) ||
            value == static_cast<int>(Component_info_part::Svg_icon))
            continue;
        part_box_->addItem(QString::fromStdString(table.display_text(value).text),
                           QString::fromStdString(table.storage_text(value)));
    }
    part_box_->setCurrentIndex(part_box_->findData(name_part()));
    proxy_->sort(0, Qt::AscendingOrder);
    list_->setModel(proxy_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* layout = new QGridLayout(this);
    layout->addWidget(title_, 0, 0, 1, 4);
    layout->addWidget(search_, 1, 0, 1, 3);
    layout->addWidget(part_box_, 1, 3, 1, 1);
    layout->addWidget(list_, 2, 0, 4, 4);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    apply_filter();
    connect(part_box_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Filtered_component_list_widget::on_component_info_part_changed);
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString&)
            { util::guarded("Filtered_component_list_widget::textEdited", [&] { apply_filter(); }); });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection&)
            {
                util::guarded("Filtered_component_list_widget::selectionChanged",
                              [&] { on_selection_changed(selected); });
            });
}

Filtered_component_list_widget::~Filtered_component_list_widget() = default;

void Filtered_component_list_widget::set_model(const std::shared_ptr<mdl::Component_description_model>& model)
{
    proxy_->setSourceModel(model.get());
    list_->set_description_model(model);
}

void Filtered_component_list_widget::reset()
{
    search_->clear();
    part_box_->setCurrentIndex(part_box_->findData(name_part()));
    apply_filter();
}

void Filtered_component_list_widget::on_component_info_part_changed(int)
{
    util::guarded("Filtered_component_list_widget::on_component_info_part_changed", [&] { apply_filter(); });
}

void Filtered_component_list_widget::apply_filter()
{
    const QString part = part_box_->currentData().toString();
    if (!part.isEmpty())
    {
        const auto value =
            component_info_part_table().enum_from_storage_string<Component_info_part>(part.toStdString());
        proxy_->setFilterKeyColumn(component_info_part_column(value));
    }
    proxy_->setFilterFixedString(search_->text());
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void Filtered_component_list_widget::on_selection_changed(const QItemSelection& selected)
{
    if (!isSignalConnected(
            QMetaMethod::fromSignal(&Filtered_component_list_widget::selection_component_id_changed)))
        return;
    emit selection_component_id_changed(selected_ids(selected));
}

std::vector<std::string> Filtered_component_list_widget::selected_ids(const QItemSelection& selected) const
{
    std::vector<std::string> ids;
    const auto* model = dynamic_cast<const mdl::Component_description_model*>(proxy_->sourceModel());
    if (model == nullptr)
        throw Bad_down_cast();
    for (const QModelIndex& index : selected.indexes())
    {
        const auto entry = model->description_at(proxy_->mapToSource(index));
        if (entry)
            ids.push_back(entry->read()->name());
    }
    return ids;
}

} // namespace keldo::gui::cmp
