// Writes records into a recording of the root given as its argument, through
// a recording manager, until it is killed; prints the number of each record
// once it has been written.
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_manager.h"

#include "support/recording_files.h"

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    keldo::util::rec::Recording_manager manager;
    auto node =
        std::make_shared<keldo::msg::container::v1::Recording_location_writer_node<std::nullptr_t>>("crash");
    node->connect(manager, argv[1]);
    // The whole disk may be used, so that a full build machine cannot stop the start.
    using Manager = keldo::util::rec::Recording_manager;
    manager.set_limits(argv[1], Manager::default_maximum_size_per_writer,
                       Manager::default_maximum_total_recording_size, 1.0);
    manager.start_recording();
    for (std::uint64_t i = 0;; ++i)
    {
        auto message = keldo::test::stamped_message("record" + std::to_string(i), i);
        // Sizes from a few bytes to a few hundred kilobytes, so that a kill
        // can fall inside a large write.
        message->add_data()->set_buffer(std::string((i * 7919) % 400000, static_cast<char>(i)));
        node->write(std::make_shared<keldo::msg::container::v1::Base_type_safe>(message));
        std::printf("%llu\n", static_cast<unsigned long long>(i));
        std::fflush(stdout);
    }
}
