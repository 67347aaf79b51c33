// The set-up of the GUI's QtQuickTest runs: a Qt_test_environment, our QML
// types under the modules the GUI registers them in ("Keldo" 1.0,
// "com.Highlight_component" 1.0), the icon-font image provider
// "icon_provider", and the context properties and image providers that the
// test adds (its mocks).
#pragma once

#include "support/qt/qt_test_environment.h"

#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <memory>

namespace keldo::test::qt
{

// The GUI's QML types of keldo/gui; safe to call more than once.
void register_keldo_qml_types();

class Quick_test_setup : public QObject
{
    Q_OBJECT

  public:
    using Engine_hook = std::function<void(QQmlEngine&)>;

    // engine_hook adds the test's context properties and image providers.
    explicit Quick_test_setup(Engine_hook engine_hook = {});
    ~Quick_test_setup() override;

  public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);

  private:
    std::unique_ptr<Qt_test_environment> environment_;
    Engine_hook engine_hook_;
};

// The mocks of a QML test folder: each folder's runner defines it.
void add_mock_context(QQmlEngine& engine);

// Runs the QML test cases of a file or folder from inside a running test
// program (the application exists); 0 when all passed.
int run_quick_tests(const char* name, const QString& source, Quick_test_setup::Engine_hook engine_hook);

} // namespace keldo::test::qt
