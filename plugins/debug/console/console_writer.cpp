// The Console Writer: a debugging sink that prints arriving messages on the
// standard output of the process. "Normal" keeps the last message of every
// source and prints one summary per period, going round the sources; "Dump"
// writes every message at once in the protobuf text format.
#include "keldo/cmp/msg/base_type_summary.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/enum_info.h"
#include "keldo/ext/console/console_colour.h"
#include "keldo/log/logger.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include <unistd.h>

namespace keldo::cmp::plg::debug::console
{

// The numbers serve as the enumeration property's values, as in the default passed by
// add_properties.
enum class Console_writer_mode : Enum_info::value_type
{
    Normal = 0,
    Dump = 1
};

// The table is built on the first call and shared from then on; C++ makes that initialisation
// thread-safe. add_properties offers its entries as choices, and initialize uses it to turn the
// stored string back into a mode.
const Enum_info& console_writer_mode_info()
{
    static const Enum_info info = []
    {
        Enum_info table;
        table.add(Console_writer_mode::Normal, "Normal", "Normal",
                  "Print select (last) message and reprint old messages when nothing new happens.");
        table.add(Console_writer_mode::Dump, "Dump", "Dump",
                  "Full Protobuf dump to standard output. Might impact performance.");
        return table;
    }();
    return info;
}

namespace
{

// Writes all of the text to the standard output in one call where it can.
// The console writers of the process take turns, so that the text of one
// never comes out inside another's, also when it is longer than a pipe
// writes in one piece.
void write_out(const std::string& text)
{
    // Static, so one mutex serves every writer in the process and not just one instance.
    static std::mutex turn;
    const std::lock_guard<std::mutex> lock(turn);
    // The write below bypasses stdio, so text still waiting in the stdout buffer has to go out
    // first to keep its place in the order.
    std::fflush(stdout);
    std::size_t done = 0;
    // A single write may take only part of the text: if 65536 of 100000 bytes are taken, the next
    // round starts at offset 65536 with 34464 left.
    while (done < text.size())
    {
        const auto n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

// Messages come in through process_message_exclusive. In Normal mode it only stores them and the
// periodic print_next does the output; in Dump mode it prints them itself and the map stays empty.
class Console_writer final : public Plugin_component_implementation
{
  public:
    Console_writer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          console_handle_(ext::console::Console_handle::standard_output())
    {
        refuse_stored_values(values, static_component_info());
        add_properties();
    }

    ~Console_writer() override { last_messages_.clear(); }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::debug::Console_writer",
            builtin::make_pipes({{"input", {message_type::base_type_safe()}, "Input", "Data to view."}}), {},
            message_processing_policy::Exclusive, "Console Writer",
            "The console writer displays incoming messages.\n\nSummary information on incoming messages is "
            "periodically printed to the console.  This gives you feedback on one or multiple components, "
            "which can be useful when building or debugging a pipeline.\n",
            {Component_keyword::debug()},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\"><rect x=\"6\" y=\"10\" "
            "width=\"52\" height=\"44\" rx=\"4\" fill=\"#202020\"/><path d=\"M14 24l8 8-8 8M26 42h14\" "
            "fill=\"none\" stroke=\"#e0e0e0\" stroke-width=\"4\"/></svg>");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Mode and interval are copied from the properties only here, so a later property change has
    // no effect until the next initialize. It has to run before create_blocking_runnables, which
    // would otherwise use the 4.0 second default.
    bool initialize(const Component_context&) override
    {
        update_interval_ = prop::read_double(property_access(), "update_interval_duration");
        mode_ = console_writer_mode_info().enum_from_storage_string<Console_writer_mode>(
            prop::read_string(property_access(), "id_mode"));
        return true;
    }

    // Created in both modes; in Dump mode print_next finds an empty map and returns at once. The
    // lambda holds this, so the writer must outlive the runnable, to which it keeps no pointer
    // itself.
    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        return {new run::Simple_blocking_runnable([this] { print_next(); }, update_interval_)};
    }

    // Dropping the entries releases the held messages, and a later run does not reprint sources
    // from the previous one. The print position may stay, since print_next wraps it to the map's
    // size.
    bool stop() override
    {
        last_messages_.clear();
        return true;
    }

    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record& record) override
    {
        switch (mode_)
        {
        case Console_writer_mode::Normal:
        {
            // A source seen for the first time gets a new entry; a known one has its message
            // replaced, so messages arriving between two periods are lost to the display except
            // for the last. The map grows by one entry per distinct source id until stop.
            auto& entry = last_messages_[record.source_id];
            entry.message = message;
            entry.printed = false;
            return true;
        }
        case Console_writer_mode::Dump:
            // An empty message or one of another type is passed over but still reported as
            // processed.
            if (message && message->get_type() == message_type::base_type_safe())
                dump(*message_cast<msg::Base_type_safe_message>(message));
            return true;
        }
        return false;
    }

