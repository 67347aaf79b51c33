// The connection statistics client of a System V2 client layer: while the
// remote pipeline runs it asks, once per interval, for the throughput of the
// pipeline's connections (GET_CONNECTION_STATISTICS through the network
// client node). It learns the running state from the running-state answers
// and pipeline-state events that reach it.
#pragma once

#include "keldo/lyr/msg/sys/client_node_base.h"
#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/lyr/program_option.h"

#include <boost/program_options/variables_map.hpp>

#include <cstdint>
#include <mutex>

namespace keldo::lyr::msg::system_v2::pimpl
{

class Statistics_client_node : public sys::pimpl::Client_node_base
{
  public:
    Statistics_client_node();
    ~Statistics_client_node() override;

    // Reads "request-statistics" and "request-statistics-interval" under the
    // prefix ("v2-"); false when the client is not requested.
    bool read_options(const boost::program_options::variables_map& variables, const std::string& prefix);

    // Joins the bus for GET_RUNNING_STATE answers.
    void attach_bus(std::shared_ptr<sys::Service_bus> bus);

    void on_timer(const boost::posix_time::ptime& now) override;
    void track_running_state(const sys::Message_handle& message);
    void on_layer_event(sys::Layer_event event);

    bool pipeline_running() const;
    std::int32_t request_counter() const;
    boost::posix_time::time_duration request_interval() const;
    void set_request_interval(boost::posix_time::time_duration interval);

  private:
    void send_request();

    Program_option<po::Enable_option> request_statistics_;
    Program_option<util::Positive_time_duration> request_statistics_interval_;
    mutable std::mutex mutex_;
    bool pipeline_running_ = false;
    boost::posix_time::ptime last_request_{boost::posix_time::neg_infin};
    std::int32_t request_counter_ = 0;
    boost::posix_time::time_duration request_interval_ = boost::posix_time::seconds(5);
};

} // namespace keldo::lyr::msg::system_v2::pimpl
