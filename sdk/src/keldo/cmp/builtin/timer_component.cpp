/*
 * Sends a message from a runnable every interval_ seconds, after a single wait of offset_ seconds.
 * Component::initialize_body calls initialize first, which copies the properties into members, and
 * then create_blocking_runnables, which hands the interval to the runnable, so the period is fixed
 * at initialization. The runnable calls back into Timer_component::step, which waits out the
 * offset, takes the processing lock and sends an empty message or a container built by
 * send_container. A stop wakes a step that still sleeps in the offset, so that a long offset does
 * not hold up the end of the component.
 */
#include "keldo/cmp/builtin/timer_component.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/exception.h"
#include "keldo/run/simple_blocking_runnable.h"
#include "keldo/run/steady_period.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <vector>

namespace keldo::cmp::builtin
{

namespace
{

// Declares the pipe in component_info and addresses it in step and send_container. Component::send
// sends nothing under an id that matches no declared pipe, so both uses must share this constant.
const std::string output_key = "output";

// The choices of the output message type property. step compares with the same texts, so a new
// choice also needs a branch there; without one the timer would run but send nothing.
const std::vector<std::string>& output_message_types()
{
    static const std::vector<std::string> types = {"base_type_safe", "sensor", "empty"};
    return types;
}

// Positive durations are kept; zero, negative values and NaN wait nothing.
double positive_or_zero(double seconds)
{
    return seconds > 0.0 ? seconds : 0.0;
}

// The adjacent literals join into one string, and the comment between them is not part of it. The
// raw literals use the delimiter svg, so quotes and parentheses such as those of translate(4 0) do
// not end them. The image data must follow the "base64," prefix without a gap.
const char* const timer_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="35.5725" height="35.5725" viewBox="0 0 35.5725 35.5725"><title>timer</title><image width="190" height="247" transform="translate(4 0) scale(0.144)" xlink:href="data:image/png;base64,)svg"
    // A stopwatch of 190 x 247 pixels whose first seconds are marked red.
    "iVBORw0KGgoAAAANSUhEUgAAAL4AAAD3CAYAAACjI+45AAAM7UlEQVR42u3d51JUWxqH8XMlfj4X4YWZs2LCiJgzKiJiQMUERsSc"
    "xZzDRfhlTb2ralN9GOje611hp+df9XyYqpmaM3v9mmm66d3//MNm3P37901d4jQZ8BkDPmPAZwz4DPjAZ8AHPgM+8FlT4Q8MDJjB"
    "wUEzNDRkzp49a86fP28uXLhgLl26ZC5fvmyuXr1qrl+/bsbGxszNmzfN7du3zd27d829e/fsf/7hw4fm8ePH5unTp+b58+fm5cuX"
    "5vXr12ZyctK8e/fOfPjwwXz69Ml8+fLFfPv2zfz48cP8+vXL/PnzB/gM+MBnwAc+Az7wWYQVCZ+rz4DPGPAZAz5jwGcM+IwBnzHg"
    "MwZ8xoDPGPAZ8IHPgA98BnzgM+ADnwEf+Az4wGfABz4DPvAZ8IHPgM8Y8BkDPmPAZwz4jAGfMeAzBnzGgM9Yh/X29ppYcXUZ8BkD"
    "PmPAZwz4jAGfMeAzBnzGgM8Y8BkDPmPAZwz4DPjAZ8Bv15s3b4DPqj35u3np/fv3U8nf00tv3761yd/YZwl6Sf72PuvVq1c2+Zt8"
    "6cWLF1PJ3+pLz5494wHA0k8+FJL18eNHW0r0knxoJevJkyc2+TALp8OCTT759PnzZ1uZ0Wc9evTIJp/s4vSYM/asqqKXHjx4MBWn"
    "ymbc169fjVRH9PLZXmliYsLGaTd88uFtqUno5UPuWePj4zwImrLv378bCfTjNrnjQxY6agwe9DOjv3Pnjk1uf4KWGkzuQwP6/Oil"
    "W7du2dBTUfCg16OX5AZYEpoqsJ8/fxrQh0N/48YNm9wJDl0lBQ/6eOizRkdHeQCUYXIfSdCnQy/JvUAl9IFehf7v37+VRS9du3YN"
    "/KnBlxG9QI5dmdBLcjdoCZUNQZ8Ced6KRn/lyhUbOiOCLwp9KKRz586dtVD/HUWgl+T7ACS0Vhx9jJ/OKeC3lhr9yMiIDbUVQx/7"
    "aUlq+K2lQi/fBiOhV7Hfv3+bVOhTPh8vEn5rsdFLFy9etKG5ZOiL+EW0HfxP//7bthj/PLHRy/eBSaguAfoiX4HxgR/zwRATvTQ8"
    "PAz+otCX4aXH0PBDPxBioZfkGyFRnhB9mV5zb8UvUEOiD/kgiIFeOnfuHPgz8CnRp/4lsl0xsGsfBDNdlxjos+Q7gUEfAX27pxhN"
    "hN/pAdDu+sRAL505c8aAPhD6vM+pmwp/pgdA3msUGn0W6BOhB/5/HwAu1yk0+qGhIRvoA6HvdKBlwF8G+JprFBr96dOnbbx644C+"
    "Ku+UVhF+p3/+kOgHBwcN6AOhLzv+KqNvxR8CfRboA6Ev8y+4Zf6J7/I+QCj0p06dsoF+BvSh3jHll9vZ8WvfCAuBfmBgwAb6AOjL"
    "+OZVmeC3PgB83wUOgf7kyZM20AdAX8bKBj/Un0CEQC/19/dXEz/o6wXf5QEQAn0l4YO+vvDz4vdFf+LECRvogV85/L7opePHjxvQ"
    "A79y+H3RS8eOHTOVgA/6ZsB3we+DvtTwQd9M+Hnx+6Dv6+uz1RI98OuN3xe9dPToUVM6+KBvNvw8+H3Rlwo+6IHvil+L/siRIzbQ"
    "A7+S+H3QHz582FYo/FgfIgF+vfH7oi8UPuiB74tfi/7QoUO2wuCDHvg+T3l80B88eNCAHviVxa9Fn5UUfuj73gC/ufh90B84cMCA"
    "HviVxq9BL+3fv98kgx/itn5lu7MZ8NPfxCr71z7ok8APjb7J+JsGf7YbWGXXQ4t+3759tqjwQ93Atcx3OAN+2js6tF4TLfqo8EPd"
    "n77sdzgDfnF3bNOi37t3ry0qfN8vZeh0EZqCH/Qzn7cW/Z49e0yp0Lv8tOcnPvi16KXdu3eb4PBDfucU8IHf7ry16IPDj/Xtgvxy"
    "21z87a6NFn1Q+Cm+UrOJL2k28eXM6Xdra3d9NOh37dplCwa/Cl+eDPx6vZurRb9z584w8EEP/KLwa9AHga9F//79e3ADPxh8F/RS"
    "b2+v8YavQQ984IfAr0XvDR/0wC/6p74G/Y4dO0xy9MAHfkj8GvRST0+P8YLviv7du3fABn5Q+Br0XvBBD/wyPN3RoFfB16IHPvBj"
    "4Neg3759u80Jvhb927dvQQ384PC16Ldt2+YOH/TAL9PTHQ16Z/ga9MAHfkz8GvRbt2410dFPTk4CGvgdmzNnjk0D3xV9lhN8V/TA"
    "B3476NNzvfGUFv2WLVvywwc98ENDn57mmmnQ54avQQ/8ZsPPi90Xvwb95s2b88N3Rf/mzRswNwi+FrovfA363PA16IFfb/ihoGuf"
    "4kyH74I+F3wt+tevX4O5RvBDQvfFPh2+K/pNmzbZOsIHfTPhlxH6TGnQd3d3t4evQQ/8asKvCvTpadDnhu+CHvjVgF9V6DPBd0W/"
    "cePGzvBd0b969QrIJYRf1ufpvmnQd4SvQQ/88sCvI/TZ4LugzwXfFf3Lly+BXBD8JkCfCb4r+g0bNrSHr0EP/HTw6/r0xSUN+lzw"
    "XdG/ePECyDlrh5Cf6vnhu6Jfv359e/ga9MD3R9+KH+jt06DPDd8FfSt8bv+tRw/0fH406NetW9cZviv658+f8zU/BcKvyzXKa0eD"
    "viN8DXrgp4Vf12uU144GfVv4vuh5qhMHfpOuU14/rujXrl1rmxW/K/pnz57Z+IkfDn5Tr1FeO8HRt8J3Qf/06VPgAz8pfFf0XV1d"
    "neG7os8Ln6c6wA/xVEeDviN8DfpW+OSHn+vUOQ36XPBd0T958oQDCYCf65Mfviv6NWvWtIevQQ98SpkGfS74rugfP37MgVBS+K7o"
    "V69e3R6+Bj3wKWUa9Lnhu6AHPqWG74p+1apVneG7on/06BEHQsnSoO8IX4Me+FQEfBf0ueC7on/48CEHQknhu6JfuXJle/ga9NKD"
    "Bw84FCot+o7wZRr0wKcURUPfCt8FPfApFXxX9CtWrMgP3xX9/fv3ORiKngZ9bvga9MCnlPBd0C9fvjw/fFf0ExMTNg6HyoY+N3wt"
    "+nv37nFAFBW+Bn1u+Bl+V/TAp5hFRy/ToAc+xYbvin7ZsmXu8F3Rj4+P2zgkKgt6Z/ha9Hfv3uWgKHha9EuXLnWDL9OgBz7Fgp8E"
    "fSt8F/TSnTt3OCwqHL0XfA164FPItOjV8GUa9Ldv3+bAKDj8ZOhlGvTSrVu3ODQqDP2SJUv84WvQA59Cwdeg94Yv06AHPoWoMPQZ"
    "fFf0N2/etHF4lBr94sWLw8DXor9x40bu/5FNv6lsU3I5Zy36YPBlGvTS2NhYxwvBHZWbgz7vWZcCfSt8V/Szwed24s1G3+m8tegX"
    "LVoUHr4GvTQ6OprrAgC/mfCnn7sP+uDwZVr0rfDBD/pO510q9DIt+uvXr9vyXgiwNA9/CPTR4Mu06Fvht7sQIGke/tZ/TynRt8J3"
    "RX/t2jUbr+bQbGfvg37hwoVx4cu06K9evWqbfgHA0Fz8lUGfwdeiv3LlCgdP/5cP+mTwZVr0WRw2VQ69zAf95cuXOXD6D3wt+gUL"
    "FqSFn+HXoJdGRkY4dKoeepkPeunSpUscPujV6AuDL/NBnwUC0FcKfSt8LfqLFy8CoYH5op8/f36x8GU+6KULFy6AAfTVQp/NB30W"
    "KEBfKfQZfB/0w8PDNnCAvh360sGX+aI/f/48QGoOv3bos/mgl86dOwcS0FcLfQbfB30WWEDfir708GW+6M+ePWsDDegrgz6bL/oz"
    "Z87YwAP6f6o2X/TS0NAQiEBfPfi+6KXTp0+DqYHo582bV034shDopcHBwaR38eIuZ6D3Xgj0WSnu4sVnYEEfbCHQnzp1yjYwMBD8"
    "0/2g11+bUO/I1g59tlDopZMnT0a7fR33upkL+hj4Q6DPAn1x+EHvsJDo+/v7bSdOnPC6exfw3a5RiA+RTEdfe/iy0Oiz+Gkf/6c+"
    "6APgD4n++PHjNn6xjfcLLugDLTT6Y8eO2fr6+toeLtj/Ol0f3/vegH6GxUCfdfToUd7E8njzyve2fqDPsRjopSNHjpT6vpFl/X+h"
    "mOjRPm0x0EuHDx+21eW185j53p8e9MrFQi8dOnTIBvyw3zkF+kCLif7gwYNTAd/v2wVBH2Gx0R84cMC2f//+RsL3+fJk0CdYbPTS"
    "vn37pqoz/FWrVtlSoUev51Kh37t3r23Pnj22OsBfvXr1FHjQV3Cp0e/evXuqXbt2VQr+mjVrLHjQ12hFoJd27tw5VW9vb6lec+/q"
    "6rIJ+CLRozPyikYv7dixw9bT0zNVCuTr1q0za9eutWXgQd+wlQn99u3bbdu2bbNt3bp1qi1bttg2b9481aZNmyzk7u5u28aNG6fa"
    "sGGDbf369TbBnlU29CgsaFVFL4GeeQ/06dCjrYQDfTz06KrAQB8OPZoqONDr0aOnBgN9fvRoqeFAPzt6dDRkoF8M9qavSeg5bTbj"
    "6oieU2VOqzJ6To8FW5nRczos+VKi52qzSk/QcxUYY4wxxhhjjDHGGGOMtdn/ADfSzljhtTf/AAAAAElFTkSuQmCC"
    R"svg("/></svg>)svg";

} // namespace

