/*
 * Checks the model that presents a component's properties as rows, and the collection model that
 * presents the values of one list property. Writes go through setData into the shared property
 * objects: a text that does not fit is refused, leaves the value alone and is reported by the
 * error signal and the error_message role. A row hands out its collection model on request, and
 * edits there refresh the row's summary. Replacing the properties drops the collection models, so
 * pointers to them must not be used afterwards.
 */
#include "keldo/gui/mdl/collection_property_model.h"
#include "keldo/gui/mdl/component_properties_model.h"

#include "keldo/cmp/pb/property_definition.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_automatic.h"
#include "support/qt/model_tester.h"
#include "support/qt/qt_test.h"

#include <QSignalSpy>

namespace keldo::gui::mdl
{
namespace
{

namespace kc = keldo::cmp;
namespace t = kc::property_value_type;
namespace r = property_role;
using Definition = keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition;

// Builds a property the way the service describes it. No default is set, so the start value
// follows from the type or the valid values: Count reads 0, and Password with "a" and "b" reads
// "a". A valid value "a" gets the name "a name" and the description "a description".
std::shared_ptr<kc::Property> property(Definition::PipelineComponentPropertyValueType type, const char* name,
                                       std::vector<const char*> valid = {}, bool collection = false)
{
    Definition d;
    d.set_name(name);
    d.set_valuetype(type);
    d.set_required(false);
    d.set_iscollectionproperty(collection);
    for (const char* v : valid)
    {
        d.add_validvalues(v);
        d.add_validvaluenames(std::string(v) + " name");
        d.add_validvaluedescriptions(std::string(v) + " description");
    }
    return kc::pb::property_from_definition(d);
}

// An integer of 3 within 0 to 10. Passing nullopt leaves the step out, which the model treats
// differently from a full range.
std::shared_ptr<kc::Property> ranged(std::optional<kc::Property_value> step)
{
    return std::make_shared<kc::Property>("Count", "How many.", kc::Property_value(std::int32_t{3}),
                                          kc::Property_value_range(std::int32_t{0}, std::int32_t{10}, step),
                                          kc::Property_dependencies{}, kc::Property_attributes{},
                                          kc::Property_attributes{}, kc::Property::single);
}

// Builds a list property directly, without a definition. The type is passed apart from the values
// and has to match them, as in t::Int with std::int32_t elements.
std::shared_ptr<kc::Property> collection(std::int32_t type, std::vector<kc::Property_value> values,
                                         kc::Property_attributes attributes = {})
{
    return std::make_shared<kc::Property>(
        "List", "Several.", kc::Property::collection, type, kc::Property_value_range(),
        kc::Property_dependencies{}, std::move(attributes), std::move(values), kc::Property_attributes{});
}

class Component_properties_model_test : public test::qt::Qt_test
{
  protected:
    // The order of the entries is the order of the rows: "count" is row 0, "rate" row 2 and
    // "names" row 5.
    Component_properties_model_test()
        : entries(std::make_shared<Property_entries>(Property_entries{
              {"count", property(Definition::INTEGER, "Count")},
              {"password", property(Definition::SECRET, "Password", {"a", "b"})},
              {"rate", property(Definition::DOUBLE, "Rate")},
              {"sensor", property(Definition::SENSORCONFIGURATION, "Sensor")},
              {"pair", property(Definition::KVPLIST, "Pair")},
              {"names", collection(t::String, {std::string("a"), std::string("b"), std::string("c"),
                                               std::string("d"), std::string("e")})},
          })),
          model(entries), tester(&model)
    {
    }

    // Finds the row by key, so tests need not know its position. It returns a fresh index each
    // time, which matters after the rows have been replaced.
    QModelIndex row(const char* key) { return model.index(model.row_of(key), 0); }

