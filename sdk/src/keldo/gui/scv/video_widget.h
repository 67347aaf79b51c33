// The scene viewer's video pane: a Qt Quick view of "qrc:/main.qml" with a
// Video tab (one VideoItem per source the video controller lists, and
// "Save screenshots") and a Setup tab (one projection scene per scene of the
// displayed set-up), fed through context properties.
#pragma once

#include <QObject>
#include <QQuickView>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace keldo::gui::scv
{

class Video_controller;

// The tab titles of the scene, exposed to it as "i18n".
class Video_widget_i18n : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString tab0 READ tab0 CONSTANT)
    Q_PROPERTY(QString tab1 READ tab1 CONSTANT)

  public:
    explicit Video_widget_i18n(QObject* parent = nullptr) : QObject(parent) {}

    QString tab0() const { return tr("Video"); }
    QString tab1() const { return tr("Setup"); }
};

class Video_widget : public QWidget
{
    Q_OBJECT

  public:
    explicit Video_widget(QWidget* parent = nullptr);

    // Joins the scene to the controller: its lists, its scenes and the
    // Setup tab's stack. Null does nothing.
    void set_controller(Video_controller* controller);

    QQuickView* view() const { return view_; }

  public slots:
    void on_model_changed(QStringList queries, QStringList names);
    void on_scene_changed(QStringList names);

  private:
    QQuickView* view_;
};

} // namespace keldo::gui::scv
