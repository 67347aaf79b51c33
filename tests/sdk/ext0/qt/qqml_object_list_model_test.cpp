// The QML object list model: roles made from properties, the uid index, the
// order of the model's signals, refused arguments and what becomes of items
// that leave the list.
#include "keldo/ext0/qt/qqml_object_list_model.h"

#include "support/qt/model_tester.h"
#include "support/qt/qt_test.h"

#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldo::test::object_list
{

// The order of the two properties matters: it fixes the role numbers the tests expect. Both have a
// NOTIFY signal, through which the model learns of a change made directly on the item.
class Item : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label WRITE set_label NOTIFY labelChanged)
    Q_PROPERTY(QByteArray uid READ uid WRITE set_uid NOTIFY uidChanged)

  public:
    // Without a parent the item is adopted by the model on insertion; with one it keeps that
    // parent while it is in the list.
    explicit Item(const QByteArray& uid = {}, QObject* parent = nullptr) : QObject(parent), uid_text(uid) {}

    QString label() const { return label_text; }
    // Emits even when the value is unchanged, so one call always means one signal.
    void set_label(const QString& value)
    {
        label_text = value;
        emit labelChanged();
    }
    QByteArray uid() const { return uid_text; }
    void set_uid(const QByteArray& value)
    {
        uid_text = value;
        emit uidChanged();
    }

  signals:
    void labelChanged();
    void uidChanged();

  private:
    QString label_text;
    QByteArray uid_text;
};

// An item type with a property whose name QML keeps for itself.
class Reserved_item : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int model READ model CONSTANT)
    Q_PROPERTY(int after READ after CONSTANT)

  public:
    // Declared before "after", so that the refused name leaves a gap in front of a valid one.
    int model() const { return 1; }
    int after() const { return 2; }
};

// A QObject that is not an Item, for the calls that take any QObject and must check the class at
// run time.
class Other : public QObject
{
    Q_OBJECT
};

using Model = ext0::qt::QQmlObjectListModel<Item>;

// What the model announces, in order, as text.
class Recorder
{
  public:
    // The slots hold a pointer to the recorder and are tied to no context object, so the recorder
    // must be alive whenever the model emits a signal.
    explicit Recorder(QAbstractItemModel& model)
    {
        auto rows = [this](const char* what) {
            // Copies the label, because the slot is called long after rows() has returned.
            return [this, what](const QModelIndex&, int first, int last) {
                events.push_back(std::string(what) + " " + std::to_string(first) + "-" + std::to_string(last));
            };
        };
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, rows("aboutToInsert"));
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, rows("inserted"));
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, rows("aboutToRemove"));
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, rows("removed"));
        // Kept apart from the row events so that a move announced as a real move would show up as
        // an unexpected "moved".
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeMoved, [this] { events.push_back("moved"); });
        // Row range first, then the roles: a change of label in row 1 gives "data 1-1 258".
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& top, const QModelIndex& bottom, const QVector<int>& roles) {
                             std::string text = "data " + std::to_string(top.row()) + "-" +
                                                std::to_string(bottom.row());
                             for (int role : roles)
                                 text += " " + std::to_string(role);
                             events.push_back(text);
                         });
        // countChanged belongs to the list model's base class, not to QAbstractItemModel; for
        // another kind of model the cast is null and no "count" is recorded.
        if (auto* list = qobject_cast<ext0::qt::QQmlObjectListModelBase*>(&model))
            QObject::connect(list, &ext0::qt::QQmlObjectListModelBase::countChanged,
                             [this] { events.push_back("count"); });
    }

    // Hands out the events and empties the record, so each check sees only what happened since the
    // one before.
    std::vector<std::string> take() { return std::exchange(events, {}); }

  private:
    std::vector<std::string> events;
};

class QQmlObjectListModelTest : public qt::Qt_test
{
  protected:
    // Three items A, B, C (uids "a", "b", "c") in a model indexed by "uid".
    void fill()
    {
        for (const char* uid : {"a", "b", "c"})
            model.append(new Item(uid));
    }

    // Gives "null" for a row without an item, so a wrong row fails a comparison instead of
    // crashing the test.
    QByteArray uid_at(int row) const
    {
        auto* item = qobject_cast<Item*>(model.get(row));
        return item ? item->uid() : QByteArray("null");
    }

