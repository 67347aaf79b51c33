/*
 * Keeps component types and the devices discovered for them as rows of one table. Each description
 * passes entry_of, which registers its icon and, for a type, a reduced copy from which the rows of
 * its devices are built; devices whose type is not there yet wait in pending_devices_. entries_
 * holds the row order and by_name_ finds the same entries by name, so a replaced entry has to be
 * replaced in both. Long device lists are inserted in portions over several turns of the event
 * loop. Views read through data(), which returns no icon until the image provider has one and
 * reports it.
 */
#include "keldo/gui/mdl/component_description_model.h"

#include "keldo/cmp/component_keyword.h"
#include "keldo/gui/mdl/section_header.h"
#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/gui/util/component_key.h"
#include "keldo/gui/util/destroy_elsewhere.h"
#include "keldo/gui/util/qt_boundary.h"

#include <QPixmap>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace keldo::gui::mdl
{
namespace
{

namespace r = description_role;
// Column 0 answers all the roles. Columns 1 to 5 give display text only: description, input pipe
// types, output pipe types, input pipe ids and output pipe ids.
constexpr int column_count = 6;

QString utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

const std::string& discovery_only_id()
{
    return keldo::cmp::Component_keyword::discovery_only().id();
}

// Device rows are named by device_key, which puts the separator between its parts; a name
// containing it therefore counts as a device.
bool is_device_name(const std::string& name)
{
    return name.find(util::component_key_separator()) != std::string::npos;
}

// The types of one pipe and the pipes themselves are joined alike: a pipe with A and B followed by
// one with C gives "A, B, C".
template <typename Pipes> QString pipe_type_ids(const Pipes& pipes)
{
    QString text;
    for (const auto& pipe : pipes)
    {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        QStringList ids;
        for (const auto& type : pipe.typeset().types())
            ids << utf8(type.id());
        text += ids.join(QStringLiteral(", "));
    }
    return text;
}

template <typename Pipes> QString pipe_ids(const Pipes& pipes)
{
    QStringList ids;
    for (const auto& pipe : pipes)
        ids << utf8(pipe.id());
    return ids.join(QStringLiteral(", "));
}

// The discoverer is part of the key, so the same device reported by two discoverers gets two rows.
std::string device_key(const Component_description_model::Device& device)
{
    const auto& separator = util::component_key_separator();
    return device.grabbertype() + separator + device.deviceid() + separator + device.discovererid();
}

// The description of a device row, from the description it starts from.
void apply_device(Component_description_model::Description& copy,
                  const Component_description_model::Device& device)
{
    // A device without a grabber name keeps the display name of the description it starts from.
    if (!device.grabbername().empty())
        copy.set_displayname(device.grabbername());
    // Cleared first because the copy may come from an existing row, which already holds the
    // definitions of the last report.
    copy.clear_supportedproperties();
    for (const auto& definition : device.propertydefinitions())
        if (definition.id() != "instance_id")
            *copy.add_supportedproperties() = definition;
}

// The same, taking the device's definitions instead of copying them.
void apply_device(Component_description_model::Description& copy,
                  Component_description_model::Device&& device)
{
    if (!device.grabbername().empty())
        copy.set_displayname(device.grabbername());
    copy.clear_supportedproperties();
    // Leaves the device's definitions moved from, so the caller must not use them afterwards.
    for (auto& definition : *device.mutable_propertydefinitions())
        if (definition.id() != "instance_id")
            *copy.add_supportedproperties() = std::move(definition);
}

} // namespace

Component_description_model::Component_description_model(QObject* parent)
    : QAbstractTableModel(parent), image_provider_(std::make_shared<util::Svg_image_provider>())
{
    // beginResetModel sends this signal, so the lists are already empty when endResetModel lets
    // the views read again.
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this,
            &Component_description_model::resetInternalData);
    connect(image_provider_.get(), &util::Svg_image_provider::image_ready, this,
            [this](const QString& key)
            {
                // The key is the component's name. An image that arrives after its row has gone
                // finds nothing and is ignored.
                const auto found = by_name_.find(key.toStdString());
                const int row = found != by_name_.end() ? row_of(found->second) : -1;
                if (row >= 0)
                    emit dataChanged(index(row, 0), index(row, 0), {Qt::DecorationRole});
            });
}

Component_description_model::~Component_description_model() = default;

