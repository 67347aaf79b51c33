// The file access runnable: reads and writes, over RPC, exactly the files
// that the extension's settings list under "io"/"paths", each as its
// permission letters allow ("r" to read, "w" to write).
#pragma once

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/xtn/cap/run/cap/extension_runnable_capabilities.h"
#include "keldo/xtn/cap/run/extension_runnable.h"

#include <boost/property_tree/ptree.hpp>

#include <map>
#include <memory>
#include <string>

namespace keldo::xtn::control
{

class Control_io_runnable final : public cap::run::Extension_runnable,
                                  public cap::run::cap::Extension_runnable_with_rpc
{
  public:
    Control_io_runnable();

    int type() const override { return 1; }
    // Adds the listed files and builds the RPC manager anew.
    void start() override;
    void stop() override {}

    // "keldo::xtn::control::rpc::io"
    std::string rpc_id() const override;
    void process_rpc(keldo::pb::controlmessages::v1::MessageBase& message) override;

    void set_settings(boost::property_tree::ptree settings) { settings_ = std::move(settings); }
    const std::map<std::string, std::string>& allowed_files() const { return allowed_files_; }
    bool is_allowed(const std::string& path, const std::string& action) const;

  private:
    void read_settings();
    void on_set(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);

    boost::property_tree::ptree settings_;
    std::map<std::string, std::string> allowed_files_;
    std::unique_ptr<cmp::msg::Rpc_manager> rpc_;
};

} // namespace keldo::xtn::control