    // The second argument names the property behind the display role, left empty here; the third
    // names the property used as the key for get() by uid.
    Model model{nullptr, {}, "uid"};
};

TEST_F(QQmlObjectListModelTest, RolesComeFromTheItemProperties)
{
    // Qt::UserRole (256) is the object itself; each property follows at 257 plus its index in the
    // meta-object. objectName, inherited from QObject, has index 0, so label gets 258 and uid 259.
    const QHash<int, QByteArray> expected{{Qt::UserRole, "qtObject"},
                                          {Qt::UserRole + 1, "objectName"},
                                          {Qt::UserRole + 2, "label"},
                                          {Qt::UserRole + 3, "uid"}};
    EXPECT_EQ(model.roleNames(), expected);
    EXPECT_EQ(model.roleForName("qtObject"), 256);
    EXPECT_EQ(model.roleForName("objectName"), 257);
    EXPECT_EQ(model.roleForName("index"), -1);
    EXPECT_EQ(model.roleForName("Label"), -1);

    Model with_display(nullptr, "label");
    EXPECT_EQ(with_display.roleNames().value(Qt::DisplayRole), "display");
}

TEST_F(QQmlObjectListModelTest, ReservedNamesGetNoRoleAndShiftNothing)
{
    // Static because a Qt message handler is a plain function pointer, and a lambda with captures
    // cannot become one. It is cleared because it would outlive a repeated run of the test.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                warnings.append(text);
        });
    // The roles are built in the constructor, so the handler needs to be in place only around this
    // line; it is global and is put back at once.
    ext0::qt::QQmlObjectListModel<Reserved_item> reserved;
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList{"Can't have \"model\" as a role name in "
                                    "QQmlObjectListModel<keldo::test::object_list::Reserved_item>"});
    const auto roles = reserved.roleNames();
    EXPECT_FALSE(roles.values().contains("model"));
    // "model" has property index 1 and "after" index 2, so "after" keeps 259 and 258 stays unused.
    // Numbering only the accepted names would give 258.
    EXPECT_EQ(reserved.roleForName("after"), Qt::UserRole + 1 + Reserved_item::staticMetaObject.indexOfProperty("after"));
    EXPECT_EQ(roles.size(), 3); // qtObject, objectName, after
}

TEST_F(QQmlObjectListModelTest, InsertionsAnnounceRowsThenCount)
{
    Recorder recorder(model);
    auto* a = new Item("a");
    model.append(a);
    // The count is announced between the two row signals, so a slot on countChanged runs while the
    // insertion is not yet finished.
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"aboutToInsert 0-0", "count", "inserted 0-0"}));
    EXPECT_EQ(a->parent(), &model);

    // Lives on the stack and ends before the fixture's model does, so b has to be out of the list
    // by then; see clear() below.
    QObject owner;
    auto* b = new Item("b", &owner);
    model.prepend(b);
    model.insert(1, new Item("c"));
    EXPECT_EQ(b->parent(), &owner);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"aboutToInsert 0-0", "count", "inserted 0-0",
                                                         "aboutToInsert 1-1", "count", "inserted 1-1"}));
    EXPECT_EQ(uid_at(0), "b");
    EXPECT_EQ(uid_at(1), "c");
    EXPECT_EQ(uid_at(2), "a");
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.rowCount(), 3);
    // A list has no children: asked about one of its rows as a parent, the model must answer 0.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    // Takes b out while its owner still exists. Otherwise the owner would delete an item that the
    // model still lists.
    model.clear();
    process_events();
}

