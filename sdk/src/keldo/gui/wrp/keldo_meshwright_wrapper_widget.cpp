/*
 * Builds a main window whose central column holds an exchangeable content widget above a status
 * bar 60 pixels high, with a sliding panel, two status labels, a disconnect button and an optional
 * notification button. The constructor creates and connects the fixed parts; content, notification
 * button and notification model are supplied later through separate calls. set_connection_status
 * writes the labels and decides whether the disconnect button shows. While the pointer is over
 * that button, the hover handlers swap the labels for a question, keeping the former texts in
 * saved_left_ and saved_right_.
 */
#include "keldo/gui/wrp/keldo_meshwright_wrapper_widget.h"

#include "keldo/gui/util/qt_boundary.h"
#include "keldo/gui/util/svg_render.h"

#include <QHBoxLayout>

namespace keldo::gui::wrp
{
namespace
{

// Draws the picture into a square of size by size pixels on the calling thread. A resource that
// does not open gives a transparent icon, not an error, so a mistyped path shows up only as an
// empty button.
QIcon svg_icon(const char* resource, int size)
{
    return QIcon(util::render_svg_file(resource, size, size));
}

} // namespace

// Members are initialised in the order the class declares them, so central_ and status_bar_ must
// stay declared before the layouts and widgets built on them. The label texts given here stand
// until the first set_connection_status.
Keldo_meshwright_wrapper_widget::Keldo_meshwright_wrapper_widget(QWidget* parent)
    : QMainWindow(parent), central_(new QWidget(this)), central_layout_(new QVBoxLayout(central_)),
      status_bar_(new QWidget(central_)), status_layout_(new QHBoxLayout(status_bar_)),
      sliding_panel_(new info::Sliding_widget(status_bar_)), spacer_(new QLabel(status_bar_)),
      left_label_(new QLabel(QStringLiteral("label left"), status_bar_)),
      right_label_(new QLabel(QStringLiteral("label right"), status_bar_)),
      disconnect_button_(new util::Hovered_button(status_bar_)), notification_button_(new QPushButton(this)),
      severity_filter_(new info::Severity_filter_proxy_model(central_))
{
    // A style sheet set on the window also reaches its child widgets, so the parent's font family
    // applies to the whole frame.
    if (parent != nullptr)
        setStyleSheet(QStringLiteral("font: \"%1\";").arg(parent->font().family()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    central_layout_->setAlignment(Qt::AlignCenter);
    central_layout_->setSpacing(0);
    central_layout_->setContentsMargins(0, 0, 0, 0);

    // Equal minimum and maximum fix the bar's height, so extra window height goes to the content.
    status_bar_->setMinimumHeight(60);
    status_bar_->setMaximumHeight(60);
    status_bar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    status_layout_->setAlignment(Qt::AlignRight);
    status_layout_->setSpacing(10);

    // The only widget in the bar with an Expanding policy: it takes the spare width and keeps the
    // labels and buttons at the right.
    sliding_panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spacer_->setMargin(0);
    spacer_->setStyleSheet(QStringLiteral("QLabel{ background-color:transparent; color:transparent;}"));
    spacer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The status texts name the connected system as it announces itself: never read as markup.
    left_label_->setTextFormat(Qt::PlainText);
    right_label_->setTextFormat(Qt::PlainText);
    left_label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    left_label_->setStyleSheet(QStringLiteral("color: white; padding-left: 0px; padding-right: 0px;"));
    right_label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    right_label_->setStyleSheet(QStringLiteral("color: red; padding-left: 0px; padding-right: 0px;"));
    disconnect_button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    disconnect_button_->setStyleSheet(
        QStringLiteral("QPushButton{ background-color: #1cb8e8; color: white;width : 40px; height : 40px; "
                       "padding-left: 0px; "
                       "padding-right: 0px;} QPushButton:pressed { background-color: #4a4a4b;}"));
    disconnect_button_->setText(QString());
    disconnect_button_->setIcon(svg_icon(":/img/keldo_app_mwb_gui/disconnect_button.svg", 40));
    disconnect_button_->setIconSize(QSize(40, 40));
    // The same state as Disconnected: the button appears once set_connection_status reports a
    // connection.
    disconnect_button_->setVisible(false);
    disconnect_button_->setEnabled(false);
    // Until add_notification_button runs, this button is a child of the window and in no layout;
    // left visible, it would be drawn over the window's corner.
    notification_button_->setVisible(false);

    status_layout_->addWidget(sliding_panel_);
    status_layout_->addWidget(spacer_);
    status_layout_->addWidget(left_label_);
    status_layout_->addWidget(right_label_);
    status_layout_->addWidget(disconnect_button_);
    central_layout_->addWidget(status_bar_);
    setCentralWidget(central_);

    connect(disconnect_button_, &QPushButton::clicked, this,
            &Keldo_meshwright_wrapper_widget::connection_status_button_clicked);
    connect(disconnect_button_, &util::Hovered_button::entered, this,
            &Keldo_meshwright_wrapper_widget::connection_status_button_entered);
    connect(disconnect_button_, &util::Hovered_button::quit, this,
            &Keldo_meshwright_wrapper_widget::connection_status_button_quit);
}

// Nothing is deleted by hand: the widgets and layouts have Qt parents and go with the window.
Keldo_meshwright_wrapper_widget::~Keldo_meshwright_wrapper_widget() = default;

// Takes ownership of content through the layout's parent. The former content is deleted at once,
// so no caller may use it after this call. Null leaves the status bar alone in the column.
void Keldo_meshwright_wrapper_widget::set_content_widget(QWidget* content)
{
    delete content_;
    content_ = content;
    if (content_ != nullptr)
    {
        central_layout_->addWidget(content_);
        content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // The status bar goes back to the end.
    central_layout_->removeWidget(status_bar_);
    // addWidget appends, so new content lands below the bar: the order status bar, content becomes
    // content, status bar once the bar is taken out and added again.
    central_layout_->addWidget(status_bar_);
    sliding_panel_->setMaximumWidth(1200);
}

void Keldo_meshwright_wrapper_widget::add_notification_button()
{
    notification_button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    notification_button_->setStyleSheet(
        QStringLiteral("QPushButton { color: transparent; width : 40px; height : 40px; padding: 0px; }"));
    notification_button_->setText(QString());
    notification_button_->setIcon(svg_icon(":/img/keldo_app_mwb_gui/notification_icon.svg", 40));
    notification_button_->setIconSize(QSize(40, 40));
    // setParent hides a widget, so setVisible(true) has to come after it.
    notification_button_->setParent(status_bar_);
    notification_button_->setVisible(true);
    status_layout_->addWidget(notification_button_);
    // Qt::UniqueConnection keeps a repeated call from connecting twice, which would emit the
    // toggle signal twice per click and cancel itself out.
    connect(notification_button_, &QPushButton::clicked, this,
            &Keldo_meshwright_wrapper_widget::on_notification_button_clicked, Qt::UniqueConnection);
}

void Keldo_meshwright_wrapper_widget::set_notification_model(const std::shared_ptr<QAbstractItemModel>& model)
{
    // A null model is ignored and the earlier one stays in use.
    if (!model)
        return;
    // The proxy does not own its source. It is switched before notification_model_ is reassigned,
    // so that assignment cannot release a model the proxy still reads.
    severity_filter_->setSourceModel(model.get());
    notification_model_ = model;
}

void Keldo_meshwright_wrapper_widget::set_connection_status(const QString& left, const QString& right,
                                                            sys::Connection_status status)
{
    left_label_->setText(left);
    right_label_->setText(right);
    switch (status)
    {
    case sys::Connection_status::Connecting:
    case sys::Connection_status::Connected:
    case sys::Connection_status::Disconnecting:
        disconnect_button_->setVisible(true);
        disconnect_button_->setEnabled(true);
        break;
    case sys::Connection_status::Disconnected:
        disconnect_button_->setVisible(false);
        disconnect_button_->setEnabled(false);
        break;
    // Lost leaves the button as the previous status set it: after Connected it stays visible and
    // enabled, after Disconnected it stays hidden.
    case sys::Connection_status::Lost:
        break;
    }
}

// With both texts cleared, a quit that comes before the next entered empties the labels.
void Keldo_meshwright_wrapper_widget::clear_saved_status_texts()
{
    saved_left_.clear();
    saved_right_.clear();
}

void Keldo_meshwright_wrapper_widget::on_minimize_button_clicked()
{
    util::guarded("Keldo_meshwright_wrapper_widget::on_minimize_button_clicked", [&] { showMinimized(); });
}

// The window's state is read at each call, not kept in a flag, so a window maximized by other
// means is also restored.
void Keldo_meshwright_wrapper_widget::on_maximize_button_clicked()
{
    // The frame has no maximize button of its own to give the other icon.
    util::guarded("Keldo_meshwright_wrapper_widget::on_maximize_button_clicked",
                  [&] { isMaximized() ? showNormal() : showMaximized(); });
}

void Keldo_meshwright_wrapper_widget::on_notification_button_clicked()
{
    util::guarded("Keldo_meshwright_wrapper_widget::on_notification_button_clicked",
                  [&] { emit toggle_visibility_of_sliding_panel(); });
}

void Keldo_meshwright_wrapper_widget::connection_status_button_entered()
{
    util::guarded("Keldo_meshwright_wrapper_widget::connection_status_button_entered",
                  [&]
                  {
                      // isHidden tells whether the button itself was hidden, as Disconnected does,
                      // whereas isVisible would also depend on its parents being shown.
                      if (disconnect_button_->isHidden())
                          return;
                      // Both texts must be saved before the labels change. With "Online" and
                      // "Robot" shown, entering gives "Disconnect?" and an empty label, and
                      // quitting brings both back.
                      saved_left_ = left_label_->text();
                      saved_right_ = right_label_->text();
                      left_label_->setText(QStringLiteral("Disconnect?"));
                      right_label_->setText(QString());
                  });
}

void Keldo_meshwright_wrapper_widget::connection_status_button_quit()
{
    util::guarded("Keldo_meshwright_wrapper_widget::connection_status_button_quit",
                  [&]
                  {
                      // If the status went to Disconnected during the hover, the button is hidden
                      // and the labels keep the texts set with that status instead of the saved
                      // ones.
                      if (disconnect_button_->isHidden())
                          return;
                      left_label_->setText(saved_left_);
                      right_label_->setText(saved_right_);
                  });
}

} // namespace keldo::gui::wrp
