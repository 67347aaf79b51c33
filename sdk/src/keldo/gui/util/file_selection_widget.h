// A labelled, read-only path field with a button that opens a file dialog
// at the last location chosen ("last_location_key" of the settings).
#pragma once

#include <QLineEdit>
#include <QWidget>

#include <string>

namespace keldo::gui::util
{

class File_selection_widget : public QWidget
{
    Q_OBJECT

  public:
    // mode 0 opens a file, 1 saves one; any other shows no dialog.
    File_selection_widget(QWidget* parent, int mode, const std::string& title, const QString& name_filter);

    // Empties the path field without a signal.
    void clear();

  signals:
    void path_selected(const std::string& path);

  private slots:
    void on_button_select_file_clicked();

  private:
    int mode_;
    QString name_filter_;
    QLineEdit* path_;
};

} // namespace keldo::gui::util
