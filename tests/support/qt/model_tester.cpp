/*
 * Collects the complaints of QAbstractItemModelTester through a Qt message handler for the whole
 * process. The first live tester empties the list and installs the handler, and the last one puts
 * the earlier handler back. Testers alive at the same time share one list, and other messages go
 * on to the earlier handler.
 */
#include "support/qt/model_tester.h"

#include <mutex>

namespace keldo::test::qt
{
namespace
{

std::mutex complaints_mutex;
QStringList complaints_list;
QtMessageHandler previous_handler = nullptr;
int testers = 0;

void keep_complaint(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
    {
        const std::lock_guard<std::mutex> lock(complaints_mutex);
        if ((context.category != nullptr &&
             QLatin1String(context.category).startsWith(QLatin1String("qt.modeltest"))) ||
            text.contains(QLatin1String("FAIL!")))
        {
            complaints_list << text;
            return;
        }
    }
    if (previous_handler != nullptr)
        previous_handler(type, context, text);
}

} // namespace

Model_tester::Model_tester(QAbstractItemModel* model)
{
    {
        // The lock must end with this block: building the tester already checks the model, and a
        // complaint then takes the same non-recursive mutex.
        const std::lock_guard<std::mutex> lock(complaints_mutex);
        if (testers++ == 0)
        {
            complaints_list.clear();
            previous_handler = qInstallMessageHandler(keep_complaint);
        }
    }
    tester_ = std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Warning);
}

Model_tester::~Model_tester()
{
    tester_.reset();
    const std::lock_guard<std::mutex> lock(complaints_mutex);
    if (--testers == 0)
        qInstallMessageHandler(previous_handler);
}

QStringList Model_tester::complaints() const
{
    const std::lock_guard<std::mutex> lock(complaints_mutex);
    return complaints_list;
}

} // namespace keldo::test::qt
