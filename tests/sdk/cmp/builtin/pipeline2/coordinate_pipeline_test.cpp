// Two coordinate combiners on one branch inside a pipeline run by the
// synchronous scheduler engine: the system coordinates of the location stream
// tag the data stream, other branches stay untouched.
#include "../builtin_pipeline_fixture.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_catalog.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"

#include "support/component/component_outputs.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace keldo::test;
namespace pbc = keldo::pb::container::v1;

const std::string combiner_type = "keldo::cmp::msg::Coordinate_combiner_component";

std::shared_ptr<keldo::cmp::msg::Base_type_safe_message> location_message(double x, double y)
{
    pbc::BaseType container;
    container.set_sourceid("gps");
    auto& coordinate = *container.add_coordinates();
    coordinate.set_mytype(pbc::coordinates::Coordinate::Geographic);
    coordinate.set_systemcoordinate(true);
    auto& geographic = *coordinate.MutableExtension(pbc::coordinates::Geographic::coordinate);
    geographic.set_x(x);
    geographic.set_y(y);
    return keldo::cmp::builtin::make_base_type_safe_message(
        std::make_shared<keldo::cmp::msg::Base_type_safe>(std::in_place, std::move(container)));
}

std::shared_ptr<keldo::cmp::msg::Base_type_safe_message> data_message()
{
    pbc::BaseType container;
    container.set_sourceid("camera");
    return keldo::cmp::builtin::make_base_type_safe_message(
        std::make_shared<keldo::cmp::msg::Base_type_safe>(std::in_place, std::move(container)));
}

using Coordinate_pipeline = Engine_test;

TEST_F(Coordinate_pipeline, the_data_branch_is_tagged_with_the_latest_system_coordinate)
{
    struct Case
    {
        const char* data_branch;
        bool tagged;
    };
    const std::vector<Case> cases = {{"7", true}, {"8", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("data branch ") + c.data_branch);
        const auto engine = build_builtin_engine(v2_pipeline(
            input_pipe(1, "loc") + input_pipe(2, "data") +
            component(3, "locator", combiner_type, property("branch", "7")) +
            component(4, "tagger", combiner_type, property("branch", c.data_branch)) +
            component(5, "sink", sink_type()) + connection(1, "", 3, "input") + connection(2, "", 4, "input") +
            connection(3, "output", 5, "input") + connection(4, "output", 5, "input")));
        ASSERT_NE(engine, nullptr);
        keldo::sch::Scheduler_pipe::Source_signal loc;
        keldo::sch::Scheduler_pipe::Source_signal data;
        ASSERT_TRUE(pipe_of(*engine, "loc")->attach_source(loc));
        ASSERT_TRUE(pipe_of(*engine, "data")->attach_source(data));
        const auto locator = any_component(*engine, "locator");
        const auto tagger = any_component(*engine, "tagger");
        ASSERT_NE(locator, nullptr);
        ASSERT_NE(tagger, nullptr);
        Component_outputs located(*locator);
        Component_outputs tagged(*tagger);
        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());

        loc(location_message(4.5, 52.25));
        ASSERT_TRUE(wait_until([&] { return located.count() >= 1; }));
        data(data_message());
        ASSERT_TRUE(wait_until([&] { return tagged.count() >= 1; }));
        loc(location_message(5.5, 53.0));
        ASSERT_TRUE(wait_until([&] { return located.count() >= 2; }));
        data(data_message());
        ASSERT_TRUE(wait_until([&] { return tagged.count() >= 2; }));
        engine->stop();

        // The location stream passes with its own coordinate only.
        for (const auto& message : located.on("output"))
            EXPECT_EQ(container_of(message).coordinates_size(), 1);

        const auto outputs = tagged.on("output");
        ASSERT_EQ(outputs.size(), 2u);
        const std::vector<double> xs = {4.5, 5.5};
        for (std::size_t i = 0; i < outputs.size(); ++i)
        {
            const auto container = container_of(outputs[i]);
            EXPECT_EQ(container.sourceid(), "camera");
            if (!c.tagged)
            {
                EXPECT_EQ(container.coordinates_size(), 0);
                continue;
            }
            ASSERT_EQ(container.coordinates_size(), 1);
            const auto& coordinate = container.coordinates(0);
            EXPECT_EQ(coordinate.mytype(), pbc::coordinates::Coordinate::Geographic);
            EXPECT_TRUE(coordinate.systemcoordinate());
            EXPECT_EQ(coordinate.GetExtension(pbc::coordinates::Geographic::coordinate).x(), xs[i]);
        }
    }
}

} // namespace
