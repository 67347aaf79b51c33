// The searchable list of component types: a search field, the choice of the
// description part the search text is matched against, and the list of
// tiles over the component description model (which it never changes).
#pragma once

#include "keldo/gui/cmp/component_list_widget.h"
#include "keldo/gui/util/std_meta_types.h"

#include <QComboBox>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace keldo::gui::cmp
{

class Filtered_component_list_widget : public QWidget
{
    Q_OBJECT

  public:
    explicit Filtered_component_list_widget(QWidget* parent = nullptr);
    ~Filtered_component_list_widget() override;

    void set_model(const std::shared_ptr<mdl::Component_description_model>& model);
    // Empty search text, part Name.
    void reset();

    Component_list_widget* list() const { return list_; }
    QLineEdit* search_field() const { return search_; }
    QComboBox* part_box() const { return part_box_; }
    QSortFilterProxyModel* proxy() const { return proxy_; }

  signals:
    void selection_component_id_changed(std::vector<std::string> component_id_list);

  public slots:
    void on_component_info_part_changed(int index);

  private:
    void apply_filter();
    void on_selection_changed(const QItemSelection& selected);
    // The Names of the selected rows; throws keldo::Bad_down_cast when the
    // proxy's source is not the component description model.
    std::vector<std::string> selected_ids(const QItemSelection& selected) const;

    QLabel* title_;
    QLineEdit* search_;
    QComboBox* part_box_;
    Component_list_widget* list_;
    QSortFilterProxyModel* proxy_;
};

} // namespace keldo::gui::cmp
