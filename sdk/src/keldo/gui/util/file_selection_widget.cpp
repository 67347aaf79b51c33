/*
 * Lays out the title, path field and button; a click asks choose_file for a path, remembers it in
 * QSettings, shows it and emits path_selected. The settings key is the same for every instance, so
 * a choice made in one widget decides where another opens next.
 */
#include "keldo/gui/util/file_selection_widget.h"

#include "keldo/gui/util/dialogs.h"
#include "keldo/gui/util/qt_boundary.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

namespace keldo::gui::util
{
namespace
{

const QString last_location_key = QStringLiteral("last_location_key");

} // namespace

File_selection_widget::File_selection_widget(QWidget* parent, int mode, const std::string& title,
                                             const QString& name_filter)
    : QWidget(parent), mode_(mode), name_filter_(name_filter), path_(new QLineEdit(this))
{
    auto* label = new QLabel(QString::fromStdString(title), this);
    label->setObjectName(QStringLiteral("subtitle_widget"));
    label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    // Disabled so that the user cannot type a path; the text changes through the dialog or clear.
    path_->setEnabled(false);
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("limited_size"));
    button->setIcon(QIcon(QStringLiteral(":/img/keldo_gui_cmp/select_file_white.png")));
    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0, 1, 2);
    layout->addWidget(path_, 1, 0);
    layout->addWidget(button, 1, 1);
    connect(button, &QPushButton::clicked, this, &File_selection_widget::on_button_select_file_clicked);
}

void File_selection_widget::clear()
{
    path_->clear();
}

void File_selection_widget::on_button_select_file_clicked()
{
    guarded("File_selection_widget::on_button_select_file_clicked",
            [&]
            {
                QSettings settings;
                // Until a file has been chosen, the dialog starts in the documents folder.
                const QString folder =
                    settings
                        .value(last_location_key,
                               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                        .toString();
                QString path;
                // Any other mode leaves the path empty and goes on exactly like a cancelled
                // dialog.
                if (mode_ == 0 || mode_ == 1)
                {
                    File_dialog_request request;
                    request.parent = this;
                    request.mode = mode_ == 0 ? File_dialog_mode::open : File_dialog_mode::save;
                    request.title = mode_ == 0 ? QStringLiteral("Open File") : QStringLiteral("Save File");
                    request.folder = folder;
                    request.filter = name_filter_;
                    path = choose_file(request);
                }
                // Cancelling keeps the remembered location. The file's full path is stored, not
                // its folder: after /data/a.csv the next dialog opens in /data with a.csv
                // preselected.
                if (!path.isEmpty())
                    settings.setValue(last_location_key, QFileInfo(path).absoluteFilePath());
                // A cancelled dialog also empties the field and emits an empty path, so receivers
                // must accept one.
                path_->setText(path);
                emit path_selected(path.toUtf8().toStdString());
            });
}

} // namespace keldo::gui::util
