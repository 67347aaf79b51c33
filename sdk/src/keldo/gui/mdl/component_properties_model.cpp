/*
 * Shows a list of key and property pairs to Qt views and QML as a table of one column, one row per
 * pair, and carries edits back into the properties. Reads pass from data() to read(), which
 * answers by role. Edits pass from setData() to write(), which converts the value to the
 * property's own type; a refused edit leaves a message under the property's key and raises the
 * error signal. Sub-models for collections are built on first request and cached by row number, so
 * they have to go whenever the list is replaced. Callbacks that may run later hold a key and look
 * its row up again.
 */
#include "keldo/gui/mdl/component_properties_model.h"

#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_automatic.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"
#include "keldo/gui/cmp/property_value_text.h"
#include "keldo/gui/mdl/collection_property_model.h"
#include "keldo/gui/mdl/section_header.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/log/log_stream.h"

#include <QQmlEngine>

#include <iostream>

namespace keldo::gui::mdl
{
namespace
{

namespace kc = keldo::cmp;
namespace t = kc::property_value_type;
namespace r = property_role;

QString utf8(const std::string& text)
{
    // The length is passed along, so a NUL inside the text does not cut it short.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string to_utf8(const QVariant& value)
{
    // A variant with no text form gives an empty string here, not an error; refusing it is up to
    // the code that reads the text.
    return value.toString().toUtf8().toStdString();
}

QVariant optional_variant(const std::optional<kc::Property_value>& value)
{
    // An absent bound becomes an invalid variant, which QML sees as undefined, so it can be told
    // apart from a bound of 0.
    return value ? property_value_to_variant(*value) : QVariant();
}

// The summary of a collection: the first three texts and "(+n)" for the rest.
QVariantList collection_summary(const kc::Property& property)
{
    const auto values = property.get_values();
    QVariantList summary;
    // Five values give three texts and "(+2)"; exactly three give the texts alone. For a secret
    // property each shown element is the placeholder, while the count of the rest stays real.
    for (std::size_t i = 0; i < values.size() && i < 3; ++i)
        summary << (cmp::is_secret_property(property) ? hidden_text() : cmp::value_to_text(values[i]));
    if (values.size() > 3)
        summary << QStringLiteral("(+%1)").arg(values.size() - 3);
    return summary;
}

QVariant default_of(const kc::Property_value& value)
{
    // Only the type of the value counts, not its content: an integer property that holds 7 gives
    // 0. Types without a case, such as a file size, give an invalid variant.
    switch (value.index())
    {
    case t::Bool:
        return false;
    case t::Int:
    case t::Unsigned_int:
    case t::Double:
        return 0;
    case t::String:
    case t::File_path:
    case t::Directory_path:
    case t::Secret:
        return QString();
    case t::Sensor_configuration:
        return QStringLiteral("0,0,New Sensor,0");
    default:
        return QVariant();
    }
}

} // namespace

QString hidden_text()
{
    // The one placeholder for secrets, shared by the collection summary, the decoration role and
    // the error signal.
    return QStringLiteral("<hidden>");
}

QString entry_key(const Property_entry& entry)
{
    return utf8(entry.first);
}

QString entry_display_name(const Property_entry& entry)
{
    return entry.second ? utf8(entry.second->display_name().str()) : QString();
}

QVariant property_value_to_variant(const kc::Property_value& value)
{
    // The case constants have to equal the positions of the alternatives in the variant: on a
    // mismatch std::get throws std::bad_variant_access. Numbers and booleans keep their type for
    // QML, the other listed types go out as text.
    switch (value.index())
    {
    case t::Bool:
        return std::get<bool>(value);
    case t::Int:
        return std::get<std::int32_t>(value);
    case t::Unsigned_int:
        return std::get<std::uint32_t>(value);
    case t::Double:
        return std::get<double>(value);
    case t::String:
    case t::Secret:
    case t::File_path:
    case t::Directory_path:
    case t::Sensor_configuration:
    case t::Key_value:
    case t::File_size:
        return cmp::value_to_text(value);
    default:
        return QVariant();
    }
}

// Converts the value to the property's type and stores it as the element at that zero-based index.
// Problems are reported by exceptions, and the conversion is complete before the property is
// touched, so a value that does not convert leaves the old one in place.
void write_property_value(const Property_entry& entry, const QVariant& value, int element_index)
{
    // Has to come before the cast to std::size_t below, which would turn -1 into a huge index.
    if (element_index < 0)
        throw Bad_cast_to();
    if (!entry.second)
        throw Invalid_pointer();
    kc::Property& property = *entry.second;
    bool ok = true;
    kc::Property_value converted;
    switch (property.value_type())
    {
    case t::Bool:
        // There is no failure case for booleans: QVariant reads the texts "false", "0" and the
        // empty one as false and any other text as true.
        converted = value.toBool();
        break;
    case t::Int:
        // For a text such as "abc" toInt yields 0 and clears ok. Without the check that 0 would be
        // stored as if it had been entered.
        converted = std::int32_t{value.toInt(&ok)};
        if (!ok)
            throw CannotConvertException("Not an integer.");
        break;
    case t::Unsigned_int:
        converted = std::uint32_t{value.toUInt(&ok)};
        if (!ok)
            throw CannotConvertException("Not an unsigned integer.");
        break;
    case t::Double:
        converted = value.toDouble(&ok);
        if (!ok)
            throw CannotConvertException("Not a double.");
        break;
    case t::File_size:
    {
        // A text that is no size is refused like any other text that does not
        // read as its type, instead of being stored as 0 bytes.
        const auto text = to_utf8(value);
        const auto bytes = kc::read_file_size_text(text);
        if (!bytes)
            throw kc::Bad_property_value_storage_string(text,
                                                        kc::property_value_type_display_text(t::File_size));
        converted = kc::File_size{*bytes};
        break;
    }
    case t::File_path:
        // u8path reads the bytes as UTF-8 on every platform; a path made from the plain string
        // would take them in the native narrow encoding, which on Windows garbles names outside
        // it.
        converted = kc::File_path{std::filesystem::u8path(to_utf8(value))};
        break;
    case t::Directory_path:
        converted = kc::Directory_path{std::filesystem::u8path(to_utf8(value))};
        break;
    case t::Secret:
        converted = keldo::auth::Secret(to_utf8(value));
        break;
    default:
        // Strings, sensor configurations and key-values read their storage text.
        converted = kc::property_value_from_string(to_utf8(value), property.value_type());
        break;
    }
    property.set_value(std::move(converted), static_cast<std::size_t>(element_index));
}

// Keeps its own copy of the pair, so it does not depend on the model's list, which may be replaced
// while QML still holds this object.
Component_property::Component_property(Property_entry entry, QObject* parent)
    : QObject(parent), entry_(std::move(entry))
{
}

QString Component_property::id() const
{
    return entry_key(entry_);
}

QString Component_property::name() const
{
    return entry_display_name(entry_);
}

QVariant Component_property::value() const
{
    return util::guarded("Component_property::value", QVariant(),
                         [&] { return property_value_to_variant(entry_.second->get_value()); });
}

QString Component_property::description() const
{
    return entry_.second ? utf8(entry_.second->description().str()) : QString();
}

QVariant Component_property::value_list() const
{
    return util::guarded("Component_property::valueList", QVariant(),
                         [&]() -> QVariant
                         {
                             const auto* list = entry_.second->valid_values();
                             // No list at all gives an invalid variant, whereas a list without
                             // entries gives an empty QVariantList.
                             if (list == nullptr)
                                 return QVariant();
                             QVariantList values;
                             for (const auto& e : list->entries())
                                 values << property_value_to_variant(e.value);
                             return values;
                         });
}

Component_properties_model::Component_properties_model(std::shared_ptr<Property_entries> entries,
                                                       QObject* parent)
    : QAbstractTableModel(parent), entries_(std::move(entries))
{
}

Component_properties_model::~Component_properties_model() = default;

void Component_properties_model::set_properties(const Property_entries& entries)
{
    beginResetModel();
    // The sub-models are cached by row number. If they stayed, row 2 of the new list would be
    // served the sub-model built for the old row 2.
    drop_collection_models();
    // A new list is made instead of changing the present one, which was handed to the constructor
    // as a shared pointer and may have other holders.
    entries_ = std::make_shared<Property_entries>(entries);
    endResetModel();
}

bool Component_properties_model::update_property(const keldo::pb::controlmessages::v1::Property& message)
{
    // An unknown key and an entry without a property both give false, and nothing is announced.
    const int row = row_of(message.key());
    if (row < 0 || !(*entries_)[static_cast<std::size_t>(row)].second)
        return false;
    kc::pb::apply_protobuf_property(message, *(*entries_)[static_cast<std::size_t>(row)].second);
    const QModelIndex i = index(row, 0);
    // An empty role list tells views that every role may have changed, which fits a message that
    // can alter more than the value.
    emit dataChanged(i, i, {});
    return true;
}

// Searches from the front, so the first of two equal keys wins. Gives -1 for an unknown key and
// when there is no list; callers have to test for it before they index the entries.
int Component_properties_model::row_of(const std::string& key) const
{
    if (!entries_)
        return -1;
    for (std::size_t i = 0; i < entries_->size(); ++i)
        if ((*entries_)[i].first == key)
            return static_cast<int>(i);
    return -1;
}

int Component_properties_model::rowCount(const QModelIndex& parent) const
{
    // A table: the rows have no children.
    if (parent.isValid())
        return 0;
    // A missing list counts as zero rows. The range checks in data(), write() and get() rely on
    // this: no row passes them, so they never dereference an empty entries_.
    return entries_ ? static_cast<int>(entries_->size()) : 0;
}

int Component_properties_model::columnCount(const QModelIndex& parent) const
{
    // A table: the rows have no children.
    return parent.isValid() ? 0 : 1;
}

QVariant Component_properties_model::headerData(int section, Qt::Orientation orientation, int role) const
{
    return section_header(section, orientation, role);
}

QHash<int, QByteArray> Component_properties_model::roleNames() const
{
    // QML delegates bind to these strings, so renaming one breaks them without a compile error.
    // The map replaces Qt's default names, so "display" and "edit" are not available to delegates.
    return {
        {Qt::DecorationRole, "decorationValue"},
        {r::id, "id"},
        {r::name, "name"},
        {r::description, "description"},
        {r::value, "value"},
        {r::property_value_type, "propertyValueType"},
        {r::property_value_list, "propertyValueList"},
        {r::property_type, "propertyType"},
        {r::has_property_value_list, "hasPropertyValueList"},
        {r::has_property_value_range, "hasPropertyValueRange"},
        {r::max, "max"},
        {r::min, "min"},
        {r::step, "step"},
        {r::has_min, "hasMin"},
        {r::has_max, "hasMax"},
        {r::has_step, "hasStep"},
        {r::display_strings, "displayStrings"},
        {r::error_message, "errorMessage"},
        {r::default_value, "default"},
        {r::display_strings_descriptions, "displayStringsDescriptions"},
        {r::collection_property_model, "collectionPropertyModel"},
        {r::has_automatic, "hasAutomatic"},
        {r::automatic, "automatic"},
        {r::secret, "isSecret"},
    };
}

QVariant Component_properties_model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() >= rowCount())
        return QVariant();
    const auto& entry = (*entries_)[static_cast<std::size_t>(index.row())];
    if (!entry.second)
        return QVariant();
    try
    {
        // Reading a property may throw, and Qt does not support exceptions passing through its own
        // code that calls data(). A failed read is logged and shows as an empty cell.
        return read(entry, index.row(), role);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
        util::log_caught_exception("Component_properties_model::data", &e);
    }
    return QVariant();
}

