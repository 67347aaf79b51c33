// The folders and files on a System V2 service's machine from which the user
// asks it to load more components (LOAD_COMPONENTS): a list kept per machine
// in a small text file in the working directory, added to through the
// remote file choosers.
#pragma once

#include "keldo/gui/util/discovered_system_safe.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

namespace keldo::gui::mdl
{
class Remote_file_system_model;
}

namespace keldo::gui::cmp
{

class Remote_file_system_dialog;

// "<host>_component_location.cfg" with the host name as one file-name part
// (separators, "..", blanks and control characters made "_"), so that the
// file lies in the folder whatever a remote announcement names.
std::string component_location_file_name(const std::string& host_name);

class Component_location_widget : public QWidget
{
    Q_OBJECT

  public:
    // The file pattern of component plugins.
    static const QString& plugin_file_pattern();

    explicit Component_location_widget(QWidget* parent = nullptr);
    ~Component_location_widget() override;

    // Not owned; handed to the choosers that exist already.
    void set_remote_file_system_model(mdl::Remote_file_system_model* model);
    // Reads the locations file into the list.
    void reload();
    // Adds a path unless one equal ignoring case is listed, and saves.
    void add_location(const QString& path);

    const QString& file_path() const { return file_path_; }
    QListWidget* location_list() const { return list_; }
    QPushButton* select_file_button() const { return select_file_; }
    QPushButton* select_dir_button() const { return select_dir_; }
    QPushButton* delete_button() const { return delete_; }
    QPushButton* clear_button() const { return clear_; }
    QPushButton* ok_button() const { return ok_; }
    // Null until first used.
    Remote_file_system_dialog* file_chooser() const { return file_chooser_; }
    Remote_file_system_dialog* folder_chooser() const { return folder_chooser_; }
    // Made on first use.
    Remote_file_system_dialog& chooser(bool folders);

  signals:
    void location_list_changed(QListWidget* location_list);

  public slots:
    void on_current_system_changed(
        std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>& system);
    void on_button_ok_clicked();
    void on_button_select_file_clicked();
    void on_button_select_dir_clicked();
    void on_button_delete_clicked();
    void on_button_clear_clicked();

  private:
    void choose(bool folders);
    void save() const;
    void change_system(const keldo::msg::controlmessages::v1::Discovered_system_safe& system);

    QLabel* title_;
    QListWidget* list_;
    QPushButton* select_file_;
    QPushButton* select_dir_;
    QPushButton* delete_;
    QPushButton* clear_;
    QPushButton* ok_;
    QString file_path_;
    mdl::Remote_file_system_model* model_ = nullptr;
    Remote_file_system_dialog* file_chooser_ = nullptr;
    Remote_file_system_dialog* folder_chooser_ = nullptr;
};

} // namespace keldo::gui::cmp
