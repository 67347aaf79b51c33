/*
 * Keeps text documents as table rows, each with its current text and, where it may be edited, the
 * text it was last given, so that edits can be detected and undone. Stored items, catalogs turned
 * into JSON and a settings tree arrive through separate methods, which look up their row by Id and
 * refresh it, or append a new one. Edits from a view pass through setData to set_text, which
 * decides the edited flag. Emitting persist() turns loading on, and refreshing an existing row
 * turns it off. A reset empties the list through a slot connected in the constructor.
 */
#include "keldo/gui/mdl/data_content_model.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/gui/mdl/section_header.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/gui/util/svg_render.h"
#include "keldo/log/log_stream.h"
#include "keldo/util/json_tree.h"

#include <boost/property_tree/json_parser.hpp>

#include <QJsonDocument>

#include <filesystem>
#include <iostream>
#include <sstream>

namespace keldo::gui::mdl
{
namespace
{

namespace r = data_content_role;
namespace v1 = keldo::pb::controlmessages::v1;
// Column 0 carries the name, the icon and the custom roles, column 1 the text and column 2 the
// content type. index() and read() rely on this layout, and the dataChanged signals name column 1.
constexpr int column_count = 3;

const QString& text_plain()
{
    static const QString text = QStringLiteral("text/plain");
    return text;
}

const QString& application_json()
{
    static const QString text = QStringLiteral("application/json");
    return text;
}

// The last component of the Id taken as a path: "a/b/setup.txt" gives "setup.txt", and an Id
// ending in a slash gives an empty name. u8path and u8string keep the text in UTF-8, which
// fromStdString expects, whatever the platform's own narrow encoding is.
QString file_name_part(const std::string& id)
{
    return QString::fromStdString(std::filesystem::u8path(id).filename().u8string());
}

QString data_text(const v1::DataContent& content)
{
    return QString::fromStdString(content.data());
}

QString content_type_name(const Data_content_entry& entry)
{
    // Catalog and settings rows hold no stored content, so they must leave here before the
    // optional is dereferenced.
    if (!entry.content)
        return QStringLiteral("other");
    switch (entry.content->type())
    {
    case v1::CONFIGURATION:
        return QStringLiteral("configuration");
    case v1::PROJECTION_SETUP:
        return QStringLiteral("projection_setup");
    case v1::PGR_CONFIG:
        return QStringLiteral("pgr_config");
    case v1::USER_DATA:
        return QStringLiteral("user_data");
    }
    // Reached by a type without a case above, so a value added to the enum reads as "other" until
    // it gets its own case.
    return QStringLiteral("other");
}

QIcon icon_from_svg(const std::string& svg)
{
    QIcon icon;
    icon.addPixmap(util::render_svg_text(svg, 40, 40), QIcon::Normal, QIcon::Off);
    return icon;
}

// The catalog as indented JSON; empty when it does not convert.
QString indented_json(const google::protobuf::Message& message)
{
    const std::string json = ext::jsn::message_to_json_or_empty(message);
    if (json.empty())
        return QString();
    // The detour through QJsonDocument is what adds the indentation. It also sorts the keys of
    // each object, so the text does not follow the order of the message's fields.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    if (document.isNull())
        return QString();
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

} // namespace

// The one key of the settings row: it is stored as the entry's id, and row_of and
// is_presentation_settings compare against it. Being a function-local static, it is built on first
// use and can be called from other static initialisers.
const std::string& Data_content_model::presentation_settings_id()
{
    static const std::string id = "presentation_settings.json";
    return id;
}

// Both icons are rendered once here and then shared by the rows. They are made from pixmaps, so a
// QGuiApplication must exist before the model is constructed. The plain icon is an empty drawing,
// not a null icon, so a row has a decoration whether or not it is edited.
Data_content_model::Data_content_model(QObject* parent)
    : QAbstractTableModel(parent),
      edited_icon_(icon_from_svg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512">)"
                                 R"(<circle cx="256" cy="256" r="100" fill="#1cb8e8"/></svg>)")),
      plain_icon_(icon_from_svg(R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512"/>)"))
{
    // Being connected first, this slot empties the list before any later handler of the same
    // signal runs; such a handler already sees zero rows.
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, &Data_content_model::resetInternalData);
    // Runs before any handler connected later: the save is under way.
    connect(this, &Data_content_model::persist, this, [this] { set_loading(true); });
}

Data_content_model::~Data_content_model() = default;

int Data_content_model::row_of(const std::string& id) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// Looks only at rows with stored content. An item from the service therefore cannot land in a
// catalog or settings row that happens to have the same Id, which row_of would return.
int Data_content_model::content_row_of(const std::string& id) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].content && entries_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void Data_content_model::set_loading(bool loading)
{
    // The signal is sent only on a real change, so repeated calls, such as several refreshes in a
    // row, notify QML once.
    if (loading_ == loading)
        return;
    loading_ = loading;
    emit loadingChanged();
}

void Data_content_model::clear_loading()
{
    set_loading(false);
}

void Data_content_model::add_or_update_content(const Data_content& content)
{
    util::guarded("Data_content_model::add_or_update_content",
                  [&]
                  {
                      // Matched by Id: a second item of a type already listed is its own row,
                      // and saving sends every row under its own Id.
                      const int row = content_row_of(content.id());
                      if (row >= 0)
                      {
                          auto& entry = entries_[static_cast<std::size_t>(row)];
                          entry.content = content;
                          entry.received_value = data_text(content);
                          entry.edited = entry.received_value != entry.value;
                          emit dataChanged(index(row, 1), index(row, 1), {});
                          // Only the refresh of a known row ends the loading state that persist()
                          // began; the path below, which adds a row, leaves the flag as it is.
                          clear_loading();
                          return;
                      }
                      Data_content_entry entry;
                      entry.id = content.id();
                      entry.name = file_name_part(content.id());
                      entry.content = content;
                      // Both texts start out equal, so the new row counts as unedited and
                      // discard_changes has a text to return to.
                      entry.received_value = entry.value = data_text(content);
                      entry.editable = true;
                      entry.content_type = text_plain();
                      const int end = static_cast<int>(entries_.size());
                      // First and last are the same because one row is added: with three rows
                      // present, the new one is row 3. Qt requires this announcement before the
                      // vector grows and endInsertRows after it; otherwise views and persistent
                      // indexes disagree with the list.
                      beginInsertRows(QModelIndex(), end, end);
                      entries_.push_back(std::move(entry));
                      endInsertRows();
                  });
}

// Shared by both catalogs, with the message type name as the key, so each catalog has one row
// however often it arrives. A catalog that does not convert still gets or keeps its row, with an
// empty text.
void Data_content_model::set_catalog(const google::protobuf::Message& catalog, const std::string& id,
                                     const QString& name)
{
    const QString json = indented_json(catalog);
    const int row = row_of(id);
    if (row >= 0)
    {
        entries_[static_cast<std::size_t>(row)].value = json;
        emit dataChanged(index(row, 1), index(row, 1), {});
        clear_loading();
        return;
    }
    // The entry keeps editable at its default of false, so set_text refuses changes and the row
    // never becomes edited. That is why received_value can stay empty here.
    Data_content_entry entry;
    entry.id = id;
    entry.name = name;
    entry.value = json;
    entry.content_type = application_json();
    const int end = static_cast<int>(entries_.size());
    beginInsertRows(QModelIndex(), end, end);
    entries_.push_back(std::move(entry));
    endInsertRows();
}

void Data_content_model::set_output_catalog(const Output_catalog& catalog)
{
    util::guarded("Data_content_model::set_output_catalog",
                  [&] {
                      set_catalog(catalog, "keldo::pb::controlmessages::v1::OutputCatalog",
                                  QStringLiteral("Output catalog"));
                  });
}

void Data_content_model::set_system_catalog(const System_catalog& catalog)
{
    util::guarded("Data_content_model::set_system_catalog",
                  [&]
                  {
                      set_catalog(catalog, "keldo::pb::controlmessages::v1::SystemCatalog",
                                  QStringLiteral("System catalog"));
                      // The wrapper gets its own copy, so it does not depend on the caller's
                      // message staying alive. It is replaced before the signal, so a listener
                      // that reads system_catalog() finds the new catalog.
                      system_catalog_.set_owned(std::make_shared<System_catalog>(catalog));
                      emit systemCatalogChanged();
                  });
}

void Data_content_model::add_presentation_settings(const Settings& settings)
{
    try
    {
        update_presentation_settings(settings);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << "Data_content_model::add_presentation_settings: " << e.what() << std::endl;
    }
}

void Data_content_model::update_presentation_settings(const Settings& settings)
{
    std::ostringstream out;
    // Writing comes before any row is touched: write_json throws for a tree that JSON cannot
    // express, such as a node with both a value and named children, and the model is then
    // unchanged. The writer puts values in quotes, so a number 5 appears as "5".
    boost::property_tree::write_json(out, settings, true);
    QString text = QString::fromStdString(out.str());
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    const int row = row_of(presentation_settings_id());
    if (row >= 0)
    {
        auto& entry = entries_[static_cast<std::size_t>(row)];
        // The tree replaces both texts, so an unsaved edit of this row is dropped and the row
        // counts as unedited.
        entry.received_value = entry.value = text;
        entry.edited = false;
        emit dataChanged(index(row, 1), index(row, 1), {});
        clear_loading();
        return;
    }
    Data_content_entry entry;
    entry.id = presentation_settings_id();
    entry.name = QStringLiteral("Presentation settings");
    entry.received_value = entry.value = text;
    entry.editable = true;
    entry.content_type = application_json();
    const int end = static_cast<int>(entries_.size());
    beginInsertRows(QModelIndex(), end, end);
    entries_.push_back(std::move(entry));
    endInsertRows();
}

// Parses the text as it stands in the table, unsaved edits included. Only the range of the row is
// checked, not its kind; callers use is_presentation_settings for that. On success error is not
// written, so the return value is what tells the outcome.
bool Data_content_model::read_presentation_settings(int row, Settings& settings, std::string* error) const
{
    if (row < 0 || row >= static_cast<int>(entries_.size()))
    {
        if (error)
            *error = "No such row.";
        return false;
    }
    try
    {
        settings = keldo::util::read_json_tree(entries_[static_cast<std::size_t>(row)].value.toStdString(),
                                        "the presentation settings");
        return true;
    }
    catch (const std::exception& e)
    {
        if (error)
            *error = e.what();
        return false;
    }
}

bool Data_content_model::is_presentation_settings(int row) const
{
    return row >= 0 && row < static_cast<int>(entries_.size()) &&
           entries_[static_cast<std::size_t>(row)].id == presentation_settings_id();
}

// Nothing is cleared here directly: beginResetModel emits modelAboutToBeReset, and the slot
// connected in the constructor empties the list before endResetModel tells the views to read
// again. Calling resetInternalData alone would remove rows without any notice to them.
void Data_content_model::reset_model()
{
    beginResetModel();
    endResetModel();
}

void Data_content_model::resetInternalData()
{
    entries_.clear();
}

void Data_content_model::discard_changes()
{
    util::guarded("Data_content_model::discard_changes",
                  [&]
                  {
                      for (std::size_t i = 0; i < entries_.size(); ++i)
                      {
                          auto& entry = entries_[i];
                          // Unedited rows are skipped, which spares needless signals and also
                          // protects the catalog rows: their received_value is empty, so restoring
                          // it would wipe their text.
                          if (!entry.edited)
                              continue;
                          entry.value = entry.received_value;
                          entry.edited = false;
                          const int row = static_cast<int>(i);
                          emit dataChanged(index(row, 1), index(row, 1), {});
                      }
                  });
}

QModelIndex Data_content_model::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= column_count)
        return QModelIndex();
    return createIndex(row, column);
}

