// The data content model fed with the GET_DATA_CONTENT and GET_SYSTEM_CATALOG
// answers that the GUI's client layer receives from the real service.
#include "keldo/gui/mdl/data_content_model.h"

#include "keldo/cmp/system_services.h"
#include "smg_fixture.h"
#include "support/service/controlled_service_test.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace sys = lyr::msg::sys;
namespace r = gui::mdl::data_content_role;
using app::mwb::smg::Discovered_system_safe;
using app::mwb::smg::Services_controller_impl;

class Data_content_service : public Controlled_service_test
{
  protected:
    Data_content_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    void SetUp() override
    {
        Controlled_service_test::SetUp();
        controller_.set_up_local_services("gui-guid", presentation_);
    }

    boost::program_options::variables_map options_ =
        gui_options({"--v2-server", "off", "--discoverer-service", "off"});
    std::shared_ptr<lyr::prs::Prs_layer> presentation_ = std::make_shared<lyr::prs::Prs_layer>();
    Recording_module module_{*presentation_};
    Services_controller_impl controller_{[] {}, options_};
};

TEST_F(Data_content_service, the_model_shows_the_services_stored_content_and_its_catalog)
{
    auto service = start();
    controller_.connect_service(std::make_shared<Discovered_system_safe>(
        std::make_shared<sys::Discovered_system>(cmp::make_discovered_system(control(), 3, "remote-guid"))));
    const auto answer = [](const std::vector<v1::MessageBase>& messages,
                           v1::MessageType type) -> const v1::ResponseBase*
    {
        for (const auto& message : messages)
            if (message.has_response() && message.response().type() == type)
                return &message.response();
        return nullptr;
    };
    ASSERT_TRUE(module_.wait_for(
        [&](const auto& m) { return answer(m, v1::GET_DATA_CONTENT) && answer(m, v1::GET_SYSTEM_CATALOG); }))
        << service->output();
    const auto messages = module_.messages();
    const auto& content = answer(messages, v1::GET_DATA_CONTENT)
                              ->GetExtension(v1::GetDataContentResponseMessage::GetDataContentResponse);
    const auto& catalog = answer(messages, v1::GET_SYSTEM_CATALOG)
                              ->GetExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse)
                              .catalog();

    gui::mdl::Data_content_model model;
    for (const auto& item : content.datacontent())
        model.add_or_update_content(item);
    model.set_system_catalog(catalog);

    ASSERT_EQ(model.rowCount(), content.datacontent_size() + 1);
    for (int row = 0; row < content.datacontent_size(); ++row)
    {
        const auto& item = content.datacontent(row);
        EXPECT_EQ(model.index(row, 0).data(r::path).toString().toStdString(), item.id());
        EXPECT_EQ(model.index(row, 1).data().toString().toStdString(), item.data());
        EXPECT_FALSE(model.index(row, 0).data(r::read_only).toBool());
    }
    const QModelIndex catalog_row = model.index(content.datacontent_size(), 0);
    EXPECT_TRUE(catalog_row.data(r::read_only).toBool());
    EXPECT_TRUE(catalog_row.data(r::value).toString().contains(QString::fromStdString(catalog.name())))
        << catalog_row.data(r::value).toString().toStdString();
    EXPECT_FALSE(catalog.name().empty());
}

} // namespace
} // namespace keldo::test
