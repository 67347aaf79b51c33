#include "keldo/gui/gbu/ui/component_properties_edition_widget.h"

#include "keldo/gui/gbu/ui/edit_property_value_widget.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/plain_text.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/gui/util/svg_icon_label.h"
#include "keldo/gui/util/svg_image_provider.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace keldo::gui::gbu::ui
{

namespace pimpl
{

Edition_properties_widget::Edition_properties_widget(const keldo::gui::cmp::Property_entries& properties,
                                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName("transparent_element");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (properties.empty())
        return;
    auto* form = new QFormLayout(this);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setFormAlignment(Qt::AlignTop | Qt::AlignHCenter);
    form->setLabelAlignment(Qt::AlignRight);

    // "user_data" goes last, once (the last entry of that id).
    std::vector<const keldo::gui::cmp::Property_entry*> rows;
    const keldo::gui::cmp::Property_entry* user_data = nullptr;
    for (const auto& entry : properties)
        if (entry.first == "user_data")
            user_data = &entry;
        else
            rows.push_back(&entry);
    if (user_data)
        rows.push_back(user_data);

    for (const auto* entry : rows)
    {
        const auto& property = entry->second;
        if (!property)
            continue;
        auto* label = new QLabel(QString::fromStdString(property->display_name().str()), this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setToolTip(util::verbatim(QString::fromStdString(property->description().str())));
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        auto* editor = new Edit_property_value_widget(property, this);
        editor->setObjectName("edit_property_value_widget");
        form->addRow(label, editor);
    }
}

} // namespace pimpl

Component_properties_edition_widget::Component_properties_edition_widget(QWidget* parent)
    : QWidget(parent), content_(new QWidget(this))
{
    content_->setObjectName("transparent_element");
    if (parent)
        setStyleSheet(QString("font: \"%1\";").arg(parent->font().family()));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    content_->setSizePolicy(sizePolicy());
    content_->setContentsMargins(0, 0, 0, 0);
}

void Component_properties_edition_widget::set_component_description_model(
    std::shared_ptr<keldo::gui::mdl::Component_description_model> model)
{
    description_model_ = std::move(model);
}

void Component_properties_edition_widget::on_selection_component_changed(
    keldo::gui::cmp::Component_description_and_properties_pair component_description)
{
    util::guarded("Component_properties_edition_widget::on_selection_component_changed",
                  [&] { rebuild(component_description); });
}

void Component_properties_edition_widget::rebuild(
    const keldo::gui::cmp::Component_description_and_properties_pair& component)
{
    auto* layout = qobject_cast<QVBoxLayout*>(content_->layout());
    if (layout)
    {
        while (QLayoutItem* item = layout->takeAt(0))
        {
            delete item->widget();
            delete item;
        }
    }
    else
    {
        layout = new QVBoxLayout(content_);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    if (component.description)
    {
        const auto description = component.description->read();
        auto* header = new QWidget(content_);
        header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* header_layout = new QHBoxLayout(header);
        header->setToolTip(util::verbatim(QString::fromStdString(description->description())));
        auto* icon = new QLabel(header);
        icon->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        if (description_model_)
            util::show_svg_icon(*icon, *description_model_->image_provider(), description->name(),
                                QSize(100, 100));
        header_layout->addWidget(icon);
        auto* name = new QLabel(QString::fromStdString(description->displayname()), header);
        name->setTextFormat(Qt::PlainText);
        header_layout->addWidget(name);
        layout->addWidget(header);
    }

    if (web_builder_)
    {
        auto* button = new QPushButton("Open in Web Builder", content_);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this,
                &Component_properties_edition_widget::request_web_builder);
        layout->addWidget(button, 0, Qt::AlignCenter);
    }

    auto* title = new QLabel("Properties", content_);
    title->setObjectName("label_title");
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(title);

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName("transparent_element");
    scroll->setContentsMargins(0, 0, 0, 0);
    scroll->setWidgetResizable(true);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    if (component.properties && !component.properties->empty())
    {
        auto* form = new pimpl::Edition_properties_widget(*component.properties, scroll);
        form->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(form);
    }
    else
    {
        auto* none = new QLabel("No properties", scroll);
        none->setObjectName("transparent_element");
        none->setContentsMargins(0, 0, 0, 0);
        none->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        scroll->setWidget(none);
    }
    layout->addWidget(scroll);
}

} // namespace keldo::gui::gbu::ui