// A periodic runnable whose step can sleep until a time or until the
// runnable is stopped, whichever comes first.
class Timer_component::Timer_runnable : public run::Simple_blocking_runnable
{
  public:
    // The base is constructed before timer_ is set, so the lambda captures this and reads timer_
    // only when it is called. The pointer does not own the timer, which therefore has to outlive
    // the running of its steps.
    Timer_runnable(Timer_component& timer, double period)
        : Simple_blocking_runnable([this] { timer_->step(*this); }, period), timer_(&timer)
    {
    }

    // Clears the mark of an earlier stop before the base starts. In the other order the first step
    // of a restarted runnable could still find stopped_ set, and sleep_for would return false at
    // once.
    void start() override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = false;
        }
        Simple_blocking_runnable::start();
    }

    void stop() override
    {
        // The loop must see the end before the interrupted step returns, or
        // it would run one more step.
        end_running();
        {
            // Set under the mutex that sleep_for holds while it tests stopped_. Without it the
            // change could fall between that test and the wait, and the wake-up would be missed.
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        Simple_blocking_runnable::stop();
    }

    // False when the runnable was stopped first.
    bool sleep_for(double seconds)
    {
        // The deadline is fixed once on the steady clock, so early or spurious wake-ups do not
        // lengthen the sleep and changes of the wall clock do not touch it.
        const auto deadline = run::deadline_after(run::Steady_clock::now(), run::steady_duration(seconds));
        std::unique_lock<std::mutex> lock(mutex_);
        // The stop is tested before the time: if both have come, the result is false and step
        // sends nothing.
        while (!stopped_)
        {
            const auto now = run::Steady_clock::now();
            if (deadline <= now)
                return true;
            // One wait may cover only a part of the time; the loop then looks at stopped_ and the
            // clock again. The mutex is released while waiting, which lets stop set the flag.
            wake_.wait_for(lock, run::wait_slice(now, deadline));
        }
        return false;
    }

  private:
    Timer_component* timer_;
    // Guards stopped_, which the thread that stops writes and the sleeping step reads.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
};