int Data_content_model::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int Data_content_model::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : column_count;
}

QVariant Data_content_model::data(const QModelIndex& index, int role) const
{
    return util::guarded("Data_content_model::data", QVariant(),
                         [&]
                         {
                             // An index kept from before a reset can still be valid in itself and
                             // yet point past the end, so the row is checked again before the
                             // vector is accessed. The column is left to read(), which returns an
                             // empty QVariant for an unknown one.
                             if (!index.isValid() || index.model() != this || index.row() >= rowCount())
                                 return QVariant();
                             return read(entries_[static_cast<std::size_t>(index.row())], index.column(),
                                         role);
                         });
}

QVariant Data_content_model::read(const Data_content_entry& entry, int column, int role) const
{
    if (column == 1)
        return role == Qt::DisplayRole ? QVariant(entry.value) : QVariant();
    if (column == 2)
        return role == Qt::DisplayRole ? QVariant(entry.content_type) : QVariant();
    if (column != 0)
        return QVariant();
    switch (role)
    {
    case Qt::DisplayRole:
    // The id role gives the display name, not the entry's id; the full Id comes from the path role
    // below.
    case r::id:
        return entry.name;
    case Qt::DecorationRole:
        return entry.edited ? edited_icon_ : plain_icon_;
    case Qt::ToolTipRole:
    case r::path:
        return QString::fromStdString(entry.id);
    case r::type:
        return entry.content_type;
    case r::value:
        return entry.value;
    case r::edited:
        return entry.edited;
    case r::read_only:
        return !entry.editable;
    case r::content_type:
        return content_type_name(entry);
    default:
        return QVariant();
    }
}

