// The mocks of the property editors' QML tests: a component properties
// model ("propertiesModel") with one property of each kind the choosers
// tell apart, the sensor units ("UnitsEnumWrapper"), the real remote file
// system model's stand-in ("remoteFileSystemModel", also "remoteFiles"), through which a
// test answers its listings, and the RpcClient type.
#include "widgets_mock_context.h"
#include "keldo/cmp/pb/property_definition.h"
#include "keldo/gui/gbu/qml/enum_wrapper.h"
#include "keldo/gui/gbu/qml/rpc_client.h"
#include "keldo/gui/mdl/component_properties_model.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"
#include "support/qt/property_definition.h"
#include "support/qt/quick_test_setup.h"

#include <QQmlContext>
#include <QtQml>

namespace keldo::test::qt
{

namespace
{
using Definition = keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition;

Definition definition(const std::string& id, Definition::PipelineComponentPropertyValueType type,
                      const std::string& default_value)
{
    return property_definition(id, type, default_value);
}

// The minimum doubles as the default value. An empty max or step leaves that field unset instead
// of storing an empty text: "nomax" has minimum 0 and step 2 but no maximum.
Definition ranged(const std::string& id, const std::string& min, const std::string& max,
                  const std::string& step)
{
    auto d = definition(id, Definition::INTEGER, min);
    d.set_minimumvalue(min);
    if (!max.empty())
        d.set_maximumvalue(max);
    if (!step.empty())
        d.set_valuestep(step);
    return d;
}
} // namespace

// The properties of the editors' tests, in this order.
std::shared_ptr<keldo::gui::cmp::Property_entries> editor_properties()
{
    std::vector<Definition> definitions{
        ranged("n5", "0", "5", "1"),
        ranged("n100", "0", "100", "1"),
        ranged("nostep", "0", "100", ""),
        ranged("nomax", "0", "", "2"),
        definition("flag", Definition::BOOLEAN, "1"),
        definition("secret", Definition::SECRET, "abc"),
        definition("sensor", Definition::SENSORCONFIGURATION, "0,1,Left,3,4"),
        definition("file", Definition::FILE, "/tmp/a.txt"),
        definition("folder", Definition::DIRECTORY, "/tmp"),
        definition("text", Definition::STRING, "hello"),
        definition("pair", Definition::KVPLIST, "Gain,g,3"),
        definition("size", Definition::FILESIZE, "1024"),
    };
    // The three lists run in parallel by position: the default "b" goes with "Beta" and "Second.",
    // so an entry added to one list needs its partners in the others.
    auto choice = definition("choice", Definition::STRING, "b");
    for (const char* v : {"a", "b", "c"})
        choice.add_validvalues(v);
    for (const char* n : {"Alpha", "Beta", "Gamma"})
        choice.add_validvaluenames(n);
    for (const char* n : {"First.", "Second.", "Third."})
        choice.add_validvaluedescriptions(n);
    definitions.push_back(choice);
    auto numbers = definition("numbers", Definition::INTEGER, "4");
    numbers.set_iscollectionproperty(true);
    definitions.push_back(numbers);
    // A connection text with the secret attribute, as a database writer has.
    auto connection = definition("connection", Definition::STRING, "password=abc");
    // The type stays STRING, so only this attribute marks the value as secret, whereas the
    // property "secret" has a type of its own.
    connection.add_attributes()->set_key("secret");
    definitions.push_back(connection);

    auto entries = std::make_shared<keldo::gui::cmp::Property_entries>();
    // One entry for each definition in the same order, from "n5" to "connection".
    for (const auto& d : definitions)
        entries->emplace_back(
            d.id(), std::shared_ptr<keldo::cmp::Property>(keldo::cmp::pb::property_from_definition(d)));
    return entries;
}

namespace
{
constexpr int type_role = Qt::UserRole + 2;
constexpr int path_role = Qt::UserRole + 4;
// Marks a folder whose listing has been answered. It is left out of roleNames(), so QML delegates
// get no name for it.
constexpr int listed_role = Qt::UserRole + 10;
} // namespace

Remote_files::Remote_files(QObject* parent) : QStandardItemModel(parent) {}

QHash<int, QByteArray> Remote_files::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {type_role, "type"}, {path_role, "path"}};
}

// The root can be fetched as long as it has no rows, so an empty answer leaves it open to a
// further request. Below it the listed mark decides, which lets an empty folder count as done;
// files (type 3) never fetch.
bool Remote_files::canFetchMore(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return rowCount() == 0;
    return parent.data(type_role).toInt() != 3 && !parent.data(listed_role).toBool();
}

void Remote_files::fetchMore(const QModelIndex& parent)
{
    // Only notes the path; rows come later, through answer(). Until then canFetchMore() stays
    // true, so the same path can be noted more than once. The root is noted as an empty string.
    requested_ << getPath(parent);
}

QString Remote_files::getPath(const QModelIndex& index) const
{
    return index.isValid() ? index.data(path_role).toString() : QString();
}

QStandardItem* Remote_files::item_of(const QString& path) const
{
    if (path.isEmpty())
        return invisibleRootItem();
    // Searches all levels from the first top-level row and stops at the first hit. A path that no
    // item has gives null.
    const auto found = match(index(0, 0), path_role, path, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : itemFromIndex(found.front());
}

void Remote_files::answer(const QString& path, const QVariantList& entries)
{
    if (auto* folder = item_of(path))
    {
        // Rows are appended, not replaced: answering the same path twice lists its entries twice.
        for (const auto& e : entries)
        {
            const auto pair = e.toList();
            const QString name = pair.value(1).toString();
            auto* item = new QStandardItem(name);
            item->setData(pair.value(0).toInt(), type_role);
            // The separator is added only where it is needed: "" and "disk" give "disk", "/" and
            // "tmp" give "/tmp", "/tmp" and "a.txt" give "/tmp/a.txt".
            item->setData(path.isEmpty() ? name : (path.endsWith('/') ? path : path + "/") + name, path_role);
            // The folder takes ownership of the item.
            folder->appendRow(item);
        }
        // Set even when there were no entries, so that an empty folder is not fetched again.
        folder->setData(true, listed_role);
    }
    // Emitted for an unknown path as well, so whoever waits for the signal gets it either way.
    emit processingDone();
}

// Call this before loading QML that uses these names. The objects are children of the engine and
// live as long as it does.
void add_mock_context(QQmlEngine& engine)
{
    qmlRegisterType<keldo::gui::gbu::qml::QRPCClient>("Keldo", 1, 0, "RpcClient");
    auto* context = engine.rootContext();
    context->setContextProperty(
        "propertiesModel", new keldo::gui::mdl::Component_properties_model(editor_properties(), &engine));
    context->setContextProperty(
        "UnitsEnumWrapper",
        new keldo::gui::gbu::qml::Enum_wrapper(std::make_shared<keldo::pb::container::v1::units::Unit>(),
                                               "UnitType", &engine));
    auto* files = new Remote_files(&engine);
    context->setContextProperty("remoteFileSystemModel", files);
    // The same object under a second name: an answer given through "remoteFiles" shows up in
    // whatever is bound to "remoteFileSystemModel".
    context->setContextProperty("remoteFiles", files);
}

} // namespace keldo::test::qt
