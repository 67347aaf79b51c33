# Component icons as SVG text: the GUI's icon provider and pixmap drawing,
# compiled with the fuzzer's instrumentation; Qt's SVG renderer from Debian,
# on the offscreen platform.
find_package(Qt5 REQUIRED COMPONENTS Core Gui Svg Quick)
keldo_add_fuzzer(svg_icons SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/svg_icons_fuzz.cpp"
  "${KELDO_SDK_SRC}/keldo/gui/util/svg_image_provider.h"
  SDK gui/util/svg_image_provider.cpp gui/util/svg_render.cpp gui/util/svg_icon_drawing.cpp MAIN_LIBS)
set_target_properties(fuzz_svg_icons PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
target_link_libraries(fuzz_svg_icons PRIVATE keldo_gui Qt5::Core Qt5::Gui Qt5::Svg Qt5::Quick)