  private:
    // The flag is false from a message's arrival until its first print and picks the colour in
    // print_entry.
    struct Last_message_entry
    {
        Input_message message;
        bool printed = false;
    };

    void add_properties()
    {
        add_property("update_interval_duration",
                     prop::make_double_property("Update Interval",
                                                "Duration in seconds between writes to the console window.",
                                                4.0));
        add_property("id_mode", prop::make_enum_choice_property(
                                    "Mode", "Console writer mode.", console_writer_mode_info(),
                                    static_cast<Enum_info::value_type>(Console_writer_mode::Normal)));
    }

    void dump(const msg::Base_type_safe_message& message) const
    {
        std::string text;
        {
            // The inner block ends the read access before write_out, which can block on a slow
            // terminal or pipe; by then the text is a copy of its own.
            const auto container = message.get_base_type_safe()->read();
            text = container->DebugString();
        }
        write_out("\n   --------- console writer [" + instance_id() + "] message dump begin ----------- \n" +
                  text + "   ---------console writer message dump end ----------- \n \n");
    }

    // One summary per period. A failure to print one message is logged and
    // the next period prints again, so that one malformed message does not
    // end the printing for the rest of the run.
    void print_next()
    {
        try
        {
            // Held to the end of the try block, so it covers both the walk through the map and the
            // printing of the entry found there.
            const auto lock = lock_processing_shared();
            // Also keeps the remainder below from dividing by zero.
            if (last_messages_.empty())
                return;
            // Advances before printing: with three sources the positions run 1, 2, 0, 1, and with
            // one source it stays at 0 and reprints that source. Positions follow the order of the
            // source ids, so a source that joins ahead of the current one shifts the round, and an
            // entry can be shown twice in a row.
            print_position_ = (print_position_ + 1) % last_messages_.size();
            auto entry = last_messages_.begin();
            std::advance(entry, static_cast<std::ptrdiff_t>(print_position_));
            print_entry(entry->second);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, make_log_message(std::string("Could not print a message: ") + e.what()));
        }
    }

    void print_entry(Last_message_entry& entry)
    {
        // The old flag is kept for the colour, as the next line overwrites it. Marking comes
        // before formatting, so a message whose formatting throws counts as printed too.
        const bool printed = entry.printed;
        entry.printed = true;
        const auto message = message_cast<msg::Base_type_safe_message>(entry.message);
        // The summary is formatted completely before the colour changes or anything is written, so
        // an exception here leaves neither half a summary nor a changed colour on the console.
        std::ostringstream buffer;
        {
            const auto container = message->get_base_type_safe()->read();
            msg::print_base_type_summary(*container, buffer);
        }
        // Bright white marks a message shown for the first time, dark red a repeat. The attribute
        // is set back afterwards so that other output does not inherit it.
        console_handle_.set_text_attribute(printed ? ext::console::dark_red : ext::console::bright_white);
        write_out(buffer.str());
        console_handle_.set_text_attribute(ext::console::normal);
    }

    ext::console::Console_handle console_handle_;
    // Keyed by source id; filled only in Normal mode.
    std::map<std::string, Last_message_entry> last_messages_;
    double update_interval_ = 4.0;
    std::uint64_t print_position_ = 0;
    Console_writer_mode mode_ = Console_writer_mode::Normal;
};

} // namespace keldo::cmp::plg::debug::console

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::debug::console::Console_writer)