    std::shared_ptr<Property_entries> entries;
    Component_properties_model model;
    test::qt::Model_tester tester;
};

TEST_F(Component_properties_model_test, a_text_that_is_no_number_is_refused_with_the_error_signal)
{
    QSignalSpy errors(&model, &Component_properties_model::error);
    EXPECT_FALSE(model.setData(row("count"), QStringLiteral("abc"), r::value));
    ASSERT_EQ(errors.count(), 1);
    // The arguments are the key, an index, the reason, the refused text and the display name. The
    // value read next is still 0.
    EXPECT_EQ(errors[0], (QVariantList{"count", 0, "Not an integer.", "abc", "Count"}));
    EXPECT_EQ(row("count").data(r::value), QVariant(0));
    EXPECT_EQ(row("count").data(r::error_message), QVariant("Not an integer."));

    // A later good write leaves the text until the editor clears it.
    EXPECT_TRUE(model.setData(row("count"), 5, Qt::EditRole));
    EXPECT_EQ(row("count").data(r::value), QVariant(5));
    EXPECT_EQ(row("count").data(r::error_message), QVariant("Not an integer."));
    // Writing an empty text to the error role is how an editor clears the message; the value 5 is
    // not touched.
    EXPECT_TRUE(model.setData(row("count"), QString(), r::error_message));
    EXPECT_EQ(row("count").data(r::error_message), QVariant(QString()));

    EXPECT_FALSE(model.setData(row("rate"), QStringLiteral("x"), r::value));
    EXPECT_EQ(errors.last()[2], QVariant("Not a double."));
    EXPECT_TRUE(model.setData(row("rate"), QStringLiteral("2.5"), r::value));
    EXPECT_EQ(row("rate").data(r::value), QVariant(2.5));

    // A failed secret shows no text.
    EXPECT_FALSE(model.setData(row("password"), QStringLiteral("hunter2"), r::value));
    EXPECT_EQ(errors.last()[3], QVariant("<hidden>"));
    EXPECT_EQ(errors.last()[2], QVariant("keldo::cmp: The value of property 'Password' is not valid."));
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join('\n').toStdString();
}

TEST_F(Component_properties_model_test, summaries_defaults_and_lists)
{
    // The summary shows three values and counts the rest: five values give a, b, c and "(+2)". The
    // invokable at() below returns the whole list instead.
    EXPECT_EQ(row("names").data(Qt::DecorationRole), (QVariantList{"a", "b", "c", "(+2)"}));
    EXPECT_EQ(row("names").data(r::property_type), QVariant(1));
    // Secrets are never shown in summaries; the editor still reads the value.
    EXPECT_EQ(row("password").data(Qt::DecorationRole), QVariant("<hidden>"));
    EXPECT_EQ(row("password").data(r::value), QVariant("a"));
    // Display strings are the names for the user, the value list holds what is written; both have
    // the same order. A property without valid values gives an invalid variant and not an empty
    // list.
    EXPECT_EQ(row("password").data(r::display_strings), (QVariantList{"a name", "b name"}));
    EXPECT_EQ(row("password").data(r::property_value_list), (QVariantList{"a", "b"}));
    EXPECT_EQ(row("password").data(r::has_property_value_list), QVariant(true));
    EXPECT_EQ(row("count").data(r::display_strings), QVariant());

    EXPECT_EQ(row("rate").data(r::default_value), QVariant(0));
    // QVariant compares numbers across types, so the line above would also accept 0.0. Only the
    // type check shows that the default is an int, even for a double.
    EXPECT_EQ(row("rate").data(r::default_value).type(), QVariant::Int);
    EXPECT_EQ(row("sensor").data(r::default_value), QVariant("0,0,New Sensor,0"));
    EXPECT_FALSE(row("pair").data(r::default_value).isValid());
    EXPECT_EQ(row("count").data(Qt::DisplayRole), QVariant("Count"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal), QVariant("H_2"));
    EXPECT_EQ(model.headerData(1, Qt::Vertical), QVariant("V_1"));
    EXPECT_EQ(model.roleNames().size(), 24);
    EXPECT_EQ(model.roleNames().value(r::has_min), "hasMin");
    EXPECT_EQ(model.roleNames().value(r::secret), "isSecret");
    EXPECT_EQ(row("password").data(r::secret), QVariant(true));
    EXPECT_EQ(row("count").data(r::secret), QVariant(false));
    EXPECT_EQ(model.roleNames().value(r::has_max), "hasMax");

    EXPECT_EQ(model.indexOf("rate"), QVariant(qlonglong{2}));
    EXPECT_EQ(model.indexOf("missing"), QVariant(-1));
    // A key that is found gives a qlonglong, a missing one the int -1. The type is checked apart
    // because the comparison alone would not tell them apart.
    EXPECT_EQ(model.indexOf("missing").type(), QVariant::Int);
    EXPECT_EQ(model.at("names"), (QVariantList{"a", "b", "c", "d", "e"}));
    EXPECT_FALSE(model.at("missing").isValid());
}

TEST_F(Component_properties_model_test, a_masked_secret_stays_the_mask_and_goes_back_unchanged)
{
    // As the service sends a password: its mask, which it keeps the stored value for.
    Definition d;
    d.set_name("Password");
    d.set_id("password");
    d.set_valuetype(Definition::SECRET);
    d.set_required(false);
    // The mask arrives as an ordinary default value. The model shows it as the value and sends it
    // back unchanged, so an untouched password goes out as the mask.
    d.set_defaultvalue(kc::pb::secret_value_mask());
    model.set_properties({{"password", kc::pb::property_from_definition(d)}});
    const QModelIndex password = model.index(0, 0);
    EXPECT_EQ(password.data(r::value), QVariant("********"));
    EXPECT_EQ(password.data(Qt::DecorationRole), QVariant("<hidden>"));
    keldo::pb::controlmessages::v1::Property sent;
    kc::pb::to_protobuf_property("password", *(*model.entries())[0].second, sent);
    EXPECT_EQ(sent.values(0).stringvalue(), "********");
    // What the user types goes out as typed.
    EXPECT_TRUE(model.setData(password, QStringLiteral("new secret"), r::value));
    // The message is used again without clearing it. The first value must now be the new text, so
    // the conversion may not append behind the old one.
    kc::pb::to_protobuf_property("password", *(*model.entries())[0].second, sent);
    EXPECT_EQ(sent.values(0).stringvalue(), "new secret");
}

TEST_F(Component_properties_model_test, ranges_and_the_automatic_switch)
{
    // Replaces the fixture's rows, so keys such as "count" are gone and the three new rows are
    // read by position.
    model.set_properties(
        {{"stepped", ranged(kc::Property_value(std::int32_t{1}))},
         {"bounded", ranged(std::nullopt)},
         {"stream", std::make_shared<kc::Property>("Stream", "", kc::Property_value(std::int32_t{0}),
                                                   kc::Property_value_range(), kc::Property_dependencies{},
                                                   kc::Property_attributes{{"automatic_support", {}}},
                                                   kc::Property_attributes{}, kc::Property::single)}});
    const QModelIndex stepped = model.index(0, 0);
    for (const int role :
         {int(r::has_property_value_range), int(r::has_min), int(r::has_max), int(r::has_step)})
        EXPECT_EQ(stepped.data(role), QVariant(true)) << role;
    EXPECT_EQ(stepped.data(r::min), QVariant(0));
    EXPECT_EQ(stepped.data(r::max), QVariant(10));
    EXPECT_EQ(stepped.data(r::step), QVariant(1));
    const QModelIndex bounded = model.index(1, 0);
    // Without a step the row does not count as having a value range, although its lower bound is
    // still reported. An editor that needs only the bounds must ask has_min and has_max.
    EXPECT_EQ(bounded.data(r::has_property_value_range), QVariant(false));
    EXPECT_EQ(bounded.data(r::has_min), QVariant(true));
    EXPECT_FALSE(bounded.data(r::step).isValid());

    // Refused because this property lacks the automatic_support attribute; the role then reads
    // false. The stream property has the attribute, and the switch reaches the property itself,
    // not just the row.
    EXPECT_FALSE(model.setData(bounded, true, r::automatic));
    EXPECT_EQ(bounded.data(r::automatic), QVariant(false));
    const QModelIndex stream = model.index(2, 0);
    EXPECT_EQ(stream.data(r::has_automatic), QVariant(true));
    EXPECT_TRUE(model.setData(stream, true, r::automatic));
    EXPECT_EQ(stream.data(r::automatic), QVariant(true));
    EXPECT_TRUE(kc::property_is_automatic(*(*model.entries())[2].second));
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join('\n').toStdString();
}

TEST_F(Component_properties_model_test, rows_as_objects_and_reported_values)
{
    // The object is created for the caller, who deletes it. Setting its value property writes
    // through to the model's row.
    auto* rate = model.getProperty("rate").value<Component_property*>();
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->name(), "Rate");
    rate->setProperty("value", 4.5);
    EXPECT_EQ(row("rate").data(r::value), QVariant(4.5));
    delete rate;
    EXPECT_FALSE(model.get(99).isValid());

