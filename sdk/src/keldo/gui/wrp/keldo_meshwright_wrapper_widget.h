// The frame window around each of the GUI's module windows: the module's
// content above a status bar with the connection status of the current
// system, a disconnect button that shows itself on hover, the notification
// button and a sliding notification panel.
#pragma once

#include "keldo/gui/info/severity_filter_proxy_model.h"
#include "keldo/gui/info/sliding_widget.h"
#include "keldo/gui/sys/connection_status.h"
#include "keldo/gui/util/hovered_button.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace keldo::gui::wrp
{

class Keldo_meshwright_wrapper_widget : public QMainWindow
{
    Q_OBJECT

  public:
    explicit Keldo_meshwright_wrapper_widget(QWidget* parent = nullptr);
    ~Keldo_meshwright_wrapper_widget() override;

    // Deletes the previous content; the status bar stays the last item.
    void set_content_widget(QWidget* content);
    void add_notification_button();
    // An empty pointer changes nothing.
    void set_notification_model(const std::shared_ptr<QAbstractItemModel>& model);
    void set_connection_status(const QString& left, const QString& right, sys::Connection_status status);
    void clear_saved_status_texts();

    QWidget* content_widget() const { return content_; }
    QWidget* status_bar() const { return status_bar_; }
    QVBoxLayout* central_layout() const { return central_layout_; }
    QLabel* left_label() const { return left_label_; }
    QLabel* right_label() const { return right_label_; }
    util::Hovered_button* disconnect_button() const { return disconnect_button_; }
    QPushButton* notification_button() const { return notification_button_; }
    info::Sliding_widget* sliding_panel() const { return sliding_panel_; }
    info::Severity_filter_proxy_model* severity_filter() const { return severity_filter_; }

  signals:
    void toggle_visibility_of_sliding_panel();
    void close_button_clicked();
    void connection_status_button_clicked();
    void configuration_button_clicked();
    void disconnect_requested();
    void panel_opened(bool opened);

  public slots:
    void on_minimize_button_clicked();
    void on_maximize_button_clicked();
    void on_notification_button_clicked();
    void connection_status_button_entered();
    void connection_status_button_quit();

  private:
    QWidget* central_;
    QVBoxLayout* central_layout_;
    QWidget* content_ = nullptr;
    QWidget* status_bar_;
    QHBoxLayout* status_layout_;
    info::Sliding_widget* sliding_panel_;
    QLabel* spacer_;
    QLabel* left_label_;
    QLabel* right_label_;
    util::Hovered_button* disconnect_button_;
    QPushButton* notification_button_;
    info::Severity_filter_proxy_model* severity_filter_;
    // The model the filter reads; kept alive with the frame.
    std::shared_ptr<QAbstractItemModel> notification_model_;
    QString saved_left_;
    QString saved_right_;
};

} // namespace keldo::gui::wrp
