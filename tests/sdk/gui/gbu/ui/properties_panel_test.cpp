// The "Properties" panel: header, web builder button, one row per property
// with "user_data" last, and "No properties".
#include "keldo/gui/gbu/graph/vertex_component.h"
#include "keldo/gui/gbu/ui/component_properties_edition_widget.h"
#include "keldo/gui/gbu/ui/edit_property_value_widget.h"
#include "keldo/gui/mdl/component_description_model.h"

#include "ui_fixture.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace keldo::test::gbu
{
namespace
{

using keldo::gui::gbu::ui::Component_properties_edition_widget;
namespace pimpl = keldo::gui::gbu::ui::pimpl;

// Covers the value types that get different editors, including one with a list of choices and
// three collections. "user_data" stands first here, so finding it last in the panel proves that
// the panel moves it.
const Description every_kind =
    description("t::Every", {{"user_data", "User data", Definition::STRING, "u"},
                             {"enabled", "Enabled", Definition::BOOLEAN, "1"},
                             {"count", "Count", Definition::INTEGER, "-3"},
                             {"size", "Size", Definition::UNSIGNED_INTEGER, "4"},
                             {"rate", "Rate", Definition::DOUBLE, "2.5"},
                             {"mode", "Mode", Definition::STRING, "a", false, {"a", "b"}},
                             {"ports", "Ports", Definition::INTEGER, "1", true},
                             {"mapping", "Mapping", Definition::KVPLIST, "n,k,v", true},
                             {"sensors", "Sensors", Definition::SENSORCONFIGURATION, "0,2,Heading,1", true}});

// Fills the vertex from the description first, because the returned pair takes the vertex's
// properties. The description in the pair is a copy, so the constant every_kind cannot be changed
// through the panel. Keep the vertex alive to look at the definition afterwards.
keldo::gui::cmp::Component_description_and_properties_pair pair_of(const Description& d,
                                                                   graph::Vertex_properties& vertex)
{
    graph::set_component_from_key(vertex, d, d.name());
    return {std::make_shared<keldo::pb::Component_description_safe>(std::make_shared<Description>(d)),
            vertex.properties};
}

// Reads the label column of the form from top to bottom. Without a form the list is empty, which
// the tests use to recognise a component with no properties. The casts are unchecked and need a
// QLabel in each row's label column.
QStringList row_labels(const QWidget& panel)
{
    QStringList labels;
    const auto* form = panel.findChild<pimpl::Edition_properties_widget*>();
    if (!form)
        return labels;
    const auto* layout = static_cast<QFormLayout*>(form->layout());
    for (int row = 0; row < layout->rowCount(); ++row)
        labels << static_cast<QLabel*>(layout->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    return labels;
}

// The panel is declared after its parent window, so it is destroyed first and the window does not
// delete it a second time.
class Properties_panel : public qt::Qt_test
{
  protected:
    QWidget window;
    Component_properties_edition_widget panel{&window};
};

TEST_F(Properties_panel, shows_a_row_per_property_with_user_data_last_and_edits_reach_the_definition)
{
    auto model = std::make_shared<keldo::gui::mdl::Component_description_model>();
    model->add_description(every_kind);
    panel.set_component_description_model(model);
    graph::Vertex_properties vertex;
    panel.on_selection_component_changed(pair_of(every_kind, vertex));
    EXPECT_EQ(row_labels(panel), (QStringList{"Enabled", "Count", "Size", "Rate", "Mode", "Ports", "Mapping",
                                              "Sensors", "User data"}));
    EXPECT_EQ(panel.findChild<QLabel*>("label_title")->text(), "Properties");
    // The web builder is off unless it is switched on, so no button may offer it. The text is
    // compared because collection rows have buttons of their own.
    for (const auto* button : panel.findChildren<QPushButton*>())
        EXPECT_NE(button->text(), "Open in Web Builder");
    const auto editors = panel.findChildren<pimpl::Edit_property_value_widget*>("edit_property_value_widget");
    // One editor for each of the nine properties; a collection counts as one.
    ASSERT_EQ(editors.size(), 9);
    // The first two labels found belong to the header: the icon at 0 and the name at 1. The name
    // is shown without its namespace, "Every" for "t::Every".
    const auto* header_label = panel.findChildren<QLabel*>()[1];
    EXPECT_EQ(header_label->text(), "Every");
    const QPixmap icon = panel.findChildren<QLabel*>()[0]->pixmap(Qt::ReturnByValue);
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.height(), 100);

    // An edit of the Count row reaches the vertex's definition at once.
    for (auto* editor : editors)
    {
        // Found by display name, so the edit does not depend on the order of the rows. setText()
        // alone must be enough, with no save step.
        if (editor->property()->display_name().str() == "Count")
            editor->findChild<QLineEdit*>()->setText("42");
    }
    const auto definition = vertex.definition->read();
    for (const auto& p : definition->properties())
    {
        // The definition is searched by key, "count", whereas the row above was found by its
        // display name, "Count".
        if (p.key() == "count")
        {
            // Values are kept as text even for an INTEGER property, so 42 arrives as a string.
            EXPECT_EQ(p.values(0).stringvalue(), "42");
        }
    }
}

TEST_F(Properties_panel, offers_the_web_builder_when_flagged_and_says_when_there_are_no_properties)
{
    graph::Vertex_properties vertex;
    const auto bare = description("t::Bare");
    panel.on_selection_component_changed(pair_of(bare, vertex));
    // With no properties the scroll area holds the label directly in place of a form.
    auto* none = panel.findChild<QScrollArea*>()->widget();
    ASSERT_TRUE(qobject_cast<QLabel*>(none));
    EXPECT_EQ(static_cast<QLabel*>(none)->text(), "No properties");
    EXPECT_TRUE(panel.findChildren<QPushButton*>().isEmpty());

    // Set before the next selection, which builds the panel's content anew with the button in it.
    panel.set_web_builder(true);
    // A second vertex, so that the first one still belongs to the bare component when it is
    // selected again below.
    graph::Vertex_properties other;
    panel.on_selection_component_changed(pair_of(every_kind, other));
    QPushButton* open = nullptr;
    // Searched by text, since the collection rows bring further buttons; open stays null if there
    // is no match.
    for (auto* button : panel.findChildren<QPushButton*>())
        if (button->text() == "Open in Web Builder")
            open = button;
    ASSERT_TRUE(open);
    QSignalSpy requested(&panel, &Component_properties_edition_widget::request_web_builder);
    open->click();
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(row_labels(panel).size(), 9);

    // Back to a component without properties: the form is replaced.
    panel.on_selection_component_changed(pair_of(bare, vertex));
    EXPECT_TRUE(row_labels(panel).isEmpty());
    // Exactly one scroll area is left right after the call: the old one must be gone by then, not
    // merely hidden beside the new one.
    EXPECT_EQ(panel.findChildren<QScrollArea*>().size(), 1);
}

} // namespace
} // namespace keldo::test::gbu