    keldo::pb::controlmessages::v1::Property reported;
    reported.set_key("count");
    // A reported value comes as text and is converted to the property's type: "9" reads back as
    // the integer 9, with a single dataChanged. An unknown key returns false and adds no row.
    reported.add_values()->set_stringvalue("9");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.update_property(reported));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(row("count").data(r::value), QVariant(9));
    reported.set_key("missing");
    EXPECT_FALSE(model.update_property(reported));

    // A null entries pointer is allowed and acts as an empty model.
    Component_properties_model empty(nullptr);
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_FALSE(empty.at("count").isValid());
    EXPECT_FALSE(empty.get(0).isValid());
    EXPECT_EQ(empty.indexOf("count"), QVariant(-1));
}

TEST_F(Component_properties_model_test, one_collection_model_per_row_whose_edits_refresh_the_summary)
{
    // The role stores a pointer to the base class, so the variant is read as that type and then
    // cast to the collection model.
    auto* list = qobject_cast<Collection_property_model*>(
        row("names").data(r::collection_property_model).value<QAbstractTableModel*>());
    ASSERT_NE(list, nullptr);
    // Read again, the same model: views that refresh do not pile up children.
    EXPECT_EQ(row("names").data(r::collection_property_model).value<QAbstractTableModel*>(), list);
    test::qt::Model_tester list_tester(list);
    // Created before the edits below, each of which must refresh the summary once: one add, one
    // removal and one write make three.
    QSignalSpy summary(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);

    EXPECT_EQ(list->rowCount(), 5);
    // Adds an empty text at the end. Removing the first value then leaves b, c, d, e and the empty
    // one, and writing "C" to row 1 gives b, C, d and "(+2)", as the empty value counts too.
    list->addEntry();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(list->rowCount(), 6);
    EXPECT_EQ(list->index(5, 0).data(r::value), QVariant(QString()));
    list->removeEntry(0);
    EXPECT_EQ(list->index(0, 0).data(r::value), QVariant("b"));
    // An element reports type 0, the list's own row type 1. The name is still that of the whole
    // property.
    EXPECT_EQ(list->index(0, 0).data(r::property_type), QVariant(0));
    EXPECT_EQ(list->index(0, 0).data(r::name), QVariant("List"));
    EXPECT_TRUE(list->setData(list->index(1, 0), QStringLiteral("C"), r::value));
    EXPECT_EQ(row("names").data(Qt::DecorationRole), (QVariantList{"b", "C", "d", "(+2)"}));
    EXPECT_EQ(summary.count(), 3);
    EXPECT_EQ(summary.last()[2].value<QVector<int>>(), (QVector<int>{Qt::EditRole, Qt::DecorationRole}));
    // An element has no collection model of its own, so that role is missing here, and the model
    // has 20 roles where the outer one has 24.
    EXPECT_FALSE(list->roleNames().contains(r::collection_property_model));
    EXPECT_EQ(list->roleNames().size(), 20);

    // Replacing the rows drops the collection models.
    QPointer<Collection_property_model> kept(list);
    model.set_properties({});
    process_events();
    EXPECT_TRUE(kept.isNull());
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join('\n').toStdString();
}

