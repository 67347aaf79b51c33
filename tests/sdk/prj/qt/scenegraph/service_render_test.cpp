// End to end: one projection set-up drawn twice. The real keldo_system_service
// replays a recording of an equirectangular picture with coloured markers
// through the CPU renderer into a File Writer; the same set-up, read in QML by
// the set-up message wrapper and given to a set-up item, is drawn by its scene
// on Xvfb with the picture as the camera's source. Every marker lies within
// two pixels in both pictures. The two pictures and their difference are
// written to build/tests/output/keldo_test_sdk_prj_qt_service_render/.
#include "projected_markers.h"
#include "renderer_setups.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/ext/qngraph/setup_message_wrapper.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/prj/qt/model/scene.h"
#include "keldo/prj/qt/model/setup.h"
#include "keldo/prj/qt/projection_qml_plugin.h"
#include "keldo/prj/setup_file.h"
#include "keldo/prj/setup_message_builder.h"

#include "support/component/pipeline_text.h"
#include "support/data/raw_video.h"
#include "support/data/recording_files.h"
#include "support/qt/event_wait.h"
#include "support/qt/screenshots.h"
#include "support/service/built_client.h"
#include "support/service/replayed_chain.h"
#include "support/service/replayed_stage_test.h"
#include "support/service/service_process.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QtQml>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace keldo::test::prj
{
namespace
{

namespace fs = std::filesystem;
namespace m = keldo::prj::model;
namespace pbd = keldo::pb::container::v1::data;

const std::string renderer_type = "keldo::cmp::plg::renderer::cpu::Cpu_renderer";

// 1024 pixels for 360 degrees are about 2.8 a degree, coarser than the output's 7.1. Both
// renderers read the same pixels, so the coarseness affects both pictures.
constexpr int picture_width = 1024;
// The one size for the set-up's scene, the expected frame bytes and the window. Its ratio 480 /
// 640 = 0.75 is also that of the view's field of view, so the two must change together.
constexpr int output_width = 640;
constexpr int output_height = 480;

// Qt events are handled while the condition is polled; without them neither the window's exposure
// nor a grab's ready signal would arrive.
bool run_until(const std::function<bool()>& condition, int timeout_ms)
{
    return qt::wait_with_events(condition, timeout_ms);
}

class ServiceRenderTest : public With_built_client<Replayed_stage_test>
{
  protected:
    // One recorded frame of the picture as raw RGB24 on stream 1.
    void record(const QImage& picture, const fs::path& root)
    {
        // The rows are joined without padding, since QImage may pad its lines to multiples of four
        // bytes. A row of 1024 pixels has 3072 bytes and needs none, but one of 1023 has 3069 and
        // would be padded to 3072. The picture must already be in RGB888.
        std::string bytes;
        for (int y = 0; y < picture.height(); ++y)
            bytes.append(reinterpret_cast<const char*>(picture.constScanLine(y)),
                         static_cast<std::size_t>(picture.width() * 3));
        // The callback ignores its index, so whatever record it is asked for holds the same
        // picture, and the test can later read the first output frame.
        write_take(
            root / "take", "cameras", 2,
            [&](int)
            {
                // The stream "1" is the one that the set-up's camera names in its source,
                // keldo:/pipe?streams=1.
                keldo::cmp::builtin::Base_type_builder builder("1");
                builder.set_source_id("camera");
                builder.add_data_bytes(bytes);
                auto base = builder.take_container();
                // Raw bytes carry no layout of their own, so the pixel format and size have to go
                // along with them.
                set_raw_video(*base->mutable_data(0), pbd::VideoCodecProperties::PIX_FMT_RGB24, picture.width(),
                              picture.height());
                return base;
            },
            std::chrono::milliseconds(2));
    }
};

TEST_F(ServiceRenderTest, TheServiceAndTheSceneDrawTheMarkersAlike)
{
    const fs::path input_root = folder_.path() / "in";
    const fs::path output_root = folder_.path() / "out";
    fs::create_directories(input_root / "take");
    fs::create_directories(output_root);
    // The conversion gives record its three bytes a pixel. The same image is saved as PNG, which
    // loses nothing, so the service and the scene start from equal pixels.
    const QImage picture = equirectangular_picture(picture_width, markers(), QColor(128, 128, 128))
                               .convertToFormat(QImage::Format_RGB888);
    const QString picture_path = QString::fromStdString((folder_.path() / "markers.png").string());
    ASSERT_TRUE(picture.save(picture_path));
    record(picture, input_root);

    // A rectilinear view of 90 degrees across of an equirectangular camera.
    m::Setup setup = renderer::setup_of(
        {renderer::view(renderer::intrinsic(1, M_PI / 2, 0.75), renderer::extrinsic(m::Quaternion{}),
                        renderer::camera(renderer::intrinsic(2, 2 * M_PI, 0.5),
                                         renderer::extrinsic(m::Quaternion{}), "keldo:/pipe?streams=1"))},
        m::Size{output_width, output_height});
    // The service reads this file and the QML side gets the same JSON text as a string, so a
    // difference between the pictures cannot come from two set-ups.
    const fs::path setup_file = folder_.path() / "setup.json";
    std::string setup_json;
    {
        keldo::prj::Setup_message_builder builder;
        setup_json = keldo::prj::setup_to_json(builder.build(setup));
        // The stream is a temporary that is closed at the end of this statement, so the whole text
        // is in the file before the service starts.
        std::ofstream(setup_file) << setup_json;
    }

    const std::string settings =
        replayed_stage_settings(input_root, "cameras", property("interval_duration", "0.01"),
                                {"renderer", renderer_type, property("file", setup_file.string())}, "frames",
                                output_root);
    fs::path directory;
    // A fatal failure inside replay returns only from replay. The macro ends the test as well,
    // before the directory it should have filled in is used.
    ASSERT_NO_FATAL_FAILURE(
        replay(settings, "renderer", output_root, "frames", 1, std::chrono::seconds(60), directory));
    const auto records = data_records(directory / "frames.dat");
    ASSERT_FALSE(records.empty());
    keldo::pb::container::v1::BaseType frame;
    ASSERT_TRUE(frame.ParseFromString(records.front().payload));
    ASSERT_EQ(frame.data_size(), 1);
    const std::string& rendered = frame.data(0).buffer();
    // 640 * 480 * 3 = 921600 bytes. The copy below trusts this size, so it has to be checked
    // first.
    ASSERT_EQ(rendered.size(), static_cast<std::size_t>(output_width * output_height * 3));
    QImage service_picture(output_width, output_height, QImage::Format_RGB888);
    // Copied line by line because the frame's rows are tight while QImage decides its own line
    // length.
    for (int y = 0; y < output_height; ++y)
        std::memcpy(service_picture.scanLine(y),
                    rendered.data() + static_cast<std::size_t>(y * output_width * 3),
                    static_cast<std::size_t>(output_width * 3));
    test::qt::save_screenshot(service_picture, "service_frame");

    // The same set-up in QML, as the set-up editor reads it.
    {
        // The plugin object is needed only for the call; the registered types stay after it is
        // gone.
        keldo::prj::qt::QProjectionQmlPlugin plugin;
        plugin.registerTypes("");
    }
    // These two complete the import "Keldo 1.0" and must be registered before the document that
    // uses it is compiled.
    qmlRegisterType<keldo::prj::qt::model::QSetup>("Keldo", 1, 0, "QSetup");
    qmlRegisterType<keldo::ext::qngraph::Setup_message_wrapper>("Keldo", 1, 0, "SetupMessageWrapper");
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(Qt::black);
    view.resize(output_width, output_height);
    QQmlComponent component(view.engine());
    // The order inside load matters: the wrapper has to hold the JSON before it can fill the
    // set-up, and only then do the first scene and camera exist. The scene gets the canvas as its
    // parent to come into the window, and the picture replaces the stream as the camera's source.
    component.setData(QByteArray(R"(
import QtQuick 2.15
import corvane.prj 1.0
import Keldo 1.0
Item {
    SetupMessageWrapper { id: wrapper }
    QSetup { id: setup }
    Image { id: picture; source: ")") +
                          QUrl::fromLocalFile(picture_path).toEncoded() +
                          R"("; visible: false }
    Item { id: canvas; anchors.fill: parent }
    function load(json) {
        wrapper.fromJson(json)
        wrapper.initializeQSetup(setup)
        var scene = setup.scenes.get(0)
        scene.parent = canvas
        setup.cameras.get(0).source = picture
        return scene
    }
})",
                      QUrl("qrc:/service_render.qml"));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(QUrl("qrc:/service_render.qml"), &component, root);
    QVariant loaded;
    // Functions written in QML take and return QVariant, so both the argument and the result have
    // to be passed as one. An error in load leaves the result without a scene, which the next
    // check catches.
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "load", Q_RETURN_ARG(QVariant, loaded),
                                          Q_ARG(QVariant, QString::fromStdString(setup_json))));
    auto* scene = loaded.value<keldo::prj::qt::model::QScene*>();
    ASSERT_NE(scene, nullptr);
    view.show();
    // The scene joins the window only in load, so its width is waited for together with the
    // exposure.
    ASSERT_TRUE(run_until([&] { return view.isExposed() && qRound(scene->width()) == output_width; }, 10000));

    auto all_found = [](const QImage& image)
    {
        for (const Marker& marker : markers())
            if (!find_colour(image, marker.colour))
                return false;
        return true;
    };
    QImage drawn;
    // Each round makes a new grab and waits for it, until one shows all markers. The result of the
    // wait is not used: after a timeout the last grab is still saved, and the size and marker
    // checks decide.
    run_until(
        [&]
        {
            QSharedPointer<QQuickItemGrabResult> result = scene->grabToImage();
            bool ready = false;
            QObject::connect(result.data(), &QQuickItemGrabResult::ready, [&] { ready = true; });
            if (!run_until([&] { return ready; }, 20000))
                return false;
            // The grab has an alpha channel and the service's frame has none; with both in RGB888
            // only the colours are compared.
            drawn = result->image().convertToFormat(QImage::Format_RGB888);
            return all_found(drawn);
        },
        30000);
    test::qt::save_screenshot(drawn, "scene_grab");
    ASSERT_EQ(drawn.size(), service_picture.size());

    // Holds the absolute difference of each channel, so equal pixels are black. It is written for
    // the eye only and no check reads it.
    QImage difference(service_picture.size(), QImage::Format_RGB888);
    for (int y = 0; y < difference.height(); ++y)
        for (int x = 0; x < difference.width(); ++x)
        {
            const QColor a = service_picture.pixelColor(x, y);
            const QColor b = drawn.pixelColor(x, y);
            difference.setPixelColor(x, y,
                                     QColor(std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                            std::abs(a.blue() - b.blue())));
        }
    test::qt::save_screenshot(difference, "difference");

    for (const Marker& marker : markers())
    {
        SCOPED_TRACE(marker.colour.name().toStdString());
        const auto in_service = find_colour(service_picture, marker.colour);
        const auto in_scene = find_colour(drawn, marker.colour);
        ASSERT_TRUE(in_service.has_value());
        ASSERT_TRUE(in_scene.has_value());
        // With a focal length of 320 pixels, two pixels at the centre are atan(2 / 320) = 0.36
        // degrees. Both positions come from the same colour search, so a bias of the search itself
        // cancels out.
        EXPECT_NEAR(in_scene->x(), in_service->x(), 2.0);
        EXPECT_NEAR(in_scene->y(), in_service->y(), 2.0);
    }
}

} // namespace
} // namespace keldo::test::prj
