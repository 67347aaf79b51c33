// The chooser of a file or folder on the connected service's machine: a
// tree of the remote file system model behind a filter that hides names
// beginning with a dot and, for files, those that the pattern rejects.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QSortFilterProxyModel>
#include <QTreeView>

namespace keldo::gui::mdl
{
class Remote_file_system_model;
}

namespace keldo::gui::cmp
{

class Remote_file_system_proxy;

class Remote_file_system_dialog : public QDialog
{
    Q_OBJECT

  public:
    explicit Remote_file_system_dialog(QWidget* parent = nullptr);
    ~Remote_file_system_dialog() override;

    void set_model(mdl::Remote_file_system_model* model);
    // Only disks and folders are shown, and any of them can be chosen.
    void set_folders_only(bool folders_only);
    // Files must match the pattern (case-insensitive) somewhere in their name.
    void set_filter(const QRegularExpression& pattern, int key_column = 0);
    // The current entry of the tree as an index of the model; invalid when none.
    QModelIndex chosen_entry() const;

    QTreeView* tree() const { return tree_; }
    QSortFilterProxyModel* proxy() const;
    QDialogButtonBox* buttons() const { return buttons_; }

  private:
    QTreeView* tree_;
    Remote_file_system_proxy* proxy_;
    QDialogButtonBox* buttons_;
};

} // namespace keldo::gui::cmp