TEST_F(QQmlObjectListModelTest, RefusedArgumentsChangeNothing)
{
    fill();
    Recorder recorder(model);
    // On the stack: were it adopted despite its class, the model would later delete an object that
    // was never allocated on the heap.
    Other other;
    struct Case
    {
        const char* what;
        std::function<void()> call;
    };
    auto* outsider = new Item("d");
    // The rows held are 0 to 2. remove and move are therefore tried with 3, the first row past the
    // end, and insert with 4, since 3 is the place right behind the last item.
    const std::vector<Case> cases{
        {"null", [&] { model.append(static_cast<QObject*>(nullptr)); }},
        {"another class", [&] { model.append(&other); }},
        {"prepend another class", [&] { model.prepend(&other); }},
        {"insert at -1", [&] { model.insert(-1, outsider); }},
        {"insert past the end", [&] { model.insert(4, outsider); }},
        {"an item held already", [&] { model.append(model.get(1)); }},
        {"remove row -1", [&] { model.remove(-1); }},
        {"remove row count", [&] { model.remove(3); }},
        {"remove another class", [&] { model.remove(&other); }},
        {"remove an item not held", [&] { model.remove(outsider); }},
        {"move equal rows", [&] { model.move(2, 2); }},
        {"move from outside", [&] { model.move(3, 0); }},
        {"move to outside", [&] { model.move(0, -1); }},
    };
    for (const auto& c : cases)
    {
        c.call();
        EXPECT_TRUE(recorder.take().empty()) << c.what;
        EXPECT_EQ(model.count(), 3) << c.what;
        // The three uids joined show both that the items are the same and that their order is.
        EXPECT_EQ(uid_at(0) + uid_at(1) + uid_at(2), "abc") << c.what;
    }
    EXPECT_FALSE(model.contains(&other));
    EXPECT_EQ(model.indexOf(&other), -1);
    EXPECT_EQ(model.indexOf(outsider), -1);
    EXPECT_EQ(model.get(-1), nullptr);
    EXPECT_EQ(model.get(3), nullptr);
    // A refused item is not adopted either, so the test still owns it and has to delete it.
    EXPECT_EQ(outsider->parent(), nullptr);
    delete outsider;
}

TEST_F(QQmlObjectListModelTest, RemovalAndClearAnnounceAndDeleteTheItems)
{
    fill();
    QObject owner;
    // A QPointer turns null when its object is deleted, which lets the test see the deletion
    // without touching freed memory.
    QPointer<Item> d = new Item("d", &owner);
    model.append(d);
    Recorder recorder(model);

    model.remove(d.data());
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"aboutToRemove 3-3", "count", "removed 3-3"}));
    // On removal the model takes over even an item that had another parent. Deletion is deferred,
    // so d can still be read here and is gone only after process_events().
    EXPECT_EQ(d->parent(), &model);
    EXPECT_EQ(model.get(QStringLiteral("d")), nullptr);
    process_events();
    EXPECT_TRUE(d.isNull());

    QPointer<QObject> first = model.get(0);
    model.remove(0);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"aboutToRemove 0-0", "count", "removed 0-0"}));
    EXPECT_EQ(uid_at(0) + uid_at(1), "bc");

    model.clear();
    // One announcement for the whole range, not one for each row.
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"aboutToRemove 0-1", "count", "removed 0-1"}));
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(model.getFirst(), nullptr);
    EXPECT_EQ(model.getLast(), nullptr);
    EXPECT_EQ(model.get(QStringLiteral("b")), nullptr);
    // Clearing an empty list must stay silent: there is no valid row range to announce.
    model.clear();
    EXPECT_TRUE(recorder.take().empty());
    process_events();
    EXPECT_TRUE(first.isNull());
}

TEST_F(QQmlObjectListModelTest, MoveShiftsTheRowsBetween)
{
    fill();
    Recorder recorder(model);
    // The second argument is the row the item has afterwards: A leaves row 0 and ends in row 2,
    // giving "bca". It is announced as a removal and an insertion, without "count", as the number
    // of items stays 3.
    model.move(0, 2);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"aboutToRemove 0-0", "removed 0-0", "aboutToInsert 2-2",
                                                         "inserted 2-2"}));
    EXPECT_EQ(uid_at(0) + uid_at(1) + uid_at(2), "bca");
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.getFirst(), model.get(0));
    EXPECT_EQ(model.getLast(), model.get(2));
}

// Qt's model tester follows every change: a view of the list sees each one
// consistently (moves included, in both directions).
TEST_F(QQmlObjectListModelTest, EveryChangeKeepsViewsConsistent)
{
    // Attached while the model is still empty, so that it also follows the insertions made by
    // fill().
    qt::Model_tester tester(&model);
    fill();
    // The order goes from abc to bca, back to abc, then acb; d at row 1 gives adcb, and removing
    // row 0 leaves dcb. The label changed below is therefore that of d.
    model.move(0, 2);
    model.move(2, 0);
    model.move(1, 2);
    model.insert(1, new Item("d"));
    model.remove(0);
    qobject_cast<Item*>(model.get(0))->set_label(QStringLiteral("changed"));
    model.clear();
    process_events();
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join('\n').toStdString();
}

