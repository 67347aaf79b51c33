// A push button that tells when the mouse enters and leaves it.
#pragma once

#include <QPushButton>

namespace keldo::gui::util
{

class Hovered_button : public QPushButton
{
    Q_OBJECT

  public:
    using QPushButton::QPushButton;

  signals:
    void entered();
    void quit();

  protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

} // namespace keldo::gui::util