const std::string Timer_component::interval_duration_key = "interval_duration";
const std::string Timer_component::output_message_type_key = "output_message_type_id";
const std::string Timer_component::payload_key = "payload";
const std::string Timer_component::offset_duration_key = "offset_duration";

// The member initializers in the header supply the initial property values, so the defaults are an
// interval of 0.25 seconds, no offset, "base_type_safe" and a payload of 0.
Timer_component::Timer_component(const Property_id_to_value_map* values) : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(interval_duration_key,
                 prop::make_double_property("Interval Duration",
                                            "The duration in seconds between sending two messages.",
                                            interval_));
    add_property(output_message_type_key,
                 prop::make_choice_property("Output Message Type", "The type of output message.",
                                            output_message_type_, output_message_types()));
    add_property(
        payload_key,
        prop::make_unsigned_property(
            "Payload",
            "The values that are added to the output message.\n"
            "When outputting an 'empty' message 'Payload' is ignored.\n"
            "When outputting a 'base_type_safe' message 'Payload' is the size of its arbitrary data buffer.\n"
            "When outputting a 'sensor' message it adds a sensor with a single double value equal to "
            "'Payload'.",
            payload_));
    add_property(offset_duration_key,
                 prop::make_double_property("Offset Duration",
                                            "The duration in seconds before sending the first message.",
                                            offset_));
}