bool Data_content_model::setData(const QModelIndex& index, const QVariant& value, int role)
{
    return util::guarded("Data_content_model::setData", false,
                         [&]
                         {
                             // Column 1 is the only one that accepts text, and only under
                             // EditRole. An edit aimed at another column or role is refused
                             // without a signal.
                             if (!index.isValid() || index.model() != this || index.column() != 1 ||
                                 role != Qt::EditRole || index.row() >= rowCount())
                                 return false;
                             const bool changed = set_text(index, value.toString());
                             if (changed)
                                 emit dataChanged(index, index, {});
                             return changed;
                         });
}

// Stores the text and returns whether views must be told. With "a" received, typing "ab" sets
// edited and returns true; typing "a" again clears edited and returns true; a further "a" returns
// false, since nothing changed. The comparison is with the received text, not the previous one, so
// undoing an edit by hand also makes the row unedited. The caller must have checked the row.
bool Data_content_model::set_text(const QModelIndex& index, const QString& text)
{
    auto& entry = entries_[static_cast<std::size_t>(index.row())];
    if (!entry.editable)
    {
        entry.edited = false;
        return false;
    }
    if (text != entry.received_value)
    {
        entry.value = text;
        entry.edited = true;
        return true;
    }
    entry.value = text;
    if (!entry.edited)
        return false;
    entry.edited = false;
    return true;
}

QVariant Data_content_model::headerData(int section, Qt::Orientation orientation, int role) const
{
    return section_header(section, orientation, role);
}

Qt::ItemFlags Data_content_model::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The row is checked before the lookup for the same reason as in data(): an old index may
    // point past the end of the list.
    if (index.isValid() && index.row() < rowCount() &&
        entries_[static_cast<std::size_t>(index.row())].editable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QHash<int, QByteArray> Data_content_model::roleNames() const
{
    // This replaces the base class's names instead of extending them, so QML finds only the roles
    // listed here; tooltip and edit roles have no name. The custom roles are answered in column 0
    // only.
    return {{Qt::DisplayRole, "display"},
            {Qt::DecorationRole, "decoration"},
            {r::id, "id"},
            {r::type, "type"},
            {r::path, "path"},
            {r::value, "value"},
            {r::edited, "edited"},
            {r::read_only, "readOnly"},
            {r::content_type, "contentType"}};
}

} // namespace keldo::gui::mdl
