// The component browser's window, "Component Browser": the component
// locations above the searchable component list on the left, the cards of
// the selected component types on the right.
#pragma once

#include "keldo/gui/cmp/component_description_widget.h"
#include "keldo/gui/cmp/component_location_widget.h"
#include "keldo/gui/cmp/filtered_component_list_widget.h"

#include <QMainWindow>

#include <memory>

namespace keldo::gui::cbr
{

class Component_browser_window : public QMainWindow
{
    Q_OBJECT

  public:
    explicit Component_browser_window(QWidget* parent = nullptr);
    ~Component_browser_window() override;

    // The list and the panel hold it; its reset empties the panel.
    void set_model(const std::shared_ptr<mdl::Component_description_model>& model);
    void reload_location_list();

    cmp::Component_location_widget* location_widget() const { return location_; }
    cmp::Filtered_component_list_widget* component_list() const { return list_; }
    cmp::Component_description_list_widget* description_panel() const { return panel_; }

  signals:
    void reset();

  public slots:
    void on_reset();

  private:
    cmp::Component_location_widget* location_;
    cmp::Filtered_component_list_widget* list_;
    cmp::Component_description_list_widget* panel_;
    QMetaObject::Connection model_reset_;
};

} // namespace keldo::gui::cbr