// Needs an entry whose property is set, which data() has checked. The row serves only to find the
// collection's sub-model.
QVariant Component_properties_model::read(const Property_entry& entry, int row, int role) const
{
    const kc::Property& p = *entry.second;
    const auto* list = p.valid_values();
    const auto& range = p.range();
    switch (role)
    {
    case Qt::DisplayRole:
    case r::name:
        return entry_display_name(entry);
    case Qt::DecorationRole:
        // Collections are handled before the test for secrets because collection_summary hides the
        // elements itself and keeps their count.
        if (p.is_collection())
            return collection_summary(p);
        return cmp::is_secret_property(p) ? QVariant(hidden_text())
                                          : property_value_to_variant(p.get_value());
    case Qt::ToolTipRole:
    case r::description:
        return utf8(p.description().str());
    case r::id:
        return entry_key(entry);
    case r::value:
        return property_value_to_variant(p.get_value());
    case r::property_value_type:
        return p.value_type();
    case r::property_value_list:
    case r::display_strings:
    case r::display_strings_descriptions:
    {
        if (list == nullptr)
            return QVariant();
        QVariantList texts;
        // One loop serves three roles, so the three lists run parallel: position 1 in each belongs
        // to the same valid value. The values are texts here, while
        // Component_property::value_list() gives them typed.
        for (const auto& e : list->entries())
            texts << (role == r::property_value_list ? cmp::value_to_text(e.value)
                      : role == r::display_strings   ? utf8(e.name.str())
                                                     : utf8(e.description.str()));
        return texts;
    }
    case r::property_type:
        return p.collection_flag();
    case r::has_property_value_list:
        // An empty list counts as none, although property_value_list still returns an empty list
        // for it.
        return list != nullptr && !list->empty();
    case r::has_property_value_range:
    case r::has_step:
        // A range is reported only when it has a step: with a minimum of 0, a maximum of 10 and no
        // step this is false, while has_min and has_max are true.
        return range.step().has_value();
    case r::max:
        return optional_variant(range.maximum());
    case r::min:
        return optional_variant(range.minimum());
    case r::step:
        return optional_variant(range.step());
    case r::has_min:
        return range.minimum().has_value();
    case r::has_max:
        return range.maximum().has_value();
    case r::error_message:
    {
        // Uses find because operator[] would add an empty message for each property that is merely
        // read. No message reads as an empty string, not as an invalid variant.
        const auto found = error_messages_.find(entry.first);
        return found == error_messages_.end() ? QString() : utf8(found->second);
    }
    case r::default_value:
        return default_of(p.get_value());
    case r::collection_property_model:
        // The variant carries the base class pointer, so whoever unpacks it has to ask for
        // QAbstractTableModel*.
        return QVariant::fromValue<QAbstractTableModel*>(collection_model(row));
    case r::has_automatic:
        return kc::property_has_automatic_support(p);
    case r::automatic:
        // The support test comes first, so property_is_automatic is asked only of properties that
        // have the feature.
        return kc::property_has_automatic_support(p) && kc::property_is_automatic(p);
    case r::secret:
        return cmp::is_secret_property(p);
    default:
        return QVariant();
    }
}

