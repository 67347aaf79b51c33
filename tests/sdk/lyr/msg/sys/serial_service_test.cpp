// The serial control endpoint over a socat pseudo-terminal pair: requests
// framed by the test as raw bytes go through the real service bus and come
// back framed.
#include "keldo/lyr/msg/sys/bridge_nodes.h"
#include "keldo/lyr/msg/sys/ping_service_node.h"
#include "keldo/lyr/msg/sys/serial_service.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/ptc/kld/hdlc_transcoder.h"

#include "support/captured_log.h"
#include "support/peers/pty_pair.h"
#include "support/service/bridged_processor.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/program_options/parsers.hpp>
#include <gtest/gtest.h>

#include <chrono>

using namespace keldo::lyr::msg;
namespace v1 = keldo::pb::controlmessages::v1;
namespace bpo = boost::program_options;
using keldo::ptc::kld::Hdlc_control;
using keldo::ptc::kld::Hdlc_kind;
using keldo::ptc::kld::Hdlc_transcoder;
using keldo::test::hex_bytes;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace
{

keldo::lyr::Program_option<std::string> com_service()
{
    return {"com-service",
            "Provide the COM port for the message service. (/dev/ttyACM0 or COM5 for example.)"};
}

// Answers GET_SYSTEM_CATALOG with one long error text full of bytes that need escaping.
class Long_answer_node
{
  public:
    explicit Long_answer_node(std::shared_ptr<sys::Service_bus> bus)
        : node_("LONG", std::move(bus), {v1::GET_SYSTEM_CATALOG},
                [this](const sys::Message_ptr& m)
                {
                    if (m->is_response)
                        return;
                    {
                        auto control = m->message->write();
                        keldo::pb::controlmessages::make_response(*control).add_errors()->set_description(
                            text());
                    }
                    node_.reply(m);
                })
    {
    }
    ~Long_answer_node() { node_.detach(); }
    static std::string text()
    {
        std::string t;
        for (int i = 0; i < 300; ++i)
            t += (i % 3 == 0) ? '~' : (i % 3 == 1) ? '}' : 'a';
        return t;
    }

  private:
    sys::Node node_;
};

Bytes frame_of(const v1::MessageBase& message)
{
    Hdlc_transcoder transcoder;
    std::string payload;
    message.SerializePartialToString(&payload);
    EXPECT_TRUE(transcoder.encode(payload.data(), payload.data() + payload.size(), 0));
    return Bytes(transcoder.frame().begin(), transcoder.frame().end());
}

// An acknowledgement or reject frame at address 0: no payload.
Bytes supervisory_frame(Hdlc_kind kind, std::uint8_t sequence)
{
    const Hdlc_control control{0, kind, sequence};
    char out[16];
    std::uint32_t length = 0;
    EXPECT_EQ(keldo::ptc::kld::hdlc_encode_frame(&control, nullptr, 0, out, &length), 0);
    return Bytes(out, out + length);
}

Bytes ping_frame(int id)
{
    v1::MessageBase message;
    message.mutable_request()->set_id(id);
    message.mutable_request()->set_type(v1::PING);
    return frame_of(message);
}

// Decodes what the test end of the line reads.
struct Answers
{
    Answers()
    {
        transcoder.decoded().connect(
            [this](std::uint8_t address, const char* b, std::uint64_t n)
            {
                addresses.push_back(address);
                v1::MessageBase message;
                message.ParsePartialFromArray(b, static_cast<int>(n));
                messages.push_back(message);
            });
    }
    void add(const Bytes& bytes)
    {
        transcoder.receive(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    Hdlc_transcoder transcoder;
    std::vector<std::uint8_t> addresses;
    std::vector<v1::MessageBase> messages;
};

class Serial_service_test : public ::testing::Test
{
  protected:
    Serial_service_test()
        : pty_(folder_.path()), bus_(std::make_shared<sys::Service_bus>()), ping_(bus_),
          processor_(std::make_shared<sys::pimpl::Serial_processor_node>())
    {
        bridges_ = keldo::test::bridge_processor(*processor_, bus_);
    }

    // The service on one end of the pair, reading; the test holds the other end.
    void open_line()
    {
        service_ = std::make_unique<sys::pimpl::Serial_service>(com_service(), processor_);
        ASSERT_TRUE(service_->open_port(pty_.a()));
        runnable_ = service_->runnable();
        ASSERT_TRUE(runnable_);
        EXPECT_EQ(runnable_->type(), keldo::run::Runnable::non_blocking);
        runnable_->start();
        end_ = std::make_unique<keldo::test::Pty_end>(pty_.b());
    }

    ~Serial_service_test() override
    {
        if (runnable_)
            runnable_->stop();
        service_.reset();
        bridges_ = {};
    }

    keldo::test::Temporary_folder folder_;
    keldo::test::Pty_pair pty_;
    std::shared_ptr<sys::Service_bus> bus_;
    sys::pimpl::Ping_service_node ping_;
    std::shared_ptr<sys::pimpl::Serial_processor_node> processor_;
    sys::pimpl::Bridge_pair bridges_;
    std::unique_ptr<sys::pimpl::Serial_service> service_;
    std::shared_ptr<keldo::run::Runnable> runnable_;
    std::unique_ptr<keldo::test::Pty_end> end_;
};

} // namespace

TEST_F(Serial_service_test, a_ping_frame_is_answered_with_the_framed_answer_byte_for_byte)
{
    open_line();
    // PING with Id 126 (0x7E, escaped as 7D 5E) in a DATA frame, address 0, N(S) 0.
    end_->write(hex_bytes("7e 00 10 0a 04 08 7d 5e 10 3a f7 4c 7e"));
    const Bytes expected = hex_bytes("7e 00 10 0a 04 08 7d 5e 10 3a 12 04 08 7d 5e 10 3a 4a 84 7e");
    EXPECT_EQ(end_->read(expected.size()), expected);
}

TEST_F(Serial_service_test, two_frames_in_one_write_with_garbage_around_them_are_answered_in_order)
{
    open_line();
    Bytes bytes = hex_bytes("01 02 03 7e 7e 7e");
    const auto first = ping_frame(1);
    const auto second = ping_frame(2);
    bytes.insert(bytes.end(), first.begin(), first.end());
    bytes.insert(bytes.end(), {0x55, 0x66});
    bytes.insert(bytes.end(), second.begin(), second.end());
    end_->write(bytes);

    Answers answers;
    ASSERT_TRUE(keldo::test::wait_until(
        [&]
        {
            answers.add(end_->read(1, 50ms));
            return answers.messages.size() >= 2;
        }));
    ASSERT_EQ(answers.messages.size(), 2u);
    EXPECT_EQ(answers.messages[0].response().responseto(), 1);
    EXPECT_EQ(answers.messages[1].response().responseto(), 2);
    EXPECT_EQ(answers.addresses, (std::vector<std::uint8_t>{0, 0}));
}

TEST_F(Serial_service_test, bad_frames_and_supervisory_frames_get_no_answer_and_the_line_goes_on)
{
    keldo::test::Captured_log log;
    open_line();
    Bytes bad_check = ping_frame(3);
    bad_check[bad_check.size() - 2] ^= 0x01;
    // A DATA frame whose payload is no MessageBase (a request without its required Type).
    v1::MessageBase incomplete;
    incomplete.mutable_request()->set_id(4);
    const Bytes undecodable = frame_of(incomplete);
    // ACK with N(R) 2 and NACK with N(R) 1: they ask for nothing.
    Bytes control_frames = supervisory_frame(Hdlc_kind::Ack, 2);
    const Bytes nack = supervisory_frame(Hdlc_kind::Nack, 1);
    control_frames.insert(control_frames.end(), nack.begin(), nack.end());

    end_->write(bad_check);
    ASSERT_TRUE(keldo::test::wait_until(
        [&] { return log.contains("Serial-Service HDLC could not decode message"); }));
    end_->write(undecodable);
    ASSERT_TRUE(keldo::test::wait_until(
        [&] { return log.contains("Serial-Service Could not Control_message_safe."); }));
    end_->write(control_frames);
    end_->write(ping_frame(5));

    Answers answers;
    ASSERT_TRUE(keldo::test::wait_until(
        [&]
        {
            answers.add(end_->read(1, 50ms));
            return !answers.messages.empty();
        }));
    answers.add(end_->read(1, 300ms));
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].response().responseto(), 5);
}

