#include "keldo/gui/cmp/remote_file_system_dialog.h"

#include "keldo/gui/mdl/remote_file_system_model.h"
#include "keldo/gui/util/qt_boundary.h"

#include <QGridLayout>
#include <QPushButton>

namespace keldo::gui::cmp
{

namespace
{
using Item = mdl::Remote_file_item;

// Sort rank of a kind: unknown entries first, then disks, folders, files
// and the "loading..." placeholders.
int rank(const mdl::Remote_file_system_model& model, const QModelIndex& index)
{
    switch (model.kind_of(index))
    {
    case Item::disk:
        return 1;
    case Item::folder:
        return 2;
    case Item::file:
        return 3;
    default:
        return model.path_of(index).empty() ? 4 : 0;
    }
}
} // namespace

class Remote_file_system_proxy : public QSortFilterProxyModel
{
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void set_folders_only(bool folders_only)
    {
        folders_only_ = folders_only;
        invalidateFilter();
    }
    bool folders_only() const { return folders_only_; }

  protected:
    const mdl::Remote_file_system_model* files() const
    {
        return dynamic_cast<const mdl::Remote_file_system_model*>(sourceModel());
    }

    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override
    {
        return util::guarded("Remote_file_system_dialog::filterAcceptsRow", false,
                             [&]
                             {
                                 const auto* model = files();
                                 if (model == nullptr)
                                     return QSortFilterProxyModel::filterAcceptsRow(source_row,
                                                                                    source_parent);
                                 const QModelIndex entry = model->index(source_row, 0, source_parent);
                                 if (!entry.isValid())
                                     return true;
                                 if (model->is_hidden(entry))
                                     return false;
                                 if (model->kind_of(entry) != Item::file)
                                     return true;
                                 if (folders_only_)
                                     return false;
                                 return QSortFilterProxyModel::filterAcceptsRow(source_row, source_parent);
                             });
    }

    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        return util::guarded("Remote_file_system_dialog::lessThan", false,
                             [&]
                             {
                                 const auto* model = files();
                                 if (model != nullptr)
                                 {
                                     const int a = rank(*model, left);
                                     const int b = rank(*model, right);
                                     if (a != b)
                                         return a < b;
                                 }
                                 return QSortFilterProxyModel::lessThan(left, right);
                             });
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
        const auto* model = files();
        // Choosing a file: only files can be selected.
        if (!folders_only_ && model != nullptr && model->kind_of(mapToSource(index)) != Item::file)
            flags &= ~Qt::ItemIsSelectable;
        return flags;
    }

  private:
    bool folders_only_ = false;
};

Remote_file_system_dialog::Remote_file_system_dialog(QWidget* parent)
    : QDialog(parent), tree_(new QTreeView(this)), proxy_(new Remote_file_system_proxy(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Cancel, this))
{
    buttons_->addButton(QStringLiteral("Choose"), QDialogButtonBox::AcceptRole);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QGridLayout(this);
    layout->addWidget(tree_, 0, 0, 6, 6);
    layout->addWidget(buttons_, 7, 4, 1, 2);
    setSizeGripEnabled(true);
    tree_->setModel(proxy_);
    tree_->setIndentation(20);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    tree_->setHeaderHidden(true);
}

Remote_file_system_dialog::~Remote_file_system_dialog() = default;

void Remote_file_system_dialog::set_model(mdl::Remote_file_system_model* model)
{
    proxy_->setSourceModel(model);
    tree_->setColumnHidden(1, true);
}

void Remote_file_system_dialog::set_folders_only(bool folders_only)
{
    proxy_->set_folders_only(folders_only);
}

void Remote_file_system_dialog::set_filter(const QRegularExpression& pattern, int key_column)
{
    proxy_->setFilterKeyColumn(key_column);
    QRegularExpression insensitive(pattern);
    insensitive.setPatternOptions(pattern.patternOptions() | QRegularExpression::CaseInsensitiveOption);
    proxy_->setFilterRegularExpression(insensitive);
}

QModelIndex Remote_file_system_dialog::chosen_entry() const
{
    // A folder is current but not chosen while files are asked for.
    const QModelIndex current = tree_->currentIndex();
    if (!current.isValid() || !(tree_->model()->flags(current) & Qt::ItemIsSelectable))
        return QModelIndex();
    return proxy_->mapToSource(current);
}

QSortFilterProxyModel* Remote_file_system_dialog::proxy() const
{
    return proxy_;
}

} // namespace keldo::gui::cmp
