#include "keldo/gui/mdl/discovered_systems_model.h"

#include "keldo/cmp/service_lookup.h"
#include "keldo/exception.h"
#include "keldo/gui/mdl/section_header.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/util/uri_parser.h"

#include <QSize>
#include <QStringList>

#include <limits>

namespace keldo::gui::mdl
{
namespace
{

namespace r = discovered_system_role;
using Service = keldo::pb::controlmessages::v1::Service;

const Service* control_service(const lyr::msg::sys::Discovered_system& system)
{
    for (const auto& service : system.services())
        if (service.urn() == cmp::control_service_urn())
            return &service;
    return nullptr;
}

// scheme "://" host name ":" port of the first control service with a url.
QVariant control_url(const lyr::msg::sys::Discovered_system& system)
{
    for (const auto& service : system.services())
    {
        if (!service.has_url() || service.urn() != cmp::control_service_urn())
            continue;
        try
        {
            const keldo::util::Uri_parser uri(service.url());
            return QString::fromStdString(uri.scheme() + "://" + system.hostname() + ":" + uri.port());
        }
        catch (const std::exception&)
        {
            // A url whose query does not parse names no endpoint.
            return QVariant();
        }
    }
    return QVariant();
}

QStringList other_services(const lyr::msg::sys::Discovered_system& system)
{
    QStringList urns;
    for (const auto& service : system.services())
        if (service.urn() != cmp::control_service_urn() && service.urn() != cmp::events_service_urn())
            urns << QString::fromStdString(service.urn());
    return urns;
}

QStringList security(const lyr::msg::sys::Discovered_system& system)
{
    QStringList entries;
    if (const auto* service = control_service(system))
        for (const auto& entry : service->security())
            entries << QString::fromStdString(entry);
    return entries;
}

} // namespace

Discovered_systems_model::Discovered_systems_model(QObject* parent)
    : QAbstractTableModel(parent), image_provider_(std::make_shared<util::Svg_image_provider>())
{
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this,
            &Discovered_systems_model::resetInternalData);
}

Discovered_systems_model::~Discovered_systems_model() = default;

void Discovered_systems_model::add_system(const Discovered_system& system)
{
    util::guarded("Discovered_systems_model::add_system", [&] { add(system); });
}

void Discovered_systems_model::add(const Discovered_system& system)
{
    const std::uint64_t key = lyr::msg::sys::discovered_system_hash(system);
    if (known_systems_.count(key) != 0)
        return;
    auto copy = std::make_shared<Discovered_system>(system);
    if (!copy->has_guid())
        copy->set_guid(std::to_string(key));
    image_provider_->add_image(copy->guid(), lyr::msg::sys::discovered_system_icon(*copy));
    auto entry = std::make_shared<Discovered_system_safe>(std::move(copy));
    const bool own = system.has_guid() && system.guid() == own_guid_;
    const int row = own ? 0 : static_cast<int>(entries_.size());
    beginInsertRows(QModelIndex(), row, row);
    entries_.insert(entries_.begin() + row, std::move(entry));
    known_systems_.emplace(key, entries_.size());
    endInsertRows();
    if (own)
    {
        // The "row" of every other system moved on by one.
        emit layoutAboutToBeChanged();
        emit layoutChanged();
        emit self_system_detected();
    }
}

std::shared_ptr<Discovered_systems_model::Discovered_system_safe>
Discovered_systems_model::system_at(const QModelIndex& index) const
{
    if (entries_.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Bad_cast_to();
    if (!index.isValid() || index.model() != this || index.row() < 0 ||
        index.row() >= static_cast<int>(entries_.size()))
        return {};
    return entries_[static_cast<std::size_t>(index.row())];
}

void Discovered_systems_model::reset_model()
{
    beginResetModel();
    endResetModel();
}

void Discovered_systems_model::resetInternalData()
{
    entries_.clear();
    known_systems_.clear();
    image_provider_->clear();
}

int Discovered_systems_model::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int Discovered_systems_model::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant Discovered_systems_model::data(const QModelIndex& index, int role) const
{
    return util::guarded("Discovered_systems_model::data", QVariant(),
                         [&]
                         {
                             if (!index.isValid() || index.model() != this || index.row() >= rowCount())
                                 return QVariant();
                             if (role == Qt::SizeHintRole)
                                 return index.column() == 0 ? QVariant(QSize(30, 30)) : QVariant();
                             const auto system = entries_[static_cast<std::size_t>(index.row())]->read();
                             return read(*system, index.row(), role);
                         });
}

QVariant Discovered_systems_model::read(const Discovered_system& system, int row, int role) const
{
    switch (role)
    {
    case Qt::DisplayRole:
    case r::name:
        return QString::fromStdString(lyr::msg::sys::discovered_system_display_name(system, own_guid_).first);
    case Qt::ToolTipRole:
    case r::url:
        return control_url(system);
    case r::id:
    case r::system_guid:
        return QString::fromStdString(system.guid());
    case r::services:
        return other_services(system);
    case r::row:
        return row;
    case r::security:
        return security(system);
    case r::hardware_id:
        return QString::fromStdString(system.hardware_id());
    default:
        return QVariant();
    }
}

QVariant Discovered_systems_model::headerData(int section, Qt::Orientation orientation, int role) const
{
    return section_header(section, orientation, role);
}

QHash<int, QByteArray> Discovered_systems_model::roleNames() const
{
    return {{r::id, "id"},
            {r::name, "name"},
            {r::url, "url"},
            {r::services, "services"},
            {r::row, "row"},
            {r::system_guid, "systemGuid"},
            {r::security, "security"},
            {r::hardware_id, "hardwareId"}};
}

} // namespace keldo::gui::mdl
