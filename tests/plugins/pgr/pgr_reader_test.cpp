// The PGR Reader: one frame per trigger in file order, the calibration file
// for the decoder, and its refusals.
#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/pgr/pgr_messages.h"
#include "keldo/exception.h"

#include "pgr_fixture.h"
#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/environment_variable.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace keldo::test
{
namespace
{

// Feeds recorded Ladybug frames through a Pgr_reader plugin and checks what it sends, logs and
// refuses. Each fixture test writes a small stream, sets pgr_path, then initializes and, where
// frames are wanted, starts the reader before triggering it. A trigger is an empty message on
// "input"; the frames sent on "output" are collected in outputs_. The bus supplies the folder for
// the streams and the calibration file, and scripts the SDK calls that should fail.
class Pgr_reader : public testing::Test
{
  protected:
    void SetUp() override
    {
        reader_ = create_plugin("pgr_reader", "rd");
        outputs_ = std::make_unique<Component_outputs>(*reader_);
        calibration_ = bus_.folder() / "out.cal";
        set_value(*reader_, "configuration_path", cmp::make_file_path(calibration_));
    }
    void TearDown() override
    {
        // The collector was built on a reference to the reader, so it goes first, while the reader
        // still exists.
        outputs_.reset();
        reader_->stop_component();
    }
    // The result of receive is the verdict: the tests expect true when a frame was sent and false
    // at the end of the stream or on a read error.
    bool trigger() { return reader_->receive("input", std::make_shared<cmp::Empty_message>(), {}); }
    // The sequence ids of the frames sent so far.
    std::vector<uint32_t> sent_sequence_ids() const
    {
        std::vector<uint32_t> ids;
        for (const auto& message : outputs_->on("output"))
            ids.push_back(cmp::message_cast<cmp::pgr::Raw_pgr_message>(message)
                              ->image()
                              ->record()
                              .imageInfo.ulSequenceId);
        return ids;
    }

    // Members are destroyed in reverse order, so the bus and its folder outlive the reader that
    // works in them.
    Ladybug_bus bus_;
    std::filesystem::path calibration_;
    std::shared_ptr<cmp::Component> reader_;
    std::unique_ptr<Component_outputs> outputs_;
};

TEST_F(Pgr_reader, sends_each_frame_once_in_order_then_reports_the_end_and_restarts_on_initialize)
{
    set_value(*reader_, "pgr_path", cmp::make_file_path(write_fixture_stream(bus_.folder(), 3)));
    ASSERT_TRUE(reader_->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(reader_->start_component());
    EXPECT_TRUE(std::filesystem::is_regular_file(calibration_));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(trigger());
    const auto first = sent_sequence_ids();
    ASSERT_EQ(first.size(), 3u);
    // The ids are compared with the first one, since the stream need not begin at a fixed number.
    EXPECT_EQ(first[1], first[0] + 1);
    EXPECT_EQ(first[2], first[0] + 2);
    const auto raw = cmp::message_cast<cmp::pgr::Raw_pgr_message>(outputs_->on("output").front());
    // Six sensors of 32 by 24 pixels at one byte each make 4608 bytes.
    EXPECT_EQ(raw->image()->data_size(), 6u * 32 * 24);
    EXPECT_EQ(raw->image()->record().pData, raw->image()->data()); // its own copy

    {
        Captured_log log;
        // The three triggers before used up the three frames, so the fourth must fail, log the end
        // and leave the output count at 3.
        EXPECT_FALSE(trigger());
        EXPECT_TRUE(log.contains("PGR Reader 'rd': Read past last raw PGR image."));
        EXPECT_EQ(outputs_->on("output").size(), 3u);
    }

    // A second initialize closes the first stream and reads from frame 0 again.
    reader_->stop_component();
    // With the old file gone, finding it again below proves that the restart writes it anew. The
    // call log is cleared after the stop, so the closing calls checked below belong to the restart
    // and not to stop_component.
    std::filesystem::remove(calibration_);
    ladybugSimClearCallLog();
    ASSERT_TRUE(reader_->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(reader_->start_component());
    const auto calls = ladybug_calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "ladybugStopStream");
    EXPECT_EQ(calls[1], "ladybugDestroyStreamContext");
    EXPECT_EQ(calls[2], "ladybugCreateStreamContext");
    EXPECT_TRUE(std::filesystem::is_regular_file(calibration_));
    // Drops the frames of the first run, so the id list below holds just what the restarted reader
    // sends.
    outputs_->clear();
    EXPECT_TRUE(trigger());
    EXPECT_EQ(sent_sequence_ids(), std::vector<uint32_t>{first[0]});
}

TEST_F(Pgr_reader, refuses_a_missing_file_a_folder_and_a_failing_stream)
{
    struct Case
    {
        const char* name;
        std::filesystem::path path;
        std::string bus;
    };
    // The last three cases use this readable stream, so their refusal can come only from the SDK
    // call that the bus script makes fail.
    const auto stream = write_fixture_stream(bus_.folder(), 2);
    const std::vector<Case> cases{
        {"empty", {}, ""},
        {"folder", bus_.folder(), ""},
        {"missing", bus_.folder() / "missing.pgr", ""},
        {"open fails", stream, "fail ladybugInitializeStreamForReading times=1\n"},
        {"calibration fails", stream, "fail ladybugGetStreamConfigFile times=1\n"},
        {"count fails", stream, "fail ladybugGetStreamNumOfImages times=1\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bus_.write(c.bus);
        set_value(*reader_, "pgr_path", cmp::make_file_path(c.path));
        EXPECT_FALSE(reader_->initialize_component(cmp::Component_context()));
    }
}

TEST_F(Pgr_reader, a_failed_read_sends_nothing_and_the_next_trigger_reads_that_frame_again)
{
    set_value(*reader_, "pgr_path", cmp::make_file_path(write_fixture_stream(bus_.folder(), 2)));
    ASSERT_TRUE(reader_->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(reader_->start_component());
    // Scripted after the start, so the failure meets the read of a trigger and not the
    // initialization.
    bus_.write("fail ladybugReadImageFromStream times=1\n");
    {
        Captured_log log;
        EXPECT_FALSE(trigger());
        EXPECT_TRUE(log.contains("PGR Reader 'rd': Error reading raw PGR image."));
    }
    // Two successes after the failure show that no frame was lost: had the failed read skipped
    // frame 0, the second of these triggers would be past the end of the two-frame stream.
    EXPECT_TRUE(trigger());
    EXPECT_TRUE(trigger());
    EXPECT_EQ(outputs_->on("output").size(), 2u);
}

TEST(Pgr_reader_defaults,
     writes_the_calibration_into_the_users_own_temporary_folder_and_refuses_stored_values)
{
    Temporary_folder folder;
    // Set before the plugin is created, because the default path is read below without any
    // initialize.
    Environment_variable tmpdir("TMPDIR", folder.path().string());
    auto reader = create_plugin("pgr_reader", "rd");
    EXPECT_EQ(
        std::get<cmp::File_path>(reader->properties().get_property("configuration_path")->get_value()).path,
        folder.path() / ("keldo-" + std::to_string(::geteuid())) / "pgr_configuration.cal");
    EXPECT_THROW(create_plugin("pgr_reader", "rd2", &stored_values()),
                 cmp::Component_construction_from_properties_not_supported);
}

} // namespace
} // namespace keldo::test
