// The Recordings Table Reader: finds the row of the legacy media database's
// table recordings with a message's recording id and hands it on in the
// copy's recording slot.
#include "keldo/cmp/plg/leg/db/table_reader.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/soci/session.h"

#include <soci/soci.h>

namespace keldo::cmp::plg::leg::db::recordings
{

using keldo::leg::db::Recording;

class Recordings_table
{
  public:
    explicit Recordings_table(const ::soci::connection_parameters& parameters)
    {
        ext::soci::open_postgresql(session_, parameters);
        statement_ = std::make_unique<::soci::statement>(session_);
        // These calls follow the column list of the SELECT below, not the table's layout. A new
        // column in the table changes nothing here, while a change to the list needs the same
        // change in these calls.
        statement_->exchange(::soci::into(id_));
        statement_->exchange(::soci::into(directory_, directory_indicator_));
        // Has no indicator, like id_, so SOCI throws if the column is null. The directory and the
        // directoryid may be null.
        statement_->exchange(::soci::into(fileformat_));
        statement_->exchange(::soci::into(directoryid_, directoryid_indicator_));
        statement_->exchange(::soci::use(key_, "id"));
        statement_->alloc();
        statement_->prepare(
            "SELECT id, recordingdirectory, fileformat, directoryid FROM recordings WHERE id = :id");
        statement_->define_and_bind();
    }
    // Releases the statement ahead of the session and the buffers it is bound to.
    ~Recordings_table() { statement_.reset(); }

    // Runs the prepared statement with the new key and copies the buffers into a Recording that
    // the caller owns. Returns null when no row has the id. Only one row is fetched.
    std::unique_ptr<Recording> find(std::int32_t id)
    {
        key_ = id;
        if (!statement_->execute(true))
            return nullptr;
        auto recording = std::make_unique<Recording>();
        recording->id = id_;
        // The indicator tells a null from a value that an earlier row may have left in the buffer.
        // A null column leaves the member as the new Recording has it.
        if (directory_indicator_ != ::soci::i_null)
            recording->recordingdirectory = std::filesystem::path(directory_);
        recording->fileformat = fileformat_;
        if (directoryid_indicator_ != ::soci::i_null)
            recording->directoryid = directoryid_;
        return recording;
    }

  private:
    ::soci::session session_;
    int key_ = 0;
    int id_ = 0;
    std::string directory_;
    ::soci::indicator directory_indicator_ = ::soci::i_null;
    int fileformat_ = 0;
    long long directoryid_ = 0;
    ::soci::indicator directoryid_indicator_ = ::soci::i_null;
    std::unique_ptr<::soci::statement> statement_;
};

class Recordings_table_reader final : public Table_reader<Recordings_table>
{
  public:
    Recordings_table_reader(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Table_reader(callbacks)
    {
        refuse_stored_values(values, static_component_info());
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info = make_reader_component_info(
            "keldo::cmp::plg::leg::db::recordings::Recordings_table_reader", "Recordings Table Reader");
        return info;
    }
    const Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    void answer(Recordings_table& table, cmp::leg::db::Database_message& copy) override
    {
        // Without a recording id the copy keeps the recording it came with. With an id that has no
        // row, the null from find is set in its place.
        if (const auto& id = copy.recording_id())
            copy.set_recording(table.find(*id));
    }
};

} // namespace keldo::cmp::plg::leg::db::recordings

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::leg::db::recordings::Recordings_table_reader)