Collection_property_model* Component_properties_model::collection_model(int row) const
{
    // operator[] adds an empty slot on the first request, which the code below fills; later
    // requests for the row return the same sub-model, so views keep a stable pointer.
    auto& model = collection_models_[row];
    if (model)
        return model;
    // data() is const, yet the sub-model needs a non-const parent and its signal has to make this
    // model emit dataChanged.
    auto* self = const_cast<Component_properties_model*>(this);
    model = new Collection_property_model(self, (*entries_)[static_cast<std::size_t>(row)]);
    // The key is captured, not the row. A sub-model awaiting deletion can still emit after the
    // list was replaced; its key may then be at another row, or gone, in which case nothing is
    // announced.
    connect(model, &Collection_property_model::changed, self,
            [self, key = (*entries_)[static_cast<std::size_t>(row)].first]
            {
                const int at = self->row_of(key);
                if (at < 0)
                    return;
                const QModelIndex i = self->index(at, 0);
                emit self->dataChanged(i, i, {Qt::EditRole, Qt::DecorationRole});
            });
    return model;
}

// Deletion waits for the event loop, since a view may still be using a sub-model or the call may
// stem from one of its signals. The cache is emptied at once, so the next request builds a
// sub-model for the current entry.
void Component_properties_model::drop_collection_models()
{
    for (auto& [row, model] : collection_models_)
        if (model)
            model->deleteLater();
    collection_models_.clear();
}

