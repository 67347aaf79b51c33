// The cards of the component browser's description panel: one card per
// selected component type (icon, display name, pipes, description and the
// properties with their default values) in a scroll area.
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/pb/controlmessages/component_description_safe.h"
#include "keldo/subject.h"

#include <QMetaType>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace keldo::gui::mdl
{
class Component_description_model;
}

namespace keldo::gui::cmp
{

namespace pimpl
{
// A grid of the properties' names, descriptions and current values (Secret
// values stay empty), built once.
class Component_properties_widget : public QWidget
{
    Q_OBJECT

  public:
    Component_properties_widget(keldo::cmp::Property_access& properties, QWidget* parent = nullptr);
};
} // namespace pimpl

class Component_description_widget : public QWidget
{
    Q_OBJECT

  public:
    Component_description_widget(const mdl::Component_description_model& model,
                                 const keldo::pb::Component_description_safe& description,
                                 QWidget* parent = nullptr);
};

class Component_description_list_widget : public QScrollArea
{
    Q_OBJECT

  public:
    explicit Component_description_list_widget(QWidget* parent = nullptr);

    // The source of the cards' icons.
    void set_model(std::shared_ptr<mdl::Component_description_model> model) { model_ = std::move(model); }
    // Removes and deletes every card.
    void clear();
    QVBoxLayout* cards_layout() const { return layout_; }

  public slots:
    void on_selection_component_description_changed(
        const std::vector<std::shared_ptr<keldo::pb::Component_description_safe>>&
            component_description_safe_vector);

  private:
    QWidget* content_;
    QVBoxLayout* layout_;
    std::shared_ptr<mdl::Component_description_model> model_;
};

// Relays a property's change events as a Qt signal.
class Property_change_emitter : public QObject
{
    Q_OBJECT

  signals:
    void subject_changed(keldo::Simple_subject_change_event subject_change_event);
};

} // namespace keldo::gui::cmp

Q_DECLARE_METATYPE(std::vector<std::shared_ptr<keldo::pb::Component_description_safe>>)