Timer_component::~Timer_component() = default;

// Built on the first call and shared by all instances. The output declares two message types
// although the property offers three choices, because "base_type_safe" and "sensor" both leave as
// a container from send_container.
const Component_info& Timer_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Timer_component", {},
        make_pipes({{output_key,
                     {"empty", "base_type_safe"},
                     "Output",
                     "Message of the specified 'Output Message Type' containing 'Payload'."}}),
        2, "Timer", "The Timer periodically sends messages to components.", {Component_keyword::debug()},
        timer_icon);
    return info;
}

// Takes a copy of the properties, so a property changed later has no effect on the steps until the
// next initialization. A duration of -3 becomes 0, which means no offset or no interval.
bool Timer_component::initialize(const Component_context&)
{
    interval_ = positive_or_zero(prop::read_double(properties(), interval_duration_key));
    output_message_type_ = prop::read_string(properties(), output_message_type_key);
    payload_ = prop::read_unsigned(properties(), payload_key);
    offset_ = positive_or_zero(prop::read_double(properties(), offset_duration_key));
    return true;
}

// Runs after initialize has succeeded, so interval_ already holds the value of the property.
Component::Blocking_runnables Timer_component::create_blocking_runnables(const Component_context&)
{
    return {std::make_shared<Timer_runnable>(*this, interval_)};
}

