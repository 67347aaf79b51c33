#include "keldo/gui/mdl/notification_model.h"

#include "keldo/gui/util/qt_boundary.h"
#include "keldo/gui/util/svg_render.h"
#include "keldo/log/severity.h"

#include <QPainter>

#include <stdexcept>

namespace keldo::gui::mdl
{
namespace
{

namespace r = notification_role;
constexpr int column_count = 4;
constexpr int icon_size = 40;

// The message's severity as the logger's; a value outside the table throws
// std::out_of_range.
int severity_of(const Notification_model::Log_message& message)
{
    const int severity = static_cast<int>(message.severity());
    if (!log::severity_table().contains(severity))
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return severity;
}

QString storage_text(int severity)
{
    return QString::fromStdString(log::severity_table().storage_text(severity));
}

// A selected row shows a delete symbol in place of its severity.
const QPixmap& delete_pixmap()
{
    static const QPixmap pixmap = []
    {
        QPixmap result(icon_size, icon_size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        painter.drawPixmap(10, 10, util::render_svg_file(":/img/keldo_app_mwb_gui/delete.svg", 20, 20));
        return result;
    }();
    return pixmap;
}

QIcon severity_icon(const char* colour, const char* resource)
{
    QIcon icon;
    if (resource != nullptr)
        icon.addPixmap(util::render_svg_file_on_colour(resource, icon_size, icon_size, QColor(colour)),
                       QIcon::Normal, QIcon::Off);
    else
    {
        QPixmap square(icon_size, icon_size);
        square.fill(QColor(colour));
        icon.addPixmap(square, QIcon::Normal, QIcon::Off);
    }
    icon.addPixmap(delete_pixmap(), QIcon::Selected, QIcon::Off);
    return icon;
}

} // namespace

Notification_model::Notification_model(QObject* parent) : QAbstractTableModel(parent)
{
    severity_icons_ = {
        {0, severity_icon("#777777", nullptr)},
        {1, severity_icon("#1cb8e8", ":/img/keldo_app_mwb_gui/information_notification_icon_small.svg")},
        {2, severity_icon("#fbae17", ":/img/keldo_app_mwb_gui/warning_notification_icon_small.svg")},
        {3, severity_icon("#f15a24", ":/img/keldo_app_mwb_gui/error_notification_icon_small.svg")},
        {4, severity_icon("#c1272d", ":/img/keldo_app_mwb_gui/fatal_error_notification_icon_small.svg")},
    };
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, [this] { entries_.clear(); });
}

Notification_model::~Notification_model() = default;

void Notification_model::add_notification(const Log_message& message)
{
    util::guarded("Notification_model::add_notification",
                  [&]
                  {
                      if (!message.has_message())
                          return;
                      while (rowCount() >= maximum_rows)
                          removeRows(0, 1);
                      const int end = rowCount();
                      beginInsertRows(QModelIndex(), end, end);
                      entries_.push_back(message);
                      endInsertRows();
                      // Views and proxies sort and filter again; the row numbers are read anew.
                      emit layoutAboutToBeChanged();
                      emit layoutChanged();
                  });
}

void Notification_model::reset_model()
{
    beginResetModel();
    endResetModel();
}

int Notification_model::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int Notification_model::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : column_count;
}

QVariant Notification_model::data(const QModelIndex& index, int role) const
{
    return util::guarded("Notification_model::data", QVariant(),
                         [&]
                         {
                             if (!index.isValid() || index.model() != this || index.row() >= rowCount())
                                 return QVariant();
                             return read(entries_[static_cast<std::size_t>(index.row())], index.row(),
                                         index.column(), role);
                         });
}

QVariant Notification_model::read(const Log_message& message, int row, int column, int role) const
{
    switch (role)
    {
    case r::message:
        return QString::fromStdString(message.message());
    case r::severity:
        return storage_text(severity_of(message));
    case r::multiplicity:
        return message.has_multiplicity() ? message.multiplicity() : 0u;
    default:
        break;
    }
    switch (column)
    {
    case 0:
        return role == Qt::DisplayRole ? QVariant(static_cast<unsigned>(row)) : QVariant();
    case 1:
        if (role == Qt::DecorationRole)
            return severity_icons_.at(severity_of(message));
        if (role == Qt::ToolTipRole)
            return QString::fromStdString(log::severity_table().display_text(severity_of(message)).text);
        if (role == Qt::TextAlignmentRole)
            return static_cast<int>(Qt::AlignCenter);
        return QVariant();
    case 2:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        {
            const QString text = QString::fromStdString(message.message());
            if (message.has_multiplicity() && message.multiplicity() > 1)
                return QStringLiteral("(%1 times) %2").arg(message.multiplicity()).arg(text);
            return text;
        }
        if (role == Qt::TextAlignmentRole)
            return static_cast<int>(Qt::AlignLeft);
        return QVariant();
    case 3:
        return role == Qt::DisplayRole ? QVariant(storage_text(severity_of(message))) : QVariant();
    default:
        return QVariant();
    }
}

QVariant Notification_model::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

Qt::ItemFlags Notification_model::flags(const QModelIndex& index) const
{
    // An invalid index (the root) keeps the table's defaults, as item views expect.
    if (!index.isValid())
        return QAbstractTableModel::flags(index);
    return QAbstractTableModel::flags(index) | Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool Notification_model::removeRows(int row, int count, const QModelIndex& parent)
{
    return util::guarded("Notification_model::removeRows", false,
                         [&]
                         {
                             if (parent.isValid() || row < 0 || count < 1 || row >= rowCount() ||
                                 count > rowCount() - row)
                                 return false;
                             beginRemoveRows(QModelIndex(), row, row + count - 1);
                             entries_.erase(entries_.begin() + row, entries_.begin() + row + count);
                             endRemoveRows();
                             // The row numbers of column 0 changed.
                             if (rowCount() > 0)
                                 emit dataChanged(index(0, 0), index(rowCount() - 1, 2), {});
                             return true;
                         });
}

QHash<int, QByteArray> Notification_model::roleNames() const
{
    return {{r::message, "message"}, {r::severity, "severity"}, {r::multiplicity, "multiplicity"}};
}

} // namespace keldo::gui::mdl
