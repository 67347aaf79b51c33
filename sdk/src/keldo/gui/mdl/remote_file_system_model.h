// The disks, folders and files of the machine that runs the connected
// service, as a tree listed on demand: a folder asks for its content
// (LIST_DIRECTORY_CONTENTS, through list_directory_contents_request) when a
// view wants to open it, and shows one "loading..." row until the listing
// comes back.
#pragma once

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QVariant>
#include <QVector>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace keldo::gui::mdl
{

namespace remote_file_role
{
enum : int
{
    type = Qt::UserRole + 2,
    pixmap,
    path,
    root,
};
} // namespace remote_file_role

// One node of the tree.
struct Remote_file_item
{
    enum Kind : int
    {
        none = 0, // the root and the "loading..." placeholders
        disk = 1,
        folder = 2,
        file = 3,
    };

    std::vector<std::unique_ptr<Remote_file_item>> children;
    QVector<QVariant> columns;
    Remote_file_item* parent = nullptr;
    // The full path on the remote machine; empty for the root and placeholders.
    std::string path;
    // True while the content has not been asked for.
    bool can_fetch_more = false;
    QVariant icon;
    int kind = none;
    bool hidden = false;

    int row() const;
};

class Remote_file_system_model : public QAbstractItemModel
{
    Q_OBJECT

  public:
    using Listing = keldo::pb::controlmessages::v1::ListDirectoryContentsResponseMessage;

    explicit Remote_file_system_model(QObject* parent = nullptr);
    ~Remote_file_system_model() override;

    // The item's full path; empty when the index has no item.
    std::string path_of(const QModelIndex& index) const;
    Q_INVOKABLE QString getPath(const QModelIndex& index) const;
    // The item's kind and hidden flag (0 and false without an item).
    int kind_of(const QModelIndex& index) const;
    bool is_hidden(const QModelIndex& index) const;
    // Drops the tree and all pending requests (begin and end of a reset).
    void reset_model();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE bool canFetchMore(const QModelIndex& parent) const override;
    Q_INVOKABLE void fetchMore(const QModelIndex& parent) override;

  signals:
    void list_directory_contents_request(const std::string& path);
    void processingDone();

  public slots:
    void on_list_directory_contents_response(
        const keldo::pb::controlmessages::v1::ListDirectoryContentsResponseMessage& message);

  protected slots:
    void resetInternalData();

  private:
    Remote_file_item* item_of(const QModelIndex& index) const;
    void apply_listing(const Listing& message);
    static std::unique_ptr<Remote_file_item> make_root();

    std::unique_ptr<Remote_file_item> root_;
    // Recursive: views answer the change signals of a listing by asking for
    // more (fetchMore) while the listing is applied.
    std::recursive_mutex tree_mutex_;
    std::unordered_map<std::string, QPersistentModelIndex> pending_requests_;
};

} // namespace keldo::gui::mdl

Q_DECLARE_METATYPE(keldo::pb::controlmessages::v1::ListDirectoryContentsResponseMessage)
