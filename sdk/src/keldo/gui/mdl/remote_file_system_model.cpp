#include "keldo/gui/mdl/remote_file_system_model.h"

#include "keldo/gui/util/qt_boundary.h"
#include "keldo/log/logger.h"

#include <QFileIconProvider>
#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>

namespace keldo::gui::mdl
{
namespace
{

namespace r = remote_file_role;
using Entry = keldo::pb::controlmessages::v1::FileSystemEntry;

const QString& loading_text()
{
    static const QString text = QStringLiteral("loading...");
    return text;
}

std::unique_ptr<Remote_file_item> make_placeholder(Remote_file_item* parent)
{
    auto item = std::make_unique<Remote_file_item>();
    item->columns = {loading_text()};
    item->parent = parent;
    return item;
}

std::string child_path(const std::string& parent, const std::string& name)
{
    if (parent.empty())
        return name;
    const char separator = parent.front() == '/' ? '/' : '\\';
    std::string path = parent;
    if (path.back() != separator)
        path += separator;
    return path + name;
}

// The description of a file's type by its extension.
QString file_type_text(const QString& name)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isDefault())
        return type.comment();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (!type.suffixes().isEmpty() && dot > 0 && dot + 1 < name.size())
        return name.mid(dot + 1).toUpper() + QStringLiteral(" file");
    return QStringLiteral("file");
}

const QFileIconProvider& icon_provider()
{
    static const QFileIconProvider provider;
    return provider;
}

std::unique_ptr<Remote_file_item> make_item(const Entry& entry, Remote_file_item* parent)
{
    auto item = std::make_unique<Remote_file_item>();
    item->parent = parent;
    item->path = child_path(parent->path, entry.name());
    item->hidden = entry.name().front() == '.';
    const QString name = QString::fromStdString(entry.name());
    QString type;
    switch (entry.type())
    {
    case Entry::DISK:
        item->icon = icon_provider().icon(QFileIconProvider::Drive);
        type = QStringLiteral("disk");
        item->kind = Remote_file_item::disk;
        break;
    case Entry::DIRECTORY:
        item->icon = icon_provider().icon(QFileIconProvider::Folder);
        type = QStringLiteral("folder");
        item->kind = Remote_file_item::folder;
        break;
    case Entry::FILE:
        item->icon = icon_provider().icon(QFileIconProvider::File);
        type = file_type_text(name);
        item->kind = Remote_file_item::file;
        break;
    default:
        type = QStringLiteral("unknown");
        break;
    }
    item->columns = {name, type};
    if (entry.type() != Entry::FILE)
    {
        item->children.push_back(make_placeholder(item.get()));
        item->can_fetch_more = true;
    }
    return item;
}

} // namespace

int Remote_file_item::row() const
{
    if (parent == nullptr)
        return 0;
    for (std::size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i].get() == this)
            return static_cast<int>(i);
    return 0;
}

std::unique_ptr<Remote_file_item> Remote_file_system_model::make_root()
{
    auto root = std::make_unique<Remote_file_item>();
    root->columns = {QStringLiteral("Name"), QStringLiteral("Type")};
    root->children.push_back(make_placeholder(root.get()));
    root->can_fetch_more = true;
    return root;
}

Remote_file_system_model::Remote_file_system_model(QObject* parent)
    : QAbstractItemModel(parent), root_(make_root())
{
    qRegisterMetaType<Listing>("keldo::pb::controlmessages::v1::ListDirectoryContentsResponseMessage");
}

Remote_file_system_model::~Remote_file_system_model() = default;

Remote_file_item* Remote_file_system_model::item_of(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Remote_file_item*>(index.internalPointer());
}

std::string Remote_file_system_model::path_of(const QModelIndex& index) const
{
    const auto* item = item_of(index);
    return item != nullptr ? item->path : std::string();
}

QString Remote_file_system_model::getPath(const QModelIndex& index) const
{
    return QString::fromStdString(path_of(index));
}

int Remote_file_system_model::kind_of(const QModelIndex& index) const
{
    const auto* item = item_of(index);
    return item != nullptr ? item->kind : Remote_file_item::none;
}

bool Remote_file_system_model::is_hidden(const QModelIndex& index) const
{
    const auto* item = item_of(index);
    return item != nullptr && item->hidden;
}

void Remote_file_system_model::reset_model()
{
    beginResetModel();
    endResetModel();
}

void Remote_file_system_model::resetInternalData()
{
    const std::lock_guard<std::recursive_mutex> lock(tree_mutex_);
    root_ = make_root();
    pending_requests_.clear();
}

QModelIndex Remote_file_system_model::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const auto* parent_item = parent.isValid() ? item_of(parent) : root_.get();
    if (parent_item == nullptr || row >= static_cast<int>(parent_item->children.size()))
        return QModelIndex();
    return createIndex(row, column, parent_item->children[static_cast<std::size_t>(row)].get());
}

QModelIndex Remote_file_system_model::parent(const QModelIndex& index) const
{
    const auto* item = item_of(index);
    if (item == nullptr || item->parent == nullptr || item->parent == root_.get())
        return QModelIndex();
    return createIndex(item->parent->row(), 0, item->parent);
}

