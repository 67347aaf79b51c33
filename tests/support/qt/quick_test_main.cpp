// The QtQuickTest runner of a folder of tst_*.qml files: our QML types and
// the folder's mocks (add_mock_context) in a Qt_test_environment.
#include "support/qt/quick_test_setup.h"

#include <QtQuickTest>

namespace
{

class Setup : public keldo::test::qt::Quick_test_setup
{
  public:
    Setup() : Quick_test_setup([](QQmlEngine& engine) { keldo::test::qt::add_mock_context(engine); }) {}
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(keldo_qml, Setup)