void Component_description_model::add_description(const Description& description)
{
    util::guarded("Component_description_model::add_description", [&] { add(description); });
}

void Component_description_model::add_descriptions(std::vector<Description> descriptions)
{
    util::guarded("Component_description_model::add_descriptions",
                  [&] { add_rows(std::move(descriptions)); });
}

void Component_description_model::add(const Description& description)
{
    add_rows({description});
}

void Component_description_model::add_rows(std::vector<Description> descriptions)
{
    if (descriptions.empty())
        return;
    bool appended = false;
    // Keywords are collected before the descriptions are moved into the entries below, and
    // keywordsChanged is sent at most once for the whole list. The discovery-only keyword stays
    // out of the list, as it is answered by a role of its own.
    for (const Description& description : descriptions)
        for (const auto& keyword : description.keywords())
        {
            const QString name = utf8(keyword.name());
            if (keyword.id() != discovery_only_id() && !keywords_.contains(name))
            {
                keywords_ << name;
                appended = true;
            }
        }
    if (appended)
        emit keywordsChanged();
    const int row = static_cast<int>(entries_.size());
    // The last row is inclusive: three descriptions added to ten rows announce rows 10 to 12. An
    // empty list would give a last row before the first, hence the early return.
    beginInsertRows(QModelIndex(), row, row + static_cast<int>(descriptions.size()) - 1);
    for (Description& description : descriptions)
    {
        // Copied before the description is moved from, since it is still needed as the key.
        std::string name = description.name();
        auto entry =
            std::make_shared<keldo::pb::Component_description_safe>(entry_of(std::move(description)));
        entries_.push_back(entry);
        // emplace keeps an entry already stored under the name; replacing one is the work of
        // update().
        by_name_.emplace(std::move(name), entry);
    }
    endInsertRows();
}

// Prepares a description for storing and registers its icon under its name. For a type, it also
// sets the base its devices start from, which is why a type has to pass here before its devices
// can be added.
std::shared_ptr<Component_description_model::Description>
Component_description_model::entry_of(Description description)
{
    const auto copy = std::make_shared<Description>(std::move(description));
    // A name found here belongs to a device: its icon is stored before its row is added or
    // updated.
    const auto device = device_icons_.find(copy->name());
    if (device != device_icons_.end())
    {
        // A device's row shows its type's icon, which its description does not copy.
        image_provider_->add_image(copy->name(), device->second);
        return copy;
    }
    // The type's description without its icon, which its devices' rows start from.
    Description base;
    // Takes the icon text out while the base is copied and puts it back afterwards, so the text
    // itself is never copied. mutable_image() leaves an empty image set in the base, which
    // clear_image() removes.
    if (copy->has_image())
    {
        std::string text;
        text.swap(*copy->mutable_image());
        base = *copy;
        copy->mutable_image()->swap(text);
        base.clear_image();
    }
    else
        base = *copy;
    // A device's row has the device's properties.
    base.clear_supportedproperties();
    // The entry's copy is never changed from here on: the provider shares its icon text.
    const std::shared_ptr<const std::string> icon(copy, &copy->image());
    // The pointer shares ownership of the whole description, so the icon text lives as long as the
    // provider or a device uses it, even after the row has been replaced.
    image_provider_->add_image(copy->name(), icon);
    // An update of the type replaces the base for devices added later; rows of known devices keep
    // the icon pointer they were given.
    device_bases_[copy->name()] = Device_base{std::move(base), icon};
    return copy;
}

// Compares pointers, not contents: an entry that update() has replaced is no longer found and
// gives -1.
int Component_description_model::row_of(const Entry& entry) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i] == entry)
            return static_cast<int>(i);
    return -1;
}

// The name must be in by_name_, as the iterator is used unchecked; both callers have looked it up
// before.
void Component_description_model::update(const Description& description)
{
    const auto known = by_name_.find(description.name());
    const int row = row_of(known->second);
    if (row < 0)
        return;
    auto entry = std::make_shared<keldo::pb::Component_description_safe>(entry_of(description));
    entries_[static_cast<std::size_t>(row)] = entry;
    known->second = entry;
    // An empty role list tells the views that all the roles may have changed.
    emit dataChanged(index(row, 0), index(row, column_count - 1), {});
}

