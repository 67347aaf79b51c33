/*
 * Shows the values of one property as a table with one column, the row being the index of the
 * value. The model keeps no values of its own: it reads and writes the property its entry points
 * to, and passes roles that concern the whole property on to the parent model. Insertion and
 * removal change a copy of the value list and store it whole between the begin and end calls. A
 * stored element, an insertion and a removal emit changed(), while a refused element emits
 * error().
 */
#include "keldo/gui/mdl/collection_property_model.h"

#include "keldo/cmp/pb/property_definition.h"
#include "keldo/gui/cmp/property_value_text.h"
#include "keldo/gui/mdl/section_header.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/log/log_stream.h"

#include <iostream>

namespace keldo::gui::mdl
{
namespace
{

namespace r = property_role;

// Prefers the parent's entry with the same key over the one passed in, so that both models work on
// the same property; the passed entry serves only if the parent does not know the key. The result
// is a copy of the entry, which stays valid when the parent's list changes.
std::shared_ptr<Property_entry> find_entry(const Component_properties_model& parent,
                                           const Property_entry& entry)
{
    const int row = parent.row_of(entry.first);
    if (row >= 0)
        return std::make_shared<Property_entry>((*parent.entries())[static_cast<std::size_t>(row)]);
    return std::make_shared<Property_entry>(entry);
}

} // namespace

Collection_property_model::Collection_property_model(Component_properties_model* parent,
                                                     const Property_entry& entry)
    : QAbstractTableModel(parent), parent_model_(parent), entry_(find_entry(*parent, entry))
{
}

QModelIndex Collection_property_model::parent_index() const
{
    // Looked up by key on each call, since the property's row in the parent may change. If the key
    // is gone, the index is invalid and the inherited roles answer nothing.
    const int row = parent_model_->row_of(entry_->first);
    return row < 0 ? QModelIndex() : parent_model_->index(row, 0);
}

int Collection_property_model::rowCount(const QModelIndex& parent) const
{
    // A valid parent would ask for children of a value, which a table does not have.
    if (parent.isValid() || !entry_->second)
        return 0;
    return static_cast<int>(entry_->second->value_count());
}

int Collection_property_model::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant Collection_property_model::headerData(int section, Qt::Orientation orientation, int role) const
{
    return section_header(section, orientation, role);
}

QHash<int, QByteArray> Collection_property_model::roleNames() const
{
    // Starting from the parent's names lets a delegate use the same role names for a value as for
    // a property, apart from the four removed here.
    auto names = parent_model_->roleNames();
    for (const int role : {int(Qt::DecorationRole), int(r::collection_property_model), int(r::has_automatic),
                           int(r::automatic)})
        names.remove(role);
    return names;
}

QVariant Collection_property_model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0 || !entry_->second)
        return QVariant();
    try
    {
        // at() throws for a row beyond the current values; the catch below turns that into an
        // empty QVariant.
        if (role == r::value)
            return property_value_to_variant(
                entry_->second->get_values().at(static_cast<std::size_t>(index.row())));
        if (role == r::property_type)
            return 0;
        // Any other role describes the property as a whole, so every row gives the same answer,
        // taken from the property's row in the parent.
        const QModelIndex parent = parent_index();
        return parent.isValid() ? parent_model_->data(parent, role) : QVariant();
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
        util::log_caught_exception("Collection_property_model::data", &e);
    }
    return QVariant();
}

bool Collection_property_model::setData(const QModelIndex& index, const QVariant& value, int role)
{
    return util::guarded("Collection_property_model::setData", false,
                         [&]
                         {
                             if (!index.isValid() || index.column() != 0 || !entry_->second)
                                 return false;
                             // Writing another role changes the property as a whole through the
                             // parent; the row plays no part in it.
                             if (role != r::value)
                             {
                                 const QModelIndex parent = parent_index();
                                 return parent.isValid() && parent_model_->setData(parent, value, role);
                             }
                             // Only the rows the view shows: a write past them would grow the
                             // values with entries of no meaning.
                             if (index.row() >= rowCount())
                                 return false;
                             try
                             {
                                 // Throws when the value is refused. The exception is caught right
                                 // here because the error signal needs its message together with
                                 // the attempted value.
                                 write_property_value(*entry_, value, index.row());
                             }
                             catch (const std::exception& e)
                             {
                                 // A refused secret must not leave through the error signal, so a
                                 // placeholder text takes its place.
                                 const QString attempted =
                                     keldo::gui::cmp::is_secret_property(*entry_->second) ? hidden_text()
                                                                                          : value.toString();
                                 emit error(entry_key(*entry_), 0, QString::fromUtf8(e.what()), attempted,
                                            entry_display_name(*entry_));
                                 // The value is unchanged; only the error message role has to be
                                 // read again by the views.
                                 emit dataChanged(index, index, {r::error_message});
                                 return false;
                             }
                             emit changed();
                             return true;
                         });
}

bool Collection_property_model::insertRows(int row, int count, const QModelIndex& parent)
{
    return util::guarded("Collection_property_model::insertRows", false,
                         [&]
                         {
                             // row may equal rowCount(), which appends; anything beyond would
                             // leave a gap.
                             if (parent.isValid() || !entry_->second || count < 1 || row < 0 ||
                                 row > rowCount())
                                 return false;
                             const auto type = entry_->second->value_type();
                             // All new rows get this same value, so a single check against the
                             // validators decides for the whole insertion, before any view hears
                             // of it.
                             const auto fresh = keldo::cmp::pb::default_property_value(type);
                             // A property whose valid values lack the empty value takes no new row.
                             for (const auto& valid : entry_->second->validators())
                                 if (!valid(fresh))
                                     return false;
                             // Works on a copy: with values a, b, c, row 1 and count 2 the list
                             // becomes a, new, new, b, c, announced as rows 1 to 2.
                             auto values = entry_->second->get_values();
                             values.insert(values.begin() + row, static_cast<std::size_t>(count), fresh);
                             beginInsertRows(parent, row, row + count - 1);
                             // rowCount() reads the property directly, so the count changes with
                             // this call; it has to lie between beginInsertRows and endInsertRows
                             // for the views to stay in step.
                             entry_->second->set_values(std::move(values));
                             endInsertRows();
                             emit changed();
                             return true;
                         });
}

bool Collection_property_model::removeRows(int row, int count, const QModelIndex& parent)
{
    return util::guarded("Collection_property_model::removeRows", false,
                         [&]
                         {
                             if (parent.isValid() || !entry_->second || count < 1 || row < 0 ||
                                 row + count > rowCount())
                                 return false;
                             auto values = entry_->second->get_values();
                             // The end of the range is exclusive here but inclusive in
                             // beginRemoveRows: row 1 and count 2 erase the values 1 and 2 and
                             // announce rows 1 to 2.
                             values.erase(values.begin() + row, values.begin() + row + count);
                             beginRemoveRows(parent, row, row + count - 1);
                             entry_->second->set_values(std::move(values));
                             endRemoveRows();
                             emit changed();
                             return true;
                         });
}

void Collection_property_model::addEntry()
{
    // The result is dropped: if the default value is not valid for the property, the list simply
    // stays as it is.
    insertRows(rowCount(), 1, QModelIndex());
}

void Collection_property_model::removeEntry(int row)
{
    // A row out of range is turned down by removeRows.
    removeRows(row, 1, QModelIndex());
}

} // namespace keldo::gui::mdl
