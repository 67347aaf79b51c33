// Any bytes as a projection set-up file, in both forms, and as a
// panorama-stitcher project script: no crash, no hang. What a set-up file
// gives is gathered and written back, as the editor does when it saves.
#include "keldo/prj/setup_converter.h"
#include "keldo/prj/setup_file.h"
#include "keldo/prj/setup_message_builder.h"
#include "keldo/prj/setup_reader.h"
#include "keldo/prj/util/pto/pto_import.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace
{

void gather_and_save(const keldo::pb::projection::Setup& message)
{
    const keldo::prj::model::Setup setup = keldo::prj::Setup_converter().to_model(message);
    keldo::prj::Setup_reader gathering;
    gathering.add_setup(setup);
    gathering.add_complete_views(setup);
    const auto gathered = gathering.build_setup();
    const auto saved = keldo::prj::Setup_message_builder().build(*gathered);
    keldo::prj::setup_to_kbs(saved);
    try
    {
        keldo::prj::setup_to_json(saved);
    }
    catch (const std::exception&)
    {
        // A value that JSON cannot hold, such as a NaN.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    keldo::pb::projection::Setup binary;
    keldo::prj::setup_from_kbs(bytes, binary);
    gather_and_save(binary);

    keldo::pb::projection::Setup json;
    try
    {
        keldo::prj::setup_from_json(bytes, json);
        gather_and_save(json);
    }
    catch (const std::exception&)
    {
        // Text that is no set-up: the converter's or the base64 decoder's error.
    }

    keldo::prj::util::pto::import_pto(bytes, [](const std::string&) {});
    return 0;
}
