// The Serial IMU Reader against the NGIMU script at 100 Hz on a
// pseudo-terminal: one message per period of the frequency, with the latest
// vectors in their units.
#include "support/peers/serial_device.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using namespace std::chrono_literals;

std::shared_ptr<const pbc::BaseType> container_of(const cmp::Component::Input_message& message)
{
    const auto read =
        cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
    return std::make_shared<pbc::BaseType>(*read);
}

class Serial_imu_reader_test : public ::testing::Test
{
  protected:
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_ =
        ext::bst::asio::Io_service_context::instance();
    Temporary_folder folder_;
};

TEST_F(Serial_imu_reader_test, sends_the_latest_samples_once_per_period)
{
    struct Case
    {
        double frequency;
        double period_ms;
    };
    for (const Case& c : std::vector<Case>{{20.0, 50.0}, {0.5, 50.0}, {100.0, 10.0}})
    {
        SCOPED_TRACE(c.frequency);
        Serial_device imu(folder_.path(), "imu" + std::to_string(static_cast<int>(c.frequency * 10)));
        auto component = create_plugin("imu_reader_serial", "imu");
        set_value(*component, "device_name", imu.device());
        set_value(*component, "frequency", c.frequency);
        Component_outputs outputs(*component);
        ASSERT_TRUE(component->initialize_component({}));
        ASSERT_TRUE(component->start_component());
        imu.start("ngimu.py", "100 400");
        // Samples first, then one second of messages.
        ASSERT_TRUE(wait_until(
            [&]
            {
                const auto all = outputs.on("output");
                return !all.empty() && container_of(all.back())->sensors_size() == 4;
            }));
        outputs.clear();
        std::this_thread::sleep_for(1s);
        component->stop_component();
        const auto messages = outputs.on("output");
        ASSERT_GE(messages.size(), 2u);
        const auto first = container_of(messages.front());
        const auto last = container_of(messages.back());
        const auto stamp = [](const pbc::BaseType& m) {
            return static_cast<double>(
                m.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate).stamp());
        };
        const double mean_ms =
            (stamp(*last) - stamp(*first)) / 1000.0 / static_cast<double>(messages.size() - 1);
        // A period runs from the start of one message to the start of the
        // next: a loaded machine can stretch it, never shorten it.
        EXPECT_GE(mean_ms, c.period_ms * 0.9) << messages.size() << " messages";
        EXPECT_LE(mean_ms, c.period_ms * 1.6) << messages.size() << " messages";
        EXPECT_LE(static_cast<double>(messages.size()), 1000.0 / c.period_ms * 1.2);
        EXPECT_GE(static_cast<double>(messages.size()), 1000.0 / c.period_ms / 1.6 * 0.8);

        EXPECT_EQ(last->sourceid(), "imu");
        ASSERT_EQ(last->sensors_size(), 4);
        const std::vector<pbc::units::Unit::UnitType> units = {pbc::units::Unit::Degree_sec,
                                                               pbc::units::Unit::g, pbc::units::Unit::G,
                                                               pbc::units::Unit::Quaternion};
        for (int i = 0; i < 4; ++i)
        {
            const auto& sensor = last->sensors(i);
            EXPECT_EQ(sensor.units().unitvalue(), units[i]);
            EXPECT_EQ(sensor.structure(), pbc::sensors::Sensor::VECTOR);
            EXPECT_EQ(sensor.data(), pbc::sensors::Sensor::DOUBLE);
            ASSERT_EQ(sensor.doublevalue_size(), i == 3 ? 4 : 3);
            EXPECT_EQ(sensor.dimension(0), sensor.doublevalue_size());
            EXPECT_EQ(sensor.has_name(), i == 3);
        }
        // Value k of bundle n is k + n / 1000.
        const double n = (last->sensors(0).doublevalue(0) - 1.0) * 1000.0;
        EXPECT_NEAR(last->sensors(2).doublevalue(2), 9.0 + n / 1000.0, 1e-3);
        EXPECT_EQ(last->sensors(3).doublevalue(0), 0.5);
    }
}

TEST_F(Serial_imu_reader_test, sends_without_samples_and_starts_again_without_them)
{
    Serial_device imu(folder_.path(), "imu");
    auto component = create_plugin("imu_reader_serial", "quiet");
    set_value(*component, "device_name", imu.device());
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    ASSERT_TRUE(wait_until([&] { return outputs.count() >= 3; }));
    component->stop_component();
    for (const auto& message : outputs.on("output"))
    {
        const auto container = container_of(message);
        EXPECT_EQ(container->sensors_size(), 0);
        EXPECT_EQ(container->coordinates_size(), 1);
        EXPECT_EQ(container->sourceid(), "quiet");
    }

    Captured_log log;
    set_value(*component, "device_name", std::string());
    EXPECT_FALSE(component->initialize_component({}));
    EXPECT_TRUE(log.contains("Cannot connect 'quiet' because device name is not set."));
}

} // namespace
} // namespace keldo::test
