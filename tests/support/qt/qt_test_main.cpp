// The main of the GUI's GoogleTest programs: listing the tests needs no
// application object; running them gets a QApplication in its own
// Qt_test_environment.
#include "support/qt/qt_test_environment.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    keldo::test::qt::Qt_test_environment environment(
        [](const QString& dialog)
        { ADD_FAILURE() << "A dialog no test answered: " << dialog.toStdString(); });
    QApplication application(argc, argv);
    environment.application_available();
    return RUN_ALL_TESTS();
}
