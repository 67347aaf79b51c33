// The content of the graph builder's "Properties" tool window: the selected
// component's icon, display name and description, an optional "Open in Web
// Builder" button and one editable row per property ("user_data" last).
// Edits go straight into the component's shared properties.
#pragma once

#include "keldo/gui/cmp/component_description_and_properties_pair.h"

#include <QWidget>

#include <memory>

namespace keldo::gui::mdl
{
class Component_description_model;
}

namespace keldo::gui::gbu::ui
{

namespace pimpl
{

// The form of property rows: a right-aligned label (display name, the
// description as tool tip) and an Edit_property_value_widget per property.
class Edition_properties_widget : public QWidget
{
    Q_OBJECT

  public:
    Edition_properties_widget(const keldo::gui::cmp::Property_entries& properties, QWidget* parent);
};

} // namespace pimpl

class Component_properties_edition_widget : public QWidget
{
    Q_OBJECT

  public:
    explicit Component_properties_edition_widget(QWidget* parent = nullptr);

    // Renders the component icons.
    void set_component_description_model(std::shared_ptr<keldo::gui::mdl::Component_description_model> model);
    // Set by the window when the current system offers web builder editing;
    // takes effect with the next component shown.
    void set_web_builder(bool offered) { web_builder_ = offered; }
    bool web_builder() const { return web_builder_; }

    QWidget* content_widget() const { return content_; }

  signals:
    void request_web_builder();

  public slots:
    // Rebuilds the content for the component.
    void on_selection_component_changed(
        keldo::gui::cmp::Component_description_and_properties_pair component_description);

  private:
    void rebuild(const keldo::gui::cmp::Component_description_and_properties_pair& component);

    QWidget* content_;
    std::shared_ptr<keldo::gui::mdl::Component_description_model> description_model_;
    bool web_builder_ = false;
};

} // namespace keldo::gui::gbu::ui