void Component_description_model::add_or_update_description(const Description& description)
{
    util::guarded("Component_description_model::add_or_update_description",
                  [&]
                  {
                      if (by_name_.count(description.name()) != 0)
                      {
                          update(description);
                          return;
                      }
                      add(description);
                      // By now add() has stored the type's base, so the waiting devices can get
                      // their rows. They are copied out and erased first, so that no iterator into
                      // pending_devices_ is held while they are added.
                      const auto waiting = pending_devices_.equal_range(description.name());
                      std::vector<Device> devices;
                      for (auto d = waiting.first; d != waiting.second; ++d)
                          devices.push_back(d->second);
                      pending_devices_.erase(description.name());
                      for (const auto& device : devices)
                          add_discovered_device(device);
                  });
}

// Ends in one of three ways: the device waits for its type, updates the row with its key, or gets
// a new row.
void Component_description_model::add_discovered_device(const Device& device)
{
    util::guarded("Component_description_model::add_discovered_device",
                  [&]
                  {
                      const auto type = device_bases_.find(device.grabbertype());
                      if (type == device_bases_.end())
                      {
                          // Several devices may wait under the same type; they are added when
                          // add_or_update_description brings it.
                          pending_devices_.emplace(device.grabbertype(), device);
                          return;
                      }
                      const std::string key = device_key(device);
                      const auto known = by_name_.find(key);
                      if (known != by_name_.end())
                      {
                          // Starts from the row's present description rather than from the type's,
                          // so the display name stays if the device brings none. The read access
                          // ends with this statement, before update() replaces the entry.
                          Description copy = *known->second->read();
                          apply_device(copy, device);
                          if (device.has_displayinfo())
                              display_info_[key] = utf8(device.displayinfo());
                          else
                              copy.set_description(type->second.description.description());
                          // A new entry: holders of the old one keep a whole description.
                          update(copy);
                          return;
                      }
                      Description copy = type->second.description;
                      apply_device(copy, device);
                      copy.set_name(key);
                      // Stored before the row is added, so that a view reading the new row at once
                      // finds it.
                      if (device.has_displayinfo())
                          display_info_[key] = utf8(device.displayinfo());
                      // Has to come before add(): entry_of tells a device by this map, and without
                      // the entry it would store the device as a type of its own.
                      device_icons_[key] = type->second.icon;
                      add(copy);
                  });
}

void Component_description_model::add_discovered_devices(std::vector<Device> devices)
{
    for (auto& device : devices)
        queued_devices_.push_back(std::move(device));
    // The first portion goes in at once, before this call returns; the rest follows in later
    // turns.
    insert_queued_devices();
}

void Component_description_model::insert_queued_devices()
{
    // With portions of 100, for example, 250 queued devices go in as 100, 100 and 50, in the order
    // they were queued.
    const std::size_t count = std::min(queued_devices_.size(), device_rows_per_turn);
    std::vector<Device> devices;
    devices.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        devices.push_back(std::move(queued_devices_.front()));
        queued_devices_.pop_front();
    }
    insert_devices(std::move(devices));
    // One timer at a time: without the flag, each further call made while the queue is not empty
    // would start another chain of timers.
    if (queued_devices_.empty() || inserting_later_)
        return;
    inserting_later_ = true;
    // A timer of 0 ms fires once the event loop gets its turn, so the interface can react between
    // portions. If a reset has emptied the queue by then, the portion is empty and nothing is
    // inserted.
    QTimer::singleShot(0, this,
                       [this]
                       {
                           inserting_later_ = false;
                           insert_queued_devices();
                       });
}

void Component_description_model::insert_devices(std::vector<Device> devices)
{
    util::guarded("Component_description_model::add_discovered_devices",
                  [&]
                  {
                      std::vector<Description> rows;
                      std::set<std::string> keys;
                      // Adds the collected rows with a single row signal. The vector is cleared
                      // after the move because its state is unspecified then and it is filled
                      // again.
                      const auto insert_rows = [&]
                      {
                          add_rows(std::move(rows));
                          rows.clear();
                          keys.clear();
                      };
                      for (auto& device : devices)
                      {
                          const auto type = device_bases_.find(device.grabbertype());
                          const std::string key = device_key(device);
                          // keys covers the rows collected but not yet in by_name_. In a list A,
                          // B, A the second A is found there: A and B are inserted first, and then
                          // the second A updates the row of the first.
                          if (type == device_bases_.end() || by_name_.count(key) != 0 || keys.count(key) != 0)
                          {
                              // Known, waiting, or twice in the list: in order, after the rows before it.
                              insert_rows();
                              add_discovered_device(device);
                              continue;
                          }
                          if (device.has_displayinfo())
                              display_info_[key] = utf8(device.displayinfo());
                          Description copy = type->second.description;
                          // Picks the overload that takes the definitions out of the device; what
                          // else is needed from it has been read above.
                          apply_device(copy, std::move(device));
                          copy.set_name(key);
                          device_icons_[key] = type->second.icon;
                          keys.insert(key);
                          rows.push_back(std::move(copy));
                      }
                      insert_rows();
                  });
}