int Remote_file_system_model::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const auto* item = parent.isValid() ? item_of(parent) : root_.get();
    return item != nullptr ? static_cast<int>(item->children.size()) : 0;
}

int Remote_file_system_model::columnCount(const QModelIndex& parent) const
{
    const auto* item = parent.isValid() ? item_of(parent) : root_.get();
    return item != nullptr ? item->columns.size() : 0;
}

QVariant Remote_file_system_model::data(const QModelIndex& index, int role) const
{
    return util::guarded(
        "Remote_file_system_model::data", QVariant(),
        [&]
        {
            const auto* item = item_of(index);
            if (item == nullptr)
                return QVariant();
            switch (role)
            {
            case Qt::DisplayRole:
                return index.column() < item->columns.size() ? item->columns[index.column()] : QVariant();
            case Qt::DecorationRole:
                return index.column() == 0 ? item->icon : QVariant();
            case r::type:
                return QVariant(item->kind);
            case r::pixmap:
            {
                if (index.column() != 0)
                    return QVariant();
                const QIcon icon = item->icon.value<QIcon>();
                const auto sizes = icon.availableSizes();
                return QVariant(icon.isNull() ? QPixmap()
                                              : icon.pixmap(sizes.isEmpty() ? QSize(32, 32) : sizes.front()));
            }
            case r::path:
                return QVariant(QString::fromStdString(item->path));
            case r::root:
                return QVariant(QString::fromStdString(root_->path));
            default:
                return QVariant();
            }
        });
}

QVariant Remote_file_system_model::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= root_->columns.size())
        return QVariant();
    return root_->columns[section];
}

Qt::ItemFlags Remote_file_system_model::flags(const QModelIndex& index) const
{
    const auto* item = item_of(index);
    if (item == nullptr)
        return Qt::NoItemFlags;
    if (item->kind == Remote_file_item::none)
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return QAbstractItemModel::flags(index);
}

QHash<int, QByteArray> Remote_file_system_model::roleNames() const
{
    return {{Qt::DisplayRole, "display"},
            {Qt::DecorationRole, "decoration"},
            {r::type, "type"},
            {r::pixmap, "pixmap"},
            {r::path, "path"},
            {r::root, "root"}};
}

bool Remote_file_system_model::canFetchMore(const QModelIndex& parent) const
{
    const auto* item = parent.isValid() ? item_of(parent) : root_.get();
    return item != nullptr && item->can_fetch_more;
}

void Remote_file_system_model::fetchMore(const QModelIndex& parent)
{
    util::guarded("Remote_file_system_model::fetchMore",
                  [&]
                  {
                      std::string path;
                      {
                          const std::lock_guard<std::recursive_mutex> lock(tree_mutex_);
                          auto* item = parent.isValid() ? item_of(parent) : root_.get();
                          if (item == nullptr || !item->can_fetch_more)
                              return;
                          pending_requests_.emplace(item->path, QPersistentModelIndex(parent));
                          item->can_fetch_more = false;
                          path = item->path;
                      }
                      // Outside the lock: a receiver that answers at once on this
                      // thread reaches the response slot without a deadlock.
                      emit list_directory_contents_request(path);
                  });
}

void Remote_file_system_model::on_list_directory_contents_response(const Listing& message)
{
    util::guarded("Remote_file_system_model::on_list_directory_contents_response",
                  [&]
                  {
                      {
                          const std::lock_guard<std::recursive_mutex> lock(tree_mutex_);
                          apply_listing(message);
                      }
                      emit processingDone();
                  });
}

void Remote_file_system_model::apply_listing(const Listing& message)
{
    const auto pending = pending_requests_.find(message.path());
    if (pending == pending_requests_.end())
        return;
    const QPersistentModelIndex parent_index = pending->second;
    pending_requests_.erase(pending);
    // A folder that went away with its tree no longer takes answers.
    if (!parent_index.isValid() && !message.path().empty())
        return;
    auto* parent = parent_index.isValid() ? item_of(parent_index) : root_.get();
    if (parent == nullptr)
        return;
    const QModelIndex parent_at(parent_index);
    if (!parent->children.empty() && parent->children.back()->kind == Remote_file_item::none)
    {
        const int last = static_cast<int>(parent->children.size()) - 1;
        beginRemoveRows(parent_at, last, last);
        parent->children.pop_back();
        endRemoveRows();
    }
    std::vector<std::unique_ptr<Remote_file_item>> items;
    for (const auto& entry : message.contents())
    {
        // The item needs the name's first character; such an entry names nothing to open.
        if (entry.name().empty())
        {
            KELDO_LOG(Warning,
                      "Remote_file_system_model: skipped an entry without a name in the listing of '" +
                          message.path() + "'.");
            continue;
        }
        items.push_back(make_item(entry, parent));
    }
    if (!items.empty())
    {
        const int first = static_cast<int>(parent->children.size());
        beginInsertRows(parent_at, first, first + static_cast<int>(items.size()) - 1);
        for (auto& item : items)
            parent->children.push_back(std::move(item));
        endInsertRows();
    }
    emit layoutAboutToBeChanged({parent_index});
    emit layoutChanged();
}

} // namespace keldo::gui::mdl