TEST_F(QQmlObjectListModelTest, DataAndSetDataGoThroughTheProperties)
{
    fill();
    const QModelIndex row1 = model.index(1, 0);
    EXPECT_EQ(model.data(row1, Qt::UserRole).value<QObject*>(), model.get(1));
    EXPECT_EQ(model.data(row1, model.roleForName("uid")).toByteArray(), "b");
    EXPECT_FALSE(model.data(row1, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(row1, 999).isValid());
    // index() gives an invalid index for row 5 of 3, and data() must answer it with an empty
    // variant.
    EXPECT_FALSE(model.data(model.index(5, 0), Qt::UserRole).isValid());

    Recorder recorder(model);
    const int label = model.roleForName("label");
    // Writes through the property, so set_label() emits labelChanged. An extra dataChanged sent by
    // setData itself would appear as a second event.
    EXPECT_TRUE(model.setData(row1, QStringLiteral("second"), label));
    EXPECT_EQ(qobject_cast<Item*>(model.get(1))->label(), "second");
    // The item's own change signal makes the one dataChanged.
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"data 1-1 " + std::to_string(label)}));
    // The role of the object itself is read-only: an item cannot be replaced through setData.
    EXPECT_FALSE(model.setData(row1, QVariant::fromValue<QObject*>(nullptr), Qt::UserRole));
    EXPECT_FALSE(model.setData(model.index(7, 0), QStringLiteral("x"), label));
    EXPECT_TRUE(recorder.take().empty());

    const QVariantList all = model.toVarArray();
    ASSERT_EQ(all.size(), 3);
    // The variants carry Item*, not QObject*, and under the fully qualified class name;
    // value<Item*>() below relies on that type.
    EXPECT_EQ(QByteArray(all[2].typeName()), QByteArray(Item::staticMetaObject.className()) + "*");
    EXPECT_EQ(all[2].value<Item*>(), model.get(2));
}

TEST_F(QQmlObjectListModelTest, UidIndexFollowsChangesAndTheLastOfEqualUids)
{
    fill();
    auto* b = qobject_cast<Item*>(model.get(QStringLiteral("b")));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(model.get(QStringLiteral("x")), nullptr);

    // The notify signal has to move the index entry: the old uid must stop matching as well as the
    // new one start.
    b->set_uid("renamed");
    EXPECT_EQ(model.get(QStringLiteral("b")), nullptr);
    EXPECT_EQ(model.get(QStringLiteral("renamed")), b);

    // Both items stay in the list, but by uid only the one added last is found.
    auto* twin = new Item("a");
    model.append(twin);
    EXPECT_EQ(model.get(QStringLiteral("a")), twin);

    // An item that left the list no longer reaches the model.
    QPointer<Item> held = b;
    Recorder recorder(model);
    model.remove(b);
    recorder.take();
    // The item is still alive, since its deletion waits for the event loop. Its signal must no
    // longer cause a dataChanged for a row it does not have.
    held->set_label(QStringLiteral("late"));
    EXPECT_TRUE(recorder.take().empty());
    process_events();
}

TEST_F(QQmlObjectListModelTest, TheBaseTypeIsAPropertyTypeForQml)
{
    // Looked up by text, so the type must be registered under exactly this qualified name.
    const int type = QMetaType::type("keldo::ext0::qt::QQmlObjectListModelBase*");
    EXPECT_NE(type, QMetaType::UnknownType);
    // From here on the model is reached by name through the base's meta-object, as QML does it,
    // not through the template.
    ext0::qt::QQmlObjectListModelBase* base = &model;
    fill();
    EXPECT_EQ(base->property("count").toInt(), 3);
    // Starts at a value the call cannot return, so a result that was never written is noticed.
    int size = -1;
    ASSERT_TRUE(QMetaObject::invokeMethod(base, "size", Q_RETURN_ARG(int, size)));
    EXPECT_EQ(size, 3);
    QObject* found = nullptr;
    // get() also exists for a row number; the QString argument picks the lookup by uid, and "c" is
    // in row 2.
    ASSERT_TRUE(QMetaObject::invokeMethod(base, "get", Q_RETURN_ARG(QObject*, found), Q_ARG(QString, "c")));
    EXPECT_EQ(found, model.get(2));
}

} // namespace keldo::test::object_list

#include "qqml_object_list_model_test.moc"
