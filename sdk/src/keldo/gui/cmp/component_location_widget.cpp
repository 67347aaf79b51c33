/*
 * Lets the user edit a list of component paths and keeps it in a text file with one path per line.
 * A newly chosen path, a deletion and a clearing each change the list widget first and then write
 * the whole file again, while the ok button only announces the list. Selecting another system
 * switches file_path_ to a file named after its host, so later reads and writes go there. The list
 * starts empty until reload or a system change fills it.
 */
#include "keldo/gui/cmp/component_location_widget.h"

#include "keldo/gui/cmp/remote_file_system_dialog.h"
#include "keldo/gui/mdl/remote_file_system_model.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/log/logger.h"
#include "keldo/util/replace_file.h"
#include "keldo/util/safe_name_part.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QTextStream>

#include <cstring>

namespace keldo::gui::cmp
{
namespace
{

QPushButton* icon_button(const char* resource, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("limited_size"));
    button->setIcon(QIcon(QString::fromLatin1(resource)));
    return button;
}

QString in_current_folder(const std::string& file_name)
{
    return QDir::currentPath() + QLatin1Char('/') + QString::fromStdString(file_name);
}

} // namespace

std::string component_location_file_name(const std::string& host_name)
{
    return keldo::util::safe_name_part(host_name) + "_component_location.cfg";
}

// At least one character other than a dot has to stand before the extension, so "tool.so" matches
// and ".so" does not.
const QString& Component_location_widget::plugin_file_pattern()
{
    static const QString pattern = QStringLiteral(R"([^\.]+(\.dll|\.so|\.dylib))");
    return pattern;
}

