// The FFmpeg media extension: FFmpeg-based media components through its
// component factory, a transformer factory for the GUI, the program option
// "ffmpeg-info" and the setting "log_level" (FFmpeg's process-wide log
// level, a name of ffmpeg_log_level_names; "info" when missing). FFmpeg's
// log reaches the system log from the moment the library is loaded.
#pragma once

#include "ffmpeg_component_factory.h"
#include "ffmpeg_transformer_factory.h"

#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/st/rec/extension_with_recording_manager.h"
#include "keldo/xtn/cap/tsf/extension_with_transformer_factory.h"
#include "keldo/xtn/extension.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace keldo::xtn::ffmpeg
{

// The library's recording manager: the host's while it lives, else the
// process's own (created on first use).
std::shared_ptr<util::rec::Recording_manager> recording_manager_instance();

// FFmpeg's version, licence, configuration, library versions and the
// decoder and encoder devices, one per line behind a 15-character label,
// between two empty lines.
void print_ffmpeg_info(std::ostream& out);

class FFmpeg_extension final : public Extension,
                               public cap::st::rec::Extension_with_recording_manager,
                               public cap::po::Extension_with_program_options,
                               public cap::cmp::Extension_with_component_factory,
                               public cap::tsf::Extension_with_transformer_factory
{
  public:
    FFmpeg_extension();
    ~FFmpeg_extension() override;

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    // Applies "log_level" (an unknown name leaves FFmpeg's level) and hands
    // the whole tree to the transformer factory.
    void set_settings(const boost::property_tree::ptree& settings) override;

    // A null manager throws keldo::Invalid_pointer and keeps the one held.
    void set_recording_manager(const std::shared_ptr<util::rec::Recording_manager>& manager) override;

    // "FFmpeg extension" with "ffmpeg-info".
    boost::program_options::options_description options_description() override;
    // With "ffmpeg-info": prints the information and ends the program with 0.
    std::optional<int> process(const boost::program_options::variables_map& variables) override;

    std::shared_ptr<cap::cmp::Extension_component_factory> component_factory() override;
    std::shared_ptr<keldo::tsf::Transformer_factory> transformer_factory() override;

  private:
    std::shared_ptr<FFmpeg_component_factory> component_factory_;
    std::shared_ptr<FFmpeg_transformer_factory> transformer_factory_;
};

} // namespace keldo::xtn::ffmpeg
