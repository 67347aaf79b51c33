// The Image Index Entries Reader: lists the first 1000 rows of the legacy
// media database's table image_index_entries of a frame (the message's
// frame id, else the id of its frame) in the copy's image_index_entries slot.
#include "keldo/cmp/plg/leg/db/table_reader.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/soci/session.h"

#include <soci/soci.h>

#include <vector>

namespace keldo::cmp::plg::leg::db::images
{

using cmp::leg::db::Image_index_entries;
using cmp::leg::db::Image_index_entry;

class Image_index_entries_table
{
  public:
    // The size of the column vectors and so also the cap on a result: SOCI fetches at most as many
    // rows as the vectors hold, and find does not fetch again. A frame with 1500 entries yields
    // 1000.
    static constexpr std::size_t batch = 1000;

    // The vectors get their size before they are exchanged, because SOCI refuses empty ones.
    explicit Image_index_entries_table(const ::soci::connection_parameters& parameters)
        : first_(batch), second_(batch), third_(batch), fourth_(batch)
    {
        ext::soci::open_postgresql(session_, parameters);
        statement_ = std::make_unique<::soci::statement>(session_);
        // Matched by position to the table's columns, as SELECT * names none. There are no
        // indicators, so a null in one of the four columns throws.
        statement_->exchange(::soci::into(first_));
        statement_->exchange(::soci::into(second_));
        statement_->exchange(::soci::into(third_));
        statement_->exchange(::soci::into(fourth_));
        statement_->exchange(::soci::use(key_, "frame_id"));
        statement_->alloc();
        statement_->prepare("SELECT * FROM image_index_entries WHERE frame_id = :frame_id");
        statement_->define_and_bind();
    }
    // Releases the statement while its session and the bound vectors still exist.
    ~Image_index_entries_table() { statement_.reset(); }

    // One execution, at most one batch of rows.
    std::shared_ptr<Image_index_entries> find(std::int64_t frame_id)
    {
        key_ = frame_id;
        // SOCI shrinks the vectors to the number of rows it fetched. After a frame with 3 entries
        // they hold 3 elements, and without this step the next frame could get no more than 3.
        for (auto* column : {&first_, &second_, &fourth_})
            column->resize(batch);
        third_.resize(batch);
        auto entries = std::make_shared<Image_index_entries>();
        // No row gives an empty list and not a null pointer.
        if (!statement_->execute(true))
            return entries;
        // After the fetch this size is the number of rows, and all four vectors share it.
        for (std::size_t i = 0; i < first_.size(); ++i)
            entries->entries.push_back(std::make_unique<Image_index_entry>(
                Image_index_entry{first_[i], second_[i], third_[i], fourth_[i]}));
        return entries;
    }

  private:
    ::soci::session session_;
    long long key_ = 0;
    std::vector<long long> first_;
    std::vector<long long> second_;
    std::vector<std::string> third_;
    std::vector<long long> fourth_;
    std::unique_ptr<::soci::statement> statement_;
};

class Image_index_entries_table_reader final : public Table_reader<Image_index_entries_table>
{
  public:
    Image_index_entries_table_reader(const Plugin_callback_data& callbacks,
                                     const Property_id_to_value_map* values)
        : Table_reader(callbacks)
    {
        refuse_stored_values(values, static_component_info());
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info =
            make_reader_component_info("keldo::cmp::plg::leg::db::images::Image_index_entries_table_reader",
                                       "Image Index Entries Reader");
        return info;
    }
    const Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    // With neither a frame id nor a frame the copy goes on unchanged.
    void answer(Image_index_entries_table& table, cmp::leg::db::Database_message& copy) override
    {
        // The message's own frame id wins: if it finds no rows, the frame is not tried as a second
        // source.
        if (const auto& id = copy.frame_id())
            copy.set_image_index_entries(table.find(*id));
        else if (const auto& frame = copy.frame())
            copy.set_image_index_entries(table.find(frame->id));
    }
};

} // namespace keldo::cmp::plg::leg::db::images

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::leg::db::images::Image_index_entries_table_reader)
