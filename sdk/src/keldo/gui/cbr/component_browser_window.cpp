/*
 * Lays out the browser window once in the constructor and then connects it to one shared component
 * model. set_model hands the model to the description panel and the list, and ties the model's
 * reset to emptying the panel, so no cards of the old content stay. Emitting the window's own
 * reset signal runs on_reset, which resets the list and does not touch the panel directly.
 */
#include "keldo/gui/cbr/component_browser_window.h"

#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/qt_boundary.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace keldo::gui::cbr
{

Component_browser_window::Component_browser_window(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Component Browser"));
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central_widget"));
    auto* outer = new QVBoxLayout(central);
    auto* body = new QWidget(central);
    outer->addWidget(body);
    auto* row = new QHBoxLayout(body);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(body);
    column->setMinimumWidth(400);
    auto* stack = new QVBoxLayout(column);
    stack->setSpacing(0);
    stack->setContentsMargins(0, 0, 0, 0);
    location_ = new cmp::Component_location_widget(column);
    list_ = new cmp::Filtered_component_list_widget(column);
    stack->addWidget(location_);
    stack->addWidget(list_);
    panel_ = new cmp::Component_description_list_widget(body);
    row->addWidget(column);
    row->addWidget(panel_);
    setCentralWidget(central);

    // The browsing form of the list.
    list_->list()->setDragEnabled(false);
    list_->list()->setViewMode(QListView::ListMode);
    list_->list()->setSpacing(5);

    setMinimumSize(1500, 700);
    if (parent != nullptr)
        setStyleSheet(QStringLiteral("font: \"%1\";").arg(parent->font().family()));
    connect(this, &Component_browser_window::reset, this, &Component_browser_window::on_reset);
}

Component_browser_window::~Component_browser_window() = default;

void Component_browser_window::set_model(const std::shared_ptr<mdl::Component_description_model>& model)
{
    panel_->set_model(model);
    list_->set_model(model);
    // Cuts the link to the previous model first; otherwise that model, if something else still
    // keeps it alive, could empty the panel under the new one. On the first call the connection is
    // default-constructed and disconnecting it does nothing.
    disconnect(model_reset_);
    // With panel_ as the context object, the link ends when the panel is destroyed.
    if (model)
        model_reset_ = connect(
            model.get(), &QAbstractItemModel::modelReset, panel_,
            [this] { util::guarded("Component_browser_window::modelReset", [&] { panel_->clear(); }); });
}

void Component_browser_window::reload_location_list()
{
    location_->reload();
}

void Component_browser_window::on_reset()
{
    util::guarded("Component_browser_window::on_reset", [&] { list_->reset(); });
}

} // namespace keldo::gui::cbr