TEST_F(Component_properties_model_test, collection_elements_are_checked_and_other_roles_go_to_the_property)
{
    model.set_properties(
        {{"ints", collection(t::Int, {std::int32_t{1}, std::int32_t{2}},
                             kc::Property_attributes{{"automatic_support", {}}})},
         {"secrets", collection(t::Secret, {keldo::auth::Secret("a"), keldo::auth::Secret("b")})}});
    auto* ints = qobject_cast<Collection_property_model*>(
        model.index(0, 0).data(r::collection_property_model).value<QAbstractTableModel*>());
    ASSERT_NE(ints, nullptr);
    QSignalSpy errors(ints, &Collection_property_model::error);
    // The element's text is checked against the list's type. The signal carries the key and name
    // of the property and the index 0, not the element's row 1, and the element keeps its 2.
    EXPECT_FALSE(ints->setData(ints->index(1, 0), QStringLiteral("x"), r::value));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0], (QVariantList{"ints", 0, "Not an integer.", "x", "List"}));
    EXPECT_EQ(ints->index(1, 0).data(r::value), QVariant(2));
    // Row 7 does not exist, so the index is invalid. The write is refused and does not make the
    // list grow.
    EXPECT_FALSE(ints->setData(ints->index(7, 0), 3, r::value));
    EXPECT_EQ(ints->rowCount(), 2);

    // The switch belongs to the property and not to one element, so setting it through any
    // element's row shows up in the outer model.
    EXPECT_TRUE(ints->setData(ints->index(0, 0), true, r::automatic));
    EXPECT_EQ(model.index(0, 0).data(r::automatic), QVariant(true));
    // In a list of secrets each element is hidden on its own, so the number of values stays
    // visible.
    EXPECT_EQ(model.index(1, 0).data(Qt::DecorationRole), (QVariantList{"<hidden>", "<hidden>"}));
}

} // namespace
} // namespace keldo::gui::mdl