Component_location_widget::Component_location_widget(QWidget* parent)
    : QWidget(parent), title_(new QLabel(QStringLiteral("Select new location of components"), this)),
      list_(new QListWidget(this)),
      select_file_(icon_button(":/img/keldo_gui_cmp/select_file_white.png", this)),
      select_dir_(icon_button(":/img/keldo_gui_cmp/select_dir_white.png", this)),
      delete_(icon_button(":/img/keldo_gui_cmp/delete_white.png", this)),
      clear_(icon_button(":/img/keldo_gui_cmp/clear_white.png", this)),
      ok_(icon_button(":/img/keldo_gui_cmp/check_white.png", this)),
      file_path_(in_current_folder("component_location.cfg"))
{
    title_->setObjectName(QStringLiteral("subtitle_widget"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* layout = new QGridLayout(this);
    layout->addWidget(title_, 0, 0, 1, 8);
    layout->addWidget(list_, 1, 0, 8, 7);
    layout->addWidget(select_file_, 1, 7);
    layout->addWidget(select_dir_, 2, 7);
    layout->addWidget(delete_, 4, 7);
    layout->addWidget(clear_, 5, 7);
    layout->addWidget(ok_, 8, 7);
    connect(ok_, &QPushButton::clicked, this, &Component_location_widget::on_button_ok_clicked);
    connect(select_file_, &QPushButton::clicked, this,
            &Component_location_widget::on_button_select_file_clicked);
    connect(select_dir_, &QPushButton::clicked, this,
            &Component_location_widget::on_button_select_dir_clicked);
    connect(delete_, &QPushButton::clicked, this, &Component_location_widget::on_button_delete_clicked);
    connect(clear_, &QPushButton::clicked, this, &Component_location_widget::on_button_clear_clicked);
}

Component_location_widget::~Component_location_widget() = default;

void Component_location_widget::set_remote_file_system_model(mdl::Remote_file_system_model* model)
{
    model_ = model;
    // Only dialogs that already exist need the new model here; those created later take it from
    // model_ in chooser.
    for (auto* chooser : {file_chooser_, folder_chooser_})
        if (chooser != nullptr)
            chooser->set_model(model);
}

void Component_location_widget::on_current_system_changed(
    std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>& system)
{
    util::guarded("Component_location_widget::on_current_system_changed",
                  [&]
                  {
                      // A null system changes nothing: the list and the file of the previous one
                      // stay in use.
                      if (system)
                          change_system(*system);
                  });
}

// The list is emptied and the file path switched whatever the kind. Kind 1 hides the widget, kind
// 2 shows it and loads the host's file; with another value the visibility stays as it was and the
// list remains empty.
void Component_location_widget::change_system(
    const keldo::msg::controlmessages::v1::Discovered_system_safe& system)
{
    list_->clear();
    std::uint32_t kind = 0;
    {
        const auto record = system.read();
        file_path_ = in_current_folder(component_location_file_name(record->hostname()));
        kind = lyr::msg::sys::discovered_system_kind(*record);
    }
    if (kind == 1)
    {
        hide();
        setMaximumHeight(0);
    }
    else if (kind == 2)
    {
        show();
        // Undoes the zero height limit of the hidden state; show alone would leave the widget
        // without height.
        setMaximumHeight(1000);
        reload();
    }
}

void Component_location_widget::reload()
{
    list_->clear();
    QFile file(file_path_);
    // A file that cannot be opened, such as one not yet written for this host, leaves the list
    // empty without a message.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    // Has to match the UTF-8 that save writes, or paths with characters beyond ASCII could be read
    // wrongly.
    in.setCodec("UTF-8");
    while (!in.atEnd())
    {
        const QString line = in.readLine();
        if (!line.isEmpty())
            list_->addItem(line);
    }
}

void Component_location_widget::save() const
{
    QString text;
    for (int i = 0; i < list_->count(); ++i)
        text += list_->item(i)->text() + QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    const std::filesystem::path path(QFile::encodeName(file_path_).toStdString());
    // A failed write is only logged: the list on screen keeps the change while the file does not
    // have it.
    if (const auto failure =
            keldo::util::replace_file(path, std::string_view(bytes.constData(), bytes.size()),
                                      keldo::util::Replaced_mode::Keep_existing))
        KELDO_LOG(Warning, "The component locations could not be written to '" + path.string() +
                               "': " + std::strerror(failure->error) + ".");
}

void Component_location_widget::add_location(const QString& path)
{
    if (path.isEmpty())
        return;
    // Paths that differ only in case count as duplicates: with "/opt/Tools" in the list,
    // "/opt/tools" is dropped and nothing is saved.
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->text().compare(path, Qt::CaseInsensitive) == 0)
            return;
    list_->addItem(path);
    save();
}

Remote_file_system_dialog& Component_location_widget::chooser(bool folders)
{
    // A reference to the member pointer, so the assignment below stores the new dialog for the
    // next call. Each dialog is built on first use and, as a child of this widget, is deleted with
    // it.
    auto*& chooser = folders ? folder_chooser_ : file_chooser_;
    if (chooser == nullptr)
    {
        chooser = new Remote_file_system_dialog(this);
        if (folders)
        {
            chooser->set_folders_only(true);
            chooser->setWindowTitle(QStringLiteral("Open Directory"));
        }
        else
        {
            chooser->set_filter(
                QRegularExpression(plugin_file_pattern(), QRegularExpression::CaseInsensitiveOption), 0);
            chooser->setWindowTitle(QStringLiteral("Open Component"));
        }
        if (model_ != nullptr)
            chooser->set_model(model_);
        chooser->resize(400, 500);
    }
    return *chooser;
}

void Component_location_widget::choose(bool folders)
{
    auto& dialog = chooser(folders);
    // The dialog can be shown without a model, but a choice made in it is then dropped, because
    // path_of needs one.
    if (dialog.exec() != QDialog::Accepted || model_ == nullptr)
        return;
    const QModelIndex entry = dialog.chosen_entry();
    if (entry.isValid())
        add_location(QString::fromStdString(model_->path_of(entry)));
}

void Component_location_widget::on_button_select_file_clicked()
{
    util::guarded("Component_location_widget::on_button_select_file_clicked", [&] { choose(false); });
}

void Component_location_widget::on_button_select_dir_clicked()
{
    util::guarded("Component_location_widget::on_button_select_dir_clicked", [&] { choose(true); });
}

void Component_location_widget::on_button_delete_clicked()
{
    util::guarded("Component_location_widget::on_button_delete_clicked",
                  [&]
                  {
                      // selectedItems returns a list of its own, so the items can be deleted while
                      // it is walked; deleting an item also takes it out of the widget.
                      qDeleteAll(list_->selectedItems());
                      save();
                  });
}

void Component_location_widget::on_button_clear_clicked()
{
    util::guarded("Component_location_widget::on_button_clear_clicked",
                  [&]
                  {
                      list_->clear();
                      save();
                  });
}

void Component_location_widget::on_button_ok_clicked()
{
    // No save is needed here, because adding, deleting and clearing have each tried to write the
    // file already.
    util::guarded("Component_location_widget::on_button_ok_clicked",
                  [&] { emit location_list_changed(list_); });
}

} // namespace keldo::gui::cmp
