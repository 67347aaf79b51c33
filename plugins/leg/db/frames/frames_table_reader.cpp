// The Frames Table Reader: finds the row of the legacy media database's
// table frames with a message's recording id and guid and hands it on in
// the copy's frame slot.
#include "keldo/cmp/plg/leg/db/table_reader.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/soci/session.h"
#include "keldo/leg/db/date_time_text.h"
#include "keldo/log/client_text.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/logger.h"

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <soci/soci.h>

#include <array>

namespace keldo::cmp::plg::leg::db::frames
{

using keldo::leg::db::Frame;

// The connection, the key, the row buffer and the prepared statement.
class Frames_table
{
  public:
    // Opens the session and prepares the one statement that find runs again for each key. Row
    // buffers and keys are bound by address, so they have to stay in place as long as the
    // statement lives.
    explicit Frames_table(const ::soci::connection_parameters& parameters)
    {
        ext::soci::open_postgresql(session_, parameters);
        statement_ = std::make_unique<::soci::statement>(session_);
        // SELECT * delivers the columns in table order, and SOCI matches these calls to them by
        // position: id, recording id and guid are columns 1 to 3, the reals 4 to 9, the texts 10
        // and 11, the date-time 12, and integer_13 to integer_15 the columns their names give. A
        // column added in the middle of the table, or a swapped call here, would put values into
        // the wrong members.
        statement_->exchange(::soci::into(id_));
        statement_->exchange(::soci::into(recording_id_));
        statement_->exchange(::soci::into(guid_, guid_indicator_));
        for (std::size_t i = 0; i < reals_.size(); ++i)
            statement_->exchange(::soci::into(reals_[i], real_indicators_[i]));
        for (std::size_t i = 0; i < texts_.size(); ++i)
            statement_->exchange(::soci::into(texts_[i], text_indicators_[i]));
        statement_->exchange(::soci::into(date_time_, date_time_indicator_));
        // Bound without an indicator, as are id_, recording_id_ and integer_15_: SOCI throws when
        // such a column is null, so these four need a value in the row.
        statement_->exchange(::soci::into(integer_13_));
        statement_->exchange(::soci::into(integer_14_, integer_14_indicator_));
        statement_->exchange(::soci::into(integer_15_));
        statement_->exchange(::soci::use(key_recording_id_, "recordingid"));
        statement_->exchange(::soci::use(key_guid_, "guid"));
        // SOCI needs this order: the exchanges first, then alloc, prepare and define_and_bind,
        // which ties the buffers registered above to the parsed statement.
        statement_->alloc();
        statement_->prepare("SELECT * FROM frames WHERE recordingid = :recordingid AND guid = :guid");
        statement_->define_and_bind();
    }
    // Ends the statement while its session and the bound buffers still exist.
    ~Frames_table() { statement_.reset(); }

    // The first matching row, or nothing.
    std::unique_ptr<Frame> find(std::int32_t recording_id, const boost::uuids::uuid& guid)
    {
        // The statement reads its keys from these two members at execution, so storing them is all
        // that a new search needs.
        key_recording_id_ = recording_id;
        key_guid_ = boost::uuids::to_string(guid);
        // The argument true fetches the first row along with the execution. The result is false
        // when there is none, and the buffers then hold nothing to copy.
        if (!statement_->execute(true))
            return nullptr;
        auto frame = std::make_unique<Frame>();
        frame->id = id_;
        frame->recording_id = recording_id_;
        // A null leaves the guid as the new frame has it. A text that is no uuid makes
        // string_generator throw, and find ends without a frame.
        if (guid_indicator_ != ::soci::i_null)
            frame->guid = boost::uuids::string_generator()(guid_);
        for (std::size_t i = 0; i < reals_.size(); ++i)
            if (real_indicators_[i] != ::soci::i_null)
                frame->reals[i] = reals_[i];
        for (std::size_t i = 0; i < texts_.size(); ++i)
            if (text_indicators_[i] != ::soci::i_null)
                frame->texts[i] = texts_[i];
        if (date_time_indicator_ != ::soci::i_null)
        {
            frame->date_time = date_times_.read(date_time_);
            // An unreadable text costs a warning only: the frame keeps the not-a-date-time value
            // and is still returned, so a date_time that is set need not be a real time.
            if (frame->date_time->is_not_a_date_time())
            {
                log::Log_record_header header(log::Severity::Warning);
                log::apply_log_throttle(header, unread_throttle_);
                log::log_message(header, "Frames Table Reader: the date-time text '" +
                                             log::client_text(date_time_) + "' of frame " +
                                             std::to_string(id_) + " reads as no date-time.");
            }
        }
        frame->integer_13 = integer_13_;
        if (integer_14_indicator_ != ::soci::i_null)
            frame->integer_14 = integer_14_;
        frame->integer_15 = integer_15_;
        return frame;
    }

  private:
    ::soci::session session_;
    std::int32_t key_recording_id_ = 0;
    std::string key_guid_;
    long long id_ = 0;
    int recording_id_ = 0;
    std::string guid_;
    ::soci::indicator guid_indicator_ = ::soci::i_null;
    std::array<double, 6> reals_{};
    // Starts as i_ok, the zero value, where the single indicators start as i_null. The difference
    // has no effect, because find reads indicators only after a fetched row has set them.
    std::array<::soci::indicator, 6> real_indicators_{};
    std::array<std::string, 2> texts_;
    std::array<::soci::indicator, 2> text_indicators_{};
    std::string date_time_;
    ::soci::indicator date_time_indicator_ = ::soci::i_null;
    int integer_13_ = 0;
    long long integer_14_ = 0;
    ::soci::indicator integer_14_indicator_ = ::soci::i_null;
    int integer_15_ = 0;
    std::unique_ptr<::soci::statement> statement_;
    keldo::leg::db::Date_time_reader date_times_;
    log::Log_throttle unread_throttle_{boost::posix_time::seconds(4)};
};

class Frames_table_reader final : public Table_reader<Frames_table>
{
  public:
    Frames_table_reader(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Table_reader(callbacks)
    {
        refuse_stored_values(values, static_component_info());
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info = make_reader_component_info(
            "keldo::cmp::plg::leg::db::frames::Frames_table_reader", "Frames Table Reader");
        return info;
    }
    const Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    // Without a key the copy keeps the input's frame; a key without a row empties it.
    void answer(Frames_table& table, cmp::leg::db::Database_message& copy) override
    {
        if (const auto& key = copy.frame_key())
            copy.set_frame(table.find(key->recording_id, key->guid));
    }
};

} // namespace keldo::cmp::plg::leg::db::frames

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::leg::db::frames::Frames_table_reader)