bool Component_properties_model::setData(const QModelIndex& index, const QVariant& value, int role)
{
    return util::guarded("Component_properties_model::setData", false,
                         [&] { return write(index, value, role); });
}

bool Component_properties_model::write(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || index.row() >= rowCount())
        return false;
    const auto& entry = (*entries_)[static_cast<std::size_t>(index.row())];
    if (!entry.second)
        return false;
    switch (role)
    {
    case Qt::EditRole:
    case r::value:
        try
        {
            // The table edits element 0; the other elements of a collection are not reachable
            // through this role.
            write_property_value(entry, value, 0);
        }
        catch (const std::exception& e)
        {
            // Stored by key, so the message does not depend on row numbers. It stays until another
            // failure replaces it or the error_message role is written.
            error_messages_[entry.first] = e.what();
            // Receivers of the signal may display the attempted value, so for a secret the
            // placeholder goes out instead.
            const QString attempted =
                cmp::is_secret_property(*entry.second) ? hidden_text() : value.toString();
            emit error(entry_key(entry), 0, QString::fromUtf8(e.what()), attempted,
                       entry_display_name(entry));
            emit dataChanged(index, index, {r::error_message});
            return false;
        }
        emit dataChanged(index, index, {role});
        return true;
    case r::error_message:
    {
        // Only an existing message can be overwritten, typically with an empty text to clear it.
        // Without one the call changes nothing and still returns true.
        const auto found = error_messages_.find(entry.first);
        if (found != error_messages_.end())
            found->second = to_utf8(value);
        return true;
    }
    case r::automatic:
        if (!kc::property_has_automatic_support(*entry.second))
            return false;
        kc::set_property_automatic(*entry.second, value.toBool());
        // The decoration role is announced along with the flag so that views read the displayed
        // value again.
        emit dataChanged(index, index, {r::automatic, Qt::DecorationRole});
        return true;
    default:
        return false;
    }
}