// One period of the timer, called on the runnable's thread. The offset is slept through before the
// processing lock is taken; holding the lock meanwhile would block the connecting of outputs,
// which needs it for writing.
void Timer_component::step(Timer_runnable& runnable)
{
    // call_once runs the lambda in the first step only. An offset cut short by a stop counts as
    // done too: with an offset of 10 seconds, a stop after 3 and a new start, the next step sends
    // without waiting.
    bool stopped = false;
    std::call_once(offset_done_, [&] { stopped = offset_ > 0.0 && !runnable.sleep_for(offset_); });
    // A stop during the offset ends the step without a message.
    if (stopped)
        return;

    // Shared access keeps initialize, which runs under the write lock, from changing the type and
    // payload while a message is built and sent.
    const auto processing = processing_subject().read();
    if (output_message_type_ == "empty")
        send(std::make_shared<Empty_message>(), output_key);
    else if (output_message_type_ == "base_type_safe")
        send_container(false);
    else if (output_message_type_ == "sensor")
        send_container(true);
}

// With a payload of 5, the plain variant carries the data buffer "ddddd" and the sensor variant
// the double 5.0 and the integer 5. The caller holds the processing lock.
void Timer_component::send_container(bool with_sensors)
{
    Base_type_builder builder{std::string()};
    builder.set_source_id(instance_id());
    if (!with_sensors)
    {
        // A payload of 0 adds no buffer at all rather than an empty one.
        if (payload_ > 0)
            builder.add_data_bytes(std::string(payload_, 'd'));
    }
    else
    {
        // A double represents every 32-bit unsigned payload exactly, while the integer sensor
        // below needs the conversion to a signed value first.
        builder.add_sensor()
            .set_name("timer_sensor_double")
            .set_unit(pbc::units::Unit::Unknown)
            .set_structure(pbc::sensors::Sensor::SCALAR)
            .add_double_value(payload_)
            .add_dimension(1);
        const std::int32_t payload = to_int32(payload_);
        builder.add_sensor()
            .set_name("timer_sensor_int")
            .set_unit(pbc::units::Unit::Unknown)
            .set_structure(pbc::sensors::Sensor::SCALAR)
            .add_int_value(payload)
            .add_dimension(1);
    }
    send(builder.make_message(), output_key);
}

} // namespace keldo::cmp::builtin