TEST_F(Serial_service_test, an_answer_longer_than_a_write_piece_arrives_whole_with_its_escapes)
{
    Long_answer_node long_answer(bus_);
    open_line();
    v1::MessageBase request;
    request.mutable_request()->set_id(9);
    request.mutable_request()->set_type(v1::GET_SYSTEM_CATALOG);
    end_->write(frame_of(request));

    Answers answers;
    Bytes raw;
    ASSERT_TRUE(keldo::test::wait_until(
        [&]
        {
            const auto bytes = end_->read(1, 50ms);
            raw.insert(raw.end(), bytes.begin(), bytes.end());
            answers.add(bytes);
            return !answers.messages.empty();
        }));
    EXPECT_GT(raw.size(), keldo::ext::bst::asio::Async_serial_port::write_piece);
    // '~' is 0x7E and '}' is 0x7D: both travel escaped, so neither stands inside the frame.
    EXPECT_EQ(std::count(raw.begin() + 1, raw.end() - 1, keldo::ptc::kld::hdlc_flag), 0);
    ASSERT_EQ(answers.messages[0].response().errors_size(), 1);
    EXPECT_EQ(answers.messages[0].response().errors(0).description(), Long_answer_node::text());
}

TEST_F(Serial_service_test, without_the_option_there_is_no_line_and_a_missing_port_is_logged)
{
    keldo::test::Captured_log log;
    sys::pimpl::Serial_service absent(com_service(), processor_);
    EXPECT_FALSE(absent.open(bpo::variables_map()));
    EXPECT_FALSE(absent.runnable());

    bpo::options_description group;
    com_service().add_to(keldo::lyr::Option_registrar(group));
    const std::string missing = (folder_.path() / "no-such-tty").string();
    const char* argv[] = {"service", "--v2-com-service", missing.c_str()};
    bpo::variables_map variables;
    bpo::store(bpo::parse_command_line(3, argv, group), variables);
    sys::pimpl::Serial_service broken(com_service(), processor_);
    EXPECT_FALSE(broken.open(variables));
    EXPECT_TRUE(broken.option().given());
    EXPECT_FALSE(broken.runnable());
    bool logged = false;
    for (const auto& message : log.messages())
        logged = logged || message.rfind("Serial-Service init::open", 0) == 0;
    EXPECT_TRUE(logged);
}
