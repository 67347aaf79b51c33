/*
 * Runs the two sort and filter proxies over one component description model that holds sample
 * types and two discovered devices, and compares the display names that stay visible. The first
 * test drives a single proxy through a chain of settings, so an expectation depends on what
 * earlier steps left switched on. The second test covers the plain filter, which picks its role by
 * name.
 */
#include "keldo/gui/gbu/qml/sort_filter_model.h"
#include "keldo/gui/gbu/qml/sort_filter_proxy_model.h"
#include "keldo/gui/mdl/component_description_model.h"

#include "support/qt/component_descriptions.h"
#include "support/qt/model_tester.h"
#include "support/qt/qt_test.h"

namespace keldo::gui::gbu::qml
{
namespace
{

class Catalogue_filter_test : public test::qt::Qt_test
{
  protected:
    // The rows go in before the proxy gets its source, so the proxy starts on a full model.
    Catalogue_filter_test()
    {
        for (const auto& d : test::qt::sample_descriptions())
            model.add_description(d);
        model.add_discovered_device(test::qt::device("test::Camera", "c1", "Alpha camera"));
        model.add_discovered_device(test::qt::device("test::Finder", "f1", "Bravo finder"));
        proxy.setSourceModel(&model);
    }

    QStringList names() const
    {
        QStringList shown;
        for (int row = 0; row < proxy.rowCount(); ++row)
            shown << proxy.index(row, 0).data(Qt::DisplayRole).toString();
        return shown;
    }

    mdl::Component_description_model model;
    SortFilterProxyModel proxy;
};

TEST_F(Catalogue_filter_test, types_or_devices_keywords_and_discovery_only_types)
{
    // Attached before the first filter change and read only at the end, so its complaints cover
    // the whole chain of changes.
    test::qt::Model_tester tester(&proxy);
    EXPECT_EQ(names(), (QStringList{"Camera", "Clock"}));
    proxy.setActiveFilter(1);
    EXPECT_EQ(names(), (QStringList{"Alpha camera", "Bravo finder"}));
    proxy.setActiveFilter(-1);
    // Types first, each group by name.
    EXPECT_EQ(names(), (QStringList{"Camera", "Clock", "Alpha camera", "Bravo finder"}));
    proxy.set_show_discover_only(true);
    EXPECT_EQ(names(), (QStringList{"Camera", "Clock", "Finder", "Alpha camera", "Bravo finder"}));

    // Devices go with their type here: "video" drops only Clock, and hiding the same keyword below
    // leaves only Clock.
    proxy.set_show_keyword_ids({"video"});
    EXPECT_EQ(names(), (QStringList{"Camera", "Finder", "Alpha camera", "Bravo finder"}));
    proxy.set_show_keyword_ids({});
    proxy.set_hide_keyword_ids({"video"});
    EXPECT_EQ(names(), (QStringList{"Clock"}));
    proxy.set_hide_keyword_ids({});

    // Neither visible name contains "sensor", so the match does not come from the display name.
    proxy.set_filter_fixed_string("#sensor");
    EXPECT_EQ(names(), (QStringList{"Camera", "Alpha camera"}));
    proxy.set_filter_fixed_string("");

    // The property alone waits for the next re-filtering.
    proxy.set_active_filter_value(0);
    // Still the five rows of filter -1. The next setter re-filters and applies the waiting 0 too,
    // so both devices vanish together with Finder.
    EXPECT_EQ(proxy.rowCount(), 5);
    proxy.set_show_discover_only(false);
    EXPECT_EQ(names(), (QStringList{"Camera", "Clock"}));
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join('\n').toStdString();
}

TEST_F(Catalogue_filter_test, the_plain_filter_finds_its_role_by_name)
{
    SortFilterModel plain;
    plain.setSourceModel(&model);
    EXPECT_EQ(plain.getRole("keywords"), mdl::description_role::keywords);
    EXPECT_EQ(plain.getRole("nope"), 0);
    plain.set_filter_role_name("id");
    EXPECT_EQ(plain.filter_role_name(), "id");
    // Upper case still finds "test::Clock", so the match ignores case and accepts part of the id.
    plain.set_filter_fixed_string("CLOCK");
    ASSERT_EQ(plain.rowCount(), 1);
    EXPECT_EQ(plain.index(0, 0).data(mdl::description_role::id), QVariant("test::Clock"));
    // An unknown name gives role 0, which is Qt::DisplayRole.
    plain.set_filter_role_name("nope");
    EXPECT_EQ(plain.filterRole(), 0);
}

} // namespace
} // namespace keldo::gui::gbu::qml
