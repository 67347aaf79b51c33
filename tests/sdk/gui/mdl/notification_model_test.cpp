/*
 * Fills Notification_model with log messages and reads them back directly and through
 * Severity_filter_proxy_model. The model appends messages, drops the oldest beyond one hundred and
 * derives the shown text, severity name and icon from the optional fields. The proxy sits on top,
 * sorting by the row number column and hiding rows below a minimum severity, while the source
 * keeps its rows.
 */
#include "keldo/gui/info/severity_filter_proxy_model.h"
#include "keldo/gui/mdl/notification_model.h"

#include "keldo/exception.h"
#include "support/qt/model_tester.h"
#include "support/qt/qt_test.h"

#include <QIcon>

namespace keldo::gui::mdl
{
namespace
{

namespace r = notification_role;
using Log_message = Notification_model::Log_message;

// Fields that are not given stay unset in the message, so the tests can tell an absent severity or
// multiplicity from an explicit one.
Log_message message(const std::string& text, std::optional<Log_message::Severity> severity = {},
                    std::optional<std::uint32_t> multiplicity = {})
{
    Log_message m;
    m.set_message(text);
    if (severity)
        m.set_severity(*severity);
    if (multiplicity)
        m.set_multiplicity(*multiplicity);
    return m;
}

class Notification_model_test : public test::qt::Qt_test
{
};

// Column 0 is the row number, so a removal renumbers every later row (the
// model announces that with dataChanged); the item model tester would take
// that for a corrupted removal and watches the filling only.
TEST_F(Notification_model_test, keeps_the_newest_hundred_and_removes_only_rows_of_the_list)
{
    Notification_model model;
    // One more than the limit: "message 1" is dropped, row 0 holds "message 2" and row 99 holds
    // "message 101". Column 0 counts from zero, so the last row shows 99.
    for (int i = 1; i <= 101; ++i)
        model.add_notification(message("message " + std::to_string(i)));
    ASSERT_EQ(model.rowCount(), 100);
    EXPECT_EQ(model.index(0, 2).data().toString(), "message 2");
    EXPECT_EQ(model.index(99, 0).data().toUInt(), 99u);
    // Without a text nothing is added.
    model.add_notification(Log_message());
    EXPECT_EQ(model.index(99, 2).data().toString(), "message 101");

    // A range that does not fit is refused as a whole, not trimmed: row 100 is one past the end,
    // and 98 + 3 = 101 reaches beyond the 100 rows.
    EXPECT_FALSE(model.removeRows(100, 1));
    EXPECT_FALSE(model.removeRows(98, 3));
    EXPECT_FALSE(model.removeRows(-1, 1));
    EXPECT_EQ(model.rowCount(), 100);
    // Rows 0 to 97 hold messages 2 to 99, so messages 100 and 101 remain and are renumbered 0 and
    // 1.
    EXPECT_TRUE(model.removeRows(0, 98));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 2).data().toString(), "message 100");
    EXPECT_EQ(model.index(1, 0).data().toUInt(), 1u);
}

TEST_F(Notification_model_test, texts_multiplicities_severities_and_icons)
{
    Notification_model model;
    test::qt::Model_tester tester(&model);
    model.add_notification(message("again", Log_message::SEV_WARNING, 3));
    model.add_notification(message("once", Log_message::SEV_ERROR, 1));
    model.add_notification(message("plain"));
    // The count is put before the text from two repeats at the latest, but not for one. The role
    // returns the bare number, and 0 when the message had none.
    EXPECT_EQ(model.index(0, 2).data().toString(), "(3 times) again");
    EXPECT_EQ(model.index(0, 0).data(r::multiplicity).toUInt(), 3u);
    EXPECT_EQ(model.index(1, 2).data().toString(), "once");
    EXPECT_EQ(model.index(1, 2).data(r::multiplicity).toUInt(), 1u);
    EXPECT_EQ(model.index(2, 2).data(r::multiplicity).toUInt(), 0u);
    // A message without a severity counts as info.
    EXPECT_EQ(model.index(2, 3).data().toString(), "Info");
    EXPECT_EQ(model.index(2, 1).data(Qt::ToolTipRole).toString(), "Information");
    EXPECT_EQ(model.index(0, 1).data(r::severity).toString(), "Warning");
    // 132 is Qt::AlignCenter, that is AlignHCenter (4) plus AlignVCenter (128).
    EXPECT_EQ(model.index(0, 1).data(Qt::TextAlignmentRole).toInt(), 132);
    const QIcon icon = model.index(0, 1).data(Qt::DecorationRole).value<QIcon>();
    EXPECT_FALSE(icon.pixmap(40, 40).isNull());
    EXPECT_FALSE(icon.pixmap(40, 40, QIcon::Selected).isNull());
    EXPECT_FALSE(model.index(0, 2).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.index(5, 2).data().isValid());
    EXPECT_EQ(model.roleNames().size(), 3);
    model.reset_model();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join("\n").toStdString();
}

TEST_F(Notification_model_test, the_severity_filter_hides_the_lower_severities)
{
    Notification_model model;
    info::Severity_filter_proxy_model proxy;
    proxy.setSourceModel(&model);
    proxy.setDynamicSortFilter(true);
    // Descending by row number puts the newest message on top, so "error", added last, is in row
    // 0.
    proxy.sort(0, Qt::DescendingOrder);
    // The tester watches the proxy here, so it checks the inserts and removals that filtering
    // produces.
    test::qt::Model_tester tester(&proxy);
    // The default minimum is 1, which hides debug and leaves three of the four messages.
    EXPECT_EQ(proxy.minimum_severity(), 1);
    model.add_notification(message("debug", Log_message::SEV_DEBUG));
    model.add_notification(message("info", Log_message::SEV_INFO));
    model.add_notification(message("warning", Log_message::SEV_WARNING));
    model.add_notification(message("error", Log_message::SEV_ERROR));
    EXPECT_EQ(proxy.rowCount(), 3);
    EXPECT_EQ(proxy.index(0, 2).data().toString(), "error");

    // The minimum can be given as a severity name or as a number; "Warning" is the same as 2.
    proxy.set_minimum_severity(std::string("Warning"));
    ASSERT_EQ(proxy.rowCount(), 2);
    EXPECT_EQ(proxy.index(1, 2).data().toString(), "warning");
    EXPECT_EQ(model.rowCount(), 4);
    // An unknown name throws and leaves the earlier minimum of 2 in force.
    EXPECT_THROW(proxy.set_minimum_severity(std::string("Loud")), Bad_enum_storage_string);
    EXPECT_EQ(proxy.minimum_severity(), 2);
    proxy.set_minimum_severity(0);
    EXPECT_EQ(proxy.rowCount(), 4);
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join("\n").toStdString();
}

} // namespace
} // namespace keldo::gui::mdl