QVariant Component_properties_model::at(const QString& id) const
{
    return util::guarded("Component_properties_model::at", QVariant(),
                         [&]() -> QVariant
                         {
                             const int row = row_of(id.toUtf8().toStdString());
                             if (row < 0)
                                 return QVariant();
                             const auto& property = (*entries_)[static_cast<std::size_t>(row)].second;
                             if (!property)
                                 return QVariant();
                             // A collection comes back as the texts of all its values, not
                             // shortened to three as in the summary; a single value keeps its
                             // type.
                             if (property->is_collection())
                             {
                                 QVariantList texts;
                                 for (const auto& v : property->get_values())
                                     texts << cmp::value_to_text(v);
                                 return texts;
                             }
                             return property_value_to_variant(property->get_value());
                         });
}

QVariant Component_properties_model::indexOf(const QString& id) const
{
    const int row = row_of(id.toUtf8().toStdString());
    // An unknown id gives -1, so the variant always holds a number.
    return row < 0 ? QVariant(-1) : QVariant(qlonglong{row});
}

QVariant Component_properties_model::get(int row)
{
    return util::guarded(
        "Component_properties_model::get", QVariant(),
        [&]() -> QVariant
        {
            if (row < 0 || row >= rowCount())
                return QVariant();
            auto* property = new Component_property((*entries_)[static_cast<std::size_t>(row)], nullptr);
            // The object is QML's: the engine frees it.
            QQmlEngine::setObjectOwnership(property, QQmlEngine::JavaScriptOwnership);
            // With this model as the context, the connection ends when the model is destroyed,
            // even if QML keeps the object longer. The key is looked up on each write, so a write
            // to a property that has left the list is dropped; a refused one is reported by the
            // error signal.
            connect(property, &Component_property::setValue, this,
                    [this, key = (*entries_)[static_cast<std::size_t>(row)].first](const QVariant& value)
                    {
                        const int at = row_of(key);
                        if (at >= 0)
                            setData(index(at, 0), value, Qt::EditRole);
                    });
            return QVariant::fromValue(property);
        });
}

QVariant Component_properties_model::getProperty(const QString& id)
{
    const int row = row_of(id.toUtf8().toStdString());
    // Each call that finds the id makes a new object through get(), so two calls with one id give
    // two objects for the same property.
    return row < 0 ? QVariant() : get(row);
}

} // namespace keldo::gui::mdl
