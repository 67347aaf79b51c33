// Writes records into a recording of the root given as its argument, through
// a recording manager, until it is killed; prints the number of each record
// once it has been written. A second argument "sha256" makes it the SHA-256
// writer.
#include "keldo/ext/openssl/crypto/sha256.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_manager.h"

#include "support/data/recording_files.h"

#include <cstdio>
#include <memory>
#include <string>

namespace
{
template <typename Hash> int write_until_killed(const char* root)
{
    keldo::util::rec::Recording_manager manager;
    auto node = std::make_shared<keldo::msg::container::v1::Recording_location_writer_node<Hash>>("crash");
    node->connect(manager, root);
    // The whole disk may be used, so that a full build machine cannot stop the start.
    using Manager = keldo::util::rec::Recording_manager;
    manager.set_limits(root, Manager::default_maximum_size_per_writer,
                       Manager::default_maximum_total_recording_size, 1.0);
    manager.start_recording();
    for (std::uint64_t i = 0;; ++i)
    {
        auto message = keldo::test::stamped_message("record" + std::to_string(i), i);
        // Sizes from a few bytes to a few hundred kilobytes, so that a kill
        // can fall inside a large write (and a hashed writer's large records
        // are hashed beside their writing).
        message->add_data()->set_buffer(std::string((i * 7919) % 400000, static_cast<char>(i)));
        node->write(std::make_shared<keldo::msg::container::v1::Base_type_safe>(message));
        std::printf("%llu\n", static_cast<unsigned long long>(i));
        std::fflush(stdout);
    }
}
} // namespace

// Arguments: the root, and "sha256" for the SHA-256 writer.
int main(int argc, char** argv)
{
    if (argc == 2)
        return write_until_killed<std::nullptr_t>(argv[1]);
    if (argc == 3 && std::string(argv[2]) == "sha256")
        return write_until_killed<keldo::ext::openssl::crypto::Sha256>(argv[1]);
    return 2;
}
