#include "setup_conversion.h"

#include "keldo/prj/setup_file.h"
#include "keldo/prj/setup_message_builder.h"
#include "keldo/prj/setup_reader.h"
#include "keldo/prj/util/pto/pto_import.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/replace_file.h"

#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace keldo::xtn::prj
{

namespace
{

namespace fs = std::filesystem;
namespace model = keldo::prj::model;

// A new set-up holds no scenes: it adds nothing to the merge.
std::unique_ptr<model::Setup> empty_setup()
{
    return std::make_unique<model::Setup>();
}

// With embedding, the images are read from the script's folder.
std::unique_ptr<model::Setup> read_script(const fs::path& path, bool embed)
{
    // A script that is not there adds nothing, like any other missing input.
    std::error_code ignored;
    if (!fs::is_regular_file(path, ignored))
        return empty_setup();
    auto setup = keldo::prj::util::pto::read_pto_setup(
        util::file_bytes(path), embed ? std::optional<boost::filesystem::path>(path.string()) : std::nullopt);
    if (!setup)
        throw std::runtime_error("pto parsing error.");
    return setup;
}

std::unique_ptr<model::Setup> read_input(const fs::path& path, bool embed)
{
    if (embed)
        return read_script(path, true);
    // Compared as they stand: "a.JSON" is no set-up file.
    const std::string extension = path.extension().string();
    if (extension == ".pto")
        return read_script(path, false);
    if (extension == ".json" || extension == ".kbs")
        return keldo::prj::Setup_reader::read(path.string());
    return empty_setup();
}

template <typename Element, typename Link>
void require(const Element& element, const char* kind, const Link& link, const char* what,
             const fs::path& input)
{
    if (!link)
        throw std::runtime_error(input.string() + ": the " + kind + " " +
                                 boost::uuids::to_string(element.uid) + " has no " + what + ".");
}

// Merging and writing follow these links; only a photometric may be missing.
// An empty entry among a scene's views names no view and is left out.
void check_links(const model::Setup& setup, const fs::path& input)
{
    for (const auto& scene : setup.scenes)
        for (const auto& view : scene.views)
        {
            if (!view)
                continue;
            require(*view, "view", view->intrinsic, "intrinsic", input);
            require(*view, "view", view->extrinsic, "extrinsic", input);
            require(*view, "view", view->camera, "camera", input);
            const model::Camera& camera = *view->camera;
            require(camera, "camera", camera.intrinsic, "intrinsic", input);
            require(camera, "camera", camera.extrinsic, "extrinsic", input);
            require(camera, "camera", camera.imagery, "imagery", input);
        }
}

void write_output(const fs::path& output, const std::string& bytes)
{
    // A temporary file beside the output, renamed over it: an input that is
    // also the output is never left half written.
    const auto failed = util::replace_file(output, bytes, util::Replaced_mode::Keep_existing);
    if (!failed)
        return;
    using Step = util::Replace_file_failure::Step;
    const char* what = failed->step == Step::Create ? "cannot create a file in its folder"
                       : failed->step == Step::Write || failed->step == Step::Timed_out
                           ? "cannot write the file"
                           : "cannot replace the file";
    throw std::runtime_error(output.string() + ": " + what + ": " + util::failure_reason(*failed));
}

} // namespace

int convert_setups(std::vector<std::string> inputs, const Conversion_switches& switches, std::istream& in,
                   std::ostream& out, std::ostream& err)
{
    try
    {
        inputs.erase(std::unique(inputs.begin(), inputs.end(),
                                 [](const std::string& a, const std::string& b)
                                 { return fs::path(a) == fs::path(b); }),
                     inputs.end());
        if (inputs.empty())
            throw std::runtime_error("prj-setup: no input files.");

        const fs::path output = fs::path(inputs.front()).replace_extension(switches.to_kbs ? "kbs" : "json");
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(output, ignored)))
        {
            out << "Output file exists, overwrite? [y/n]" << std::endl;
            char answer = 0;
            // No answer at all (standard input at its end) is no consent.
            if (!(in >> answer) || answer == 'n')
                return 0;
        }

        keldo::prj::Setup_reader merger;
        for (const auto& input : inputs)
        {
            const auto setup = read_input(input, switches.embed);
            check_links(*setup, input);
            merger.add_setup(*setup, switches.strip);
            out << "Parsed '" << input << "'." << std::endl;
        }
        const auto merged = merger.build_setup();

        out << "Writing file '" << output.string() << "'." << std::endl;
        keldo::prj::Setup_message_builder builder;
        const auto message = builder.build(*merged);
        write_output(output, switches.to_kbs ? keldo::prj::setup_to_kbs(message)
                                             : keldo::prj::setup_to_json(message));
        out << "All done." << std::endl;
        return 0;
    }
    catch (const std::exception& e)
    {
        err << e.what() << std::endl;
        return -1;
    }
}

} // namespace keldo::xtn::prj
