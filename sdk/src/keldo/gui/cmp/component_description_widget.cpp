/*
 * Turns component descriptions into read-only cards stacked in a scroll area. Each change of
 * selection empties the stack and builds new cards; a card copies what it needs out of the
 * description, then fills its grid and passes the properties to a nested table. The widgets hold
 * copied text, so a card does not follow later changes of the description and has to be rebuilt to
 * show them.
 */
#include "keldo/gui/cmp/component_description_widget.h"

#include "keldo/cmp/pb/property_definition.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/gui/cmp/component_info_part.h"
#include "keldo/gui/cmp/property_value_text.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/gui/util/svg_icon_label.h"
#include "keldo/gui/util/svg_image_provider.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTextEdit>

namespace keldo::gui::cmp
{
namespace
{

QString label_text(Component_info_part part)
{
    return QString::fromStdString(component_info_part_table().display_text(part).text);
}

// An empty pipe list gives "none" instead of an empty field; pipes with the identifiers a and b
// give "a, b".
template <typename Pipes> QString pipe_ids(const Pipes& pipes)
{
    QStringList ids;
    for (const auto& pipe : pipes)
        ids << QString::fromStdString(pipe.id());
    return ids.isEmpty() ? QStringLiteral("none") : ids.join(QStringLiteral(", "));
}

QLabel* title_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("label_title"));
    // Names and descriptions come from services: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit* read_only_line(const QString& text, QWidget* parent)
{
    auto* line = new QLineEdit(text, parent);
    line->setReadOnly(true);
    return line;
}

QLabel* value_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size:12px;"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QString font_family_style(const QWidget* parent)
{
    return QStringLiteral("font: \"%1\";").arg(parent->font().family());
}

} // namespace

namespace pimpl
{
// Without properties the constructor returns before it creates a layout and the widget stays
// empty. Otherwise each property takes one row of a 28-column grid: the name spans columns 0 to 4,
// the description 5 to 16 and the value 17 to 27.
Component_properties_widget::Component_properties_widget(keldo::cmp::Property_access& properties,
                                                         QWidget* parent)
    : QWidget(parent)
{
    const auto ids = properties.get_property_ids();
    if (ids.empty())
        return;
    auto* grid = new QGridLayout(this);
    int row = 0;
    for (const auto& id : ids)
    {
        const auto property = properties.get_property(id);
        auto* name = new QLabel(QString::fromStdString(property->display_name().text), this);
        name->setTextFormat(Qt::PlainText);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(name, row, 0, 1, 5);
        grid->addWidget(value_label(QString::fromStdString(property->description().text), this), row, 5, 1,
                        12);
        // The first value; the property's read lock is held while it is copied.
        const auto values = property->get_values();
        // Only one side of the conditional is evaluated, so a secret's value is never converted to
        // text here.
        const QString value = is_secret_property(*property) ? QString() : value_to_text(values.at(0));
        grid->addWidget(value_label(value, this), row, 17, 1, 11);
        ++row;
    }
}
} // namespace pimpl

Component_description_widget::Component_description_widget(const mdl::Component_description_model& model,
                                                           const keldo::pb::Component_description_safe& safe,
                                                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("transparent_element"));
    if (parent != nullptr)
        setStyleSheet(font_family_style(parent));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Needed only while the constructor runs: the table below copies the texts into labels and
    // keeps no reference to the container.
    keldo::cmp::Simple_property_container properties;
    std::string name;
    QString display_name;
    QString inputs;
    QString outputs;
    QString description;
    {
        // Everything the card needs is copied inside this block, so the access object d is gone
        // before the child widgets are created and the icon is loaded.
        const auto d = safe.read();
        keldo::cmp::pb::visit_property_definitions(
            d->supportedproperties(), [&](const std::string& id, std::unique_ptr<keldo::cmp::Property> p)
            { properties.add_property(id, std::move(p)); });
        name = d->name();
        display_name = QString::fromStdString(d->displayname());
        inputs = pipe_ids(d->inputpipes());
        outputs = pipe_ids(d->outputpipes());
        description = QString::fromStdString(d->description()).trimmed();
    }

    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    util::show_svg_icon(*icon, *model.image_provider(), name, QSize(100, 100));
    grid->addWidget(icon, 0, 0);
    grid->addWidget(title_label(display_name, this), 0, 1);
    grid->addWidget(title_label(label_text(Component_info_part::Input_pipes), this), 2, 0);
    grid->addWidget(read_only_line(inputs, this), 2, 1);
    grid->addWidget(title_label(label_text(Component_info_part::Output_pipes), this), 2, 2);
    grid->addWidget(read_only_line(outputs, this), 2, 3);
    grid->addWidget(title_label(label_text(Component_info_part::Description), this), 3, 0);
    auto* text = new QTextEdit(this);
    text->setReadOnly(true);
    // The size has to be set before the text: it changes the format at the cursor, which
    // setPlainText then applies to the new text. Set afterwards, it would affect only text
    // inserted later.
    text->setFontPointSize(10);
    text->setMaximumHeight(100);
    text->setPlainText(description);
    grid->addWidget(text, 4, 0, 1, 6);
    grid->addWidget(title_label(QStringLiteral("Properties"), this), 5, 0);
    if (!properties.get_property_ids().empty())
    {
        auto* table = new pimpl::Component_properties_widget(properties, this);
        table->setObjectName(QStringLiteral("properties_widget"));
        grid->addWidget(table, 6, 0, 1, 6);
    }
    else
        grid->addWidget(new QLabel(QStringLiteral("No properties"), this), 5, 1);
}

Component_description_list_widget::Component_description_list_widget(QWidget* parent)
    : QScrollArea(parent), content_(new QWidget(this)), layout_(new QVBoxLayout(content_))
{
    setObjectName(QStringLiteral("transparent_element"));
    content_->setObjectName(QStringLiteral("transparent_element"));
    layout_->setAlignment(Qt::AlignTop);
    // The content already has its layout at this point, as QScrollArea requires; with a layout
    // added later the content would not be shown.
    setWidget(content_);
    setWidgetResizable(true);
}

void Component_description_list_widget::clear()
{
    while (QLayoutItem* item = layout_->takeAt(0))
    {
        // takeAt hands over the layout item but leaves the card a child of content_, so both have
        // to be deleted, or the old card would stay visible.
        delete item->widget();
        delete item;
    }
}

void Component_description_list_widget::on_selection_component_description_changed(
    const std::vector<std::shared_ptr<keldo::pb::Component_description_safe>>&
        component_description_safe_vector)
{
    util::guarded("Component_description_list_widget::on_selection_component_description_changed",
                  [&]
                  {
                      // The old cards go even when no model is set; new ones need the model for
                      // their icons. Null entries are skipped: a selection of three with a null in
                      // the middle gives two cards, in the order of the vector.
                      clear();
                      if (!model_)
                          return;
                      for (const auto& description : component_description_safe_vector)
                          if (description)
                              layout_->addWidget(
                                  new Component_description_widget(*model_, *description, content_));
                  });
}

} // namespace keldo::gui::cmp
