// A fixture plugin that appends every BaseType it receives to the file that
// its property "path" names, each as its length (32 bits, little end first)
// and its serialized bytes, so that a test counts and reads them; it takes
// "delay_ms" over each, for a receiver that falls behind.
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace keldo::test::plg
{

// Turns a stream of messages into one flat file of length-prefixed records. The constructor only
// registers the properties; initialize() copies them into path_ and delay_, and
// process_message_exclusive() works from those copies, so initialize() has to come before the
// first message. The file is opened, extended and closed again within each delivery, so no stream
// is kept between messages.
class Counting_sink : public keldo::cmp::plg::Plugin_component_implementation
{
  public:
    Counting_sink(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                  const keldo::cmp::Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        keldo::cmp::plg::refuse_stored_values(values, static_component_info());
        add_property("path",
                     keldo::cmp::plg::make_property("Path", "The file of the received messages.", ""));
        add_property("delay_ms",
                     keldo::cmp::plg::make_property("Delay", "Milliseconds taken over each message.",
                                                    keldo::cmp::Property_value(std::uint32_t{0})));
    }

    static const keldo::cmp::Component_info& static_component_info()
    {
        static const keldo::cmp::Component_info info(
            "keldo::test::plg::Counting_sink",
            {{"input", keldo::cmp::Component_pipe(
                           keldo::cmp::Message_type_set({keldo::cmp::message_type::base_type_safe()}),
                           "Input", "Counted messages.")}},
            {}, keldo::cmp::message_processing_policy::Exclusive, "Counting sink", "Writes what it receives.",
            {}, "");
        return info;
    }
    const keldo::cmp::Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const keldo::cmp::Component_context&) override
    {
        path_ = std::get<std::string>(property_access().get_property("path")->get_value());
        // std::get asks for exactly the type the default was registered with and throws for
        // another one. A property changed after this point goes unseen until the next
        // initialize().
        delay_ = std::chrono::milliseconds(
            std::get<std::uint32_t>(property_access().get_property("delay_ms")->get_value()));
        return true;
    }

    bool process_message_exclusive(const std::string&, const keldo::cmp::plg::Input_message& message,
                                   const keldo::cmp::Delivery_record&) override
    {
        // The wait comes before the write, so a record appears only after delay_ has passed, and
        // the delivering thread is held meanwhile.
        std::this_thread::sleep_for(delay_);
        std::string bytes;
        // The partial form also serializes a message whose required fields are unset.
        keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message)
            ->get_base_type_safe()
            ->read()
            ->SerializePartialToString(&bytes);
        const auto n = static_cast<std::uint32_t>(bytes.size());
        // Shifts fix the byte order whatever the machine's own: a message of 300 bytes gets the
        // prefix 44, 1, 0, 0.
        const char length[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                                static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
        // Append mode keeps the records already at that path, those of an earlier run included.
        // The stream closes on return, which flushes the record before the next delivery.
        std::ofstream out(path_, std::ios::binary | std::ios::app);
        out.write(length, 4);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return true;
    }

  private:
    std::string path_;
    std::chrono::milliseconds delay_{0};
};

} // namespace keldo::test::plg

KELDO_COMPONENT_PLUGIN(keldo::test::plg::Counting_sink)