Component_description_model::Entry Component_description_model::find_description(const std::string& id) const
{
    // An unknown id gives an empty pointer, which callers have to test.
    const auto found = by_name_.find(id);
    return found != by_name_.end() ? found->second : Entry();
}

Component_description_model::Entry Component_description_model::description_at(const QModelIndex& index) const
{
    // An index of another model, such as a proxy on top of this one, has to be mapped to this
    // model first; its row could mean a different entry here.
    if (!index.isValid() || index.model() != this || index.row() >= rowCount())
        return Entry();
    return entries_[static_cast<std::size_t>(index.row())];
}

QImage Component_description_model::component_image(const std::string& name) const
{
    return component_image(name, 512, 512);
}

QImage Component_description_model::component_image(const std::string& name, int width, int height) const
{
    QSize size;
    // The provider is asked with a percent-encoded id: a component named "a b" becomes "a%20b".
    const QString id = QString::fromUtf8(QUrl::toPercentEncoding(utf8(name)));
    return image_provider_->requestImage(id, &size, QSize(width, height));
}

void Component_description_model::reset_model()
{
    // Clears nothing itself: the signal sent here runs resetInternalData, which the constructor
    // connected to it.
    beginResetModel();
    endResetModel();
}

// All the maps have to go together with the rows: a base left behind, for instance, would let a
// device get a row although its type is no longer listed.
void Component_description_model::resetInternalData()
{
    // The old list's descriptions and devices are freed on another thread:
    // with every extension's components and their devices, freeing them here
    // held the GUI thread 100-200 ms.
    util::destroy_elsewhere(std::make_tuple(
        std::exchange(entries_, {}), std::exchange(by_name_, {}), std::exchange(pending_devices_, {}),
        std::exchange(queued_devices_, {}), std::exchange(device_bases_, {}),
        std::exchange(device_icons_, {}), std::exchange(display_info_, {})));
    // The icons are cached by name, so a component that returns under its old name would otherwise
    // show its former icon.
    icon_cache_.clear();
    icon_by_picture_.clear();
    image_provider_->clear();
    keywords_.clear();
    emit keywordsChanged();
}

void Component_description_model::set_keywords(const QStringList& keywords)
{
    // Setting the same list again sends no signal, so bindings are not evaluated for nothing.
    if (keywords == keywords_)
        return;
    keywords_ = keywords;
    emit keywordsChanged();
}

QModelIndex Component_description_model::indexFromId(const QString& id) const
{
    const std::string name = id.toUtf8().toStdString();
    // Goes through the rows in order, since by_name_ knows entries but not their rows; an unknown
    // id gives an invalid index.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i]->read()->name() == name)
            return index(static_cast<int>(i), 0);
    return QModelIndex();
}

QVariantMap Component_description_model::getObject(const QModelIndex& index) const
{
    return util::guarded("Component_description_model::getObject", QVariantMap(),
                         [&]
                         {
                             QVariantMap object;
                             const auto names = roleNames();
                             // Reads each named role through data(), which for column 0 includes a
                             // new message wrapper on every call.
                             for (auto n = names.begin(); n != names.end(); ++n)
                                 object.insert(QString::fromUtf8(n.value()), data(index, n.key()));
                             return object;
                         });
}

int Component_description_model::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int Component_description_model::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : column_count;
}

QVariant Component_description_model::headerData(int section, Qt::Orientation orientation, int role) const
{
    return section_header(section, orientation, role);
}

Qt::ItemFlags Component_description_model::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    auto flags = QAbstractTableModel::flags(index);
    if (index.row() < rowCount())
        flags |= Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable;
    return flags;
}

QHash<int, QByteArray> Component_description_model::roleNames() const
{
    // Replaces the default names of the base class, so QML reaches the rows by these roles only.
    return {
        {r::id, "id"},
        {r::name, "name"},
        {r::description, "description"},
        {r::is_device, "isDevice"},
        {r::is_discovery_only, "isDiscoveryOnly"},
        {r::display_info, "displayInfo"},
        {r::keywords, "keywords"},
        {r::keyword_ids, "keywordIds"},
        {r::filter, "filter"},
        {r::message, "message"},
    };
}

QVariant Component_description_model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= column_count)
        return QVariant();
    return util::guarded(
        "Component_description_model::data", QVariant(),
        [&] { return read(entries_[static_cast<std::size_t>(index.row())], index.column(), role); });
}

QVariant Component_description_model::read(const Entry& entry, int column, int role) const
{
    // The wrapper takes the entry's read lock itself; no lock of ours may be held then.
    if (column == 0 && role == r::message)
    {
        auto* wrapper = new pb::Component_description_safe_wrapper(entry);
        // The wrapper has no parent; with this ownership the JavaScript engine deletes it once no
        // script refers to it.
        QQmlEngine::setObjectOwnership(wrapper, QQmlEngine::JavaScriptOwnership);
        return QVariant::fromValue(wrapper);
    }
    // Copied out because the icon lookup at the end needs the name after the read access has
    // ended.
    std::string name;
    {
        const auto d = entry->read();
        name = d->name();
        if (column > 0)
        {
            if (role != Qt::DisplayRole)
                return QVariant();
            switch (column)
            {
            case 1:
                return utf8(d->description());
            case 2:
                return pipe_type_ids(d->inputpipes());
            case 3:
                return pipe_type_ids(d->outputpipes());
            case 4:
                return pipe_ids(d->inputpipes());
            default:
                return pipe_ids(d->outputpipes());
            }
        }
        switch (role)
        {
        case Qt::DisplayRole:
        case r::name:
            return utf8(d->displayname());
        case Qt::ToolTipRole:
        case r::description:
            return utf8(d->description());
        case r::id:
            return utf8(name);
        case r::is_device:
            return is_device_name(name);
        case r::is_discovery_only:
        {
            // A device's row inherits its type's keywords, the discovery-only one included, so
            // devices have to be ruled out before the keywords are searched.
            if (is_device_name(name))
                return false;
            for (const auto& keyword : d->keywords())
                if (keyword.id() == discovery_only_id())
                    return true;
            return false;
        }
        case r::display_info:
        {
            // Kept beside the descriptions by name; a row whose device brought no display info
            // answers with an invalid QVariant.
            const auto found = display_info_.find(name);
            return found != display_info_.end() ? QVariant(found->second) : QVariant();
        }
        case r::keywords:
        case r::keyword_ids:
        {
            QStringList texts;
            for (const auto& keyword : d->keywords())
                texts << utf8(role == r::keywords ? keyword.name() : keyword.id());
            return texts;
        }
        case r::filter:
        {
            // One text to match by name or keyword: "Camera" with the keywords USB and Color gives
            // "Camera #USB #Color".
            QString filter = utf8(d->displayname());
            for (const auto& keyword : d->keywords())
                filter += QStringLiteral(" #") + utf8(keyword.name());
            return filter;
        }
        // The only role to go on past the block, which ends the read access before the image is
        // fetched and converted.
        case Qt::DecorationRole:
            break;
        default:
            return QVariant();
        }
    }
    const auto cached = icon_cache_.find(name);
    if (cached != icon_cache_.end())
        return cached->second;
    // No icon while it is drawn: the row changes when it is there.
    const QImage image = image_provider_->known_image(name, QSize(512, 512));
    // The missing image is not cached, so the next request, made after image_ready has changed the
    // row, asks the provider again.
    if (image.isNull())
        return QVariant();
    // Rows whose icons are one picture (the placeholder) share one icon.
    auto shared = icon_by_picture_.find(image.cacheKey());
    // Copies of a QImage that share their data have the same cacheKey, so the conversion to a
    // pixmap is done once per picture.
    if (shared == icon_by_picture_.end())
        shared = icon_by_picture_.emplace(image.cacheKey(), QIcon(QPixmap::fromImage(image))).first;
    // Later requests for this name return above without asking the provider.
    icon_cache_.emplace(name, shared->second);
    return shared->second;
}

} // namespace keldo::gui::mdl
