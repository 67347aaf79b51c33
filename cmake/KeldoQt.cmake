# The GUI's Qt 5 (Debian's 5.15) and the fonts that its resources embed.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Network Gui Widgets Qml Quick QuickControls2 Svg Test QuickTest)

# Where scripts/install-deps puts the npm fonts: outside the repository.
if(DEFINED ENV{KELDO_FONTS_DIR})
  set(keldo_default_fonts_dir "$ENV{KELDO_FONTS_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(keldo_default_fonts_dir "$ENV{XDG_CACHE_HOME}/keldo/fonts")
else()
  set(keldo_default_fonts_dir "$ENV{HOME}/.cache/keldo/fonts")
endif()
set(KELDO_FONTS_DIR "${keldo_default_fonts_dir}" CACHE PATH
  "Folder with node_modules/source-sans-pro and node_modules/@mdi/font (scripts/install-deps)")

# Qt's code generators for a target of ours.
function(keldo_qt_target target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
endfunction()

# keldo_add_gui_resources(<target>)
# Compiles into the target the fonts and the icon-font script that the GUI's
# QML reads: ":/font/SourceSansPro/SourceSansPro-<Style>.ttf",
# "qrc:/fonts/materialdesignicons-webfont.ttf", "qrc:/fonts/MaterialSymbolic.js"
# (generated from the font's code-point list; an icon of required_icons.txt
# that the font lacks fails the build), "qrc:/fonts/Fonts.qml" with its qmldir,
# the pictures under res/img, the program's QML views under res/qml and the
# property editors and styled controls under res/widgets and res/controls.
function(keldo_add_gui_resources target)
  set(sans "${KELDO_FONTS_DIR}/node_modules/source-sans-pro/TTF")
  set(mdi "${KELDO_FONTS_DIR}/node_modules/@mdi/font")
  if(NOT EXISTS "${sans}/SourceSansPro-Regular.ttf" OR NOT EXISTS "${mdi}/scss/_variables.scss")
    message(FATAL_ERROR "The GUI's fonts are not in ${KELDO_FONTS_DIR}: run scripts/install-deps "
                        "(or set KELDO_FONTS_DIR to where they are)")
  endif()
  set(res "${KELDO_SDK_SRC}/keldo/gui/res")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
  file(MAKE_DIRECTORY "${out}")
  add_custom_command(OUTPUT "${out}/MaterialSymbolic.js"
    COMMAND /usr/bin/python3 "${res}/fonts/make_material_symbolic.py" "${mdi}/scss/_variables.scss"
            "${mdi}/fonts/materialdesignicons-webfont.ttf" "${res}/fonts/required_icons.txt"
            "${out}/MaterialSymbolic.js"
    DEPENDS "${res}/fonts/make_material_symbolic.py" "${res}/fonts/required_icons.txt"
            "${mdi}/scss/_variables.scss" "${mdi}/fonts/materialdesignicons-webfont.ttf"
    COMMENT "Generating MaterialSymbolic.js from the icon font's code points")

  # The package's style names, and the names under which the GUI loads them.
  set(styles Bold:Bold BoldIt:BoldItalic ExtraLight:ExtraLight ExtraLightIt:ExtraLightItalic It:Italic
             Light:Light LightIt:LightItalic Regular:Regular Semibold:SemiBold SemiboldIt:SemiBoldItalic
             Black:Black BlackIt:BlackItalic)
  set(entries "")
  foreach(pair IN LISTS styles)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(APPEND entries "    <file alias=\"font/SourceSansPro/SourceSansPro-${to}.ttf\">${sans}/SourceSansPro-${from}.ttf</file>\n")
  endforeach()
  string(APPEND entries "    <file alias=\"fonts/materialdesignicons-webfont.ttf\">${mdi}/fonts/materialdesignicons-webfont.ttf</file>\n")
  string(APPEND entries "    <file alias=\"fonts/MaterialSymbolic.js\">${out}/MaterialSymbolic.js</file>\n")
  string(APPEND entries "    <file alias=\"fonts/Fonts.qml\">${res}/fonts/Fonts.qml</file>\n")
  string(APPEND entries "    <file alias=\"fonts/qmldir\">${res}/fonts/qmldir</file>\n")
  file(GLOB_RECURSE images CONFIGURE_DEPENDS RELATIVE "${res}" "${res}/img/*" "${res}/qml/*"
       "${res}/widgets/*" "${res}/controls/*")
  foreach(image IN LISTS images)
    string(APPEND entries "    <file alias=\"${image}\">${res}/${image}</file>\n")
  endforeach()
  file(CONFIGURE OUTPUT "${out}/${target}.qrc"
       CONTENT "<!DOCTYPE RCC><RCC version=\"1.0\">\n  <qresource prefix=\"/\">\n${entries}  </qresource>\n</RCC>\n")
  qt5_add_resources(qrc_sources "${out}/${target}.qrc")
  target_sources(${target} PRIVATE ${qrc_sources})
endfunction()

# How the GUI's tests run under CTest without a display: offscreen with Qt
# Quick's software renderer, or (XVFB) on a virtual X display with Mesa's
# software OpenGL for tests that take pictures of real windows.
set(KELDO_QT_XVFB_RUNNER "${CMAKE_SOURCE_DIR}/tests/support/qt/run_under_xvfb.sh")
# The command that runs a test program there. Under the sanitizers their
# settings come first (the emulator they set). These tests draw through Mesa's
# GL driver, which is unloaded before the leak check at exit, so that its
# allocations cannot be told from ours: their leak check is off (the offscreen
# GUI tests keep theirs).
set(KELDO_QT_XVFB_COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR})
if(KELDO_ASAN_OPTIONS)
  list(APPEND KELDO_QT_XVFB_COMMAND "ASAN_OPTIONS=${KELDO_ASAN_OPTIONS}:detect_leaks=0")
endif()
list(APPEND KELDO_QT_XVFB_COMMAND "${KELDO_QT_XVFB_RUNNER}")

# The test mains choose the offscreen platform with the software renderer
# themselves when the command line names no other (so a program run by hand
# behaves as under CTest); the folder for pictures comes in at compile time.
function(keldo_qt_test_target name)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  keldo_qt_target(${name})
  keldo_target_warnings(${name})
  keldo_reuse_precompiled_headers(${name})
  target_compile_definitions(${name} PRIVATE
    KELDO_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/tests/output/${name}")
endfunction()

# keldo_add_qt_test(<name> SOURCES <file>... [LINK <target>...] [XVFB] [OWN_APPLICATION])
# A GoogleTest program of the GUI, one CTest entry per test case. Its main
# (tests/support/qt) makes a QApplication in a Qt_test_environment: its own
# temporary HOME and XDG folders, QStandardPaths' test mode, dialogs answered
# by hooks and opened URLs caught. Pictures it saves (support/qt/screenshots.h)
# go to build/tests/output/<name>/. OWN_APPLICATION: the tests make the
# application themselves (a program run in process, with the environment
# made in the test), so GoogleTest's own main runs them.
function(keldo_add_qt_test name)
  cmake_parse_arguments(ARG "XVFB;OWN_APPLICATION" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  keldo_qt_test_target(${name})
  if(ARG_OWN_APPLICATION)
    set(test_main GTest::gtest_main keldo_qt_test_support)
  else()
    set(test_main keldo_qt_test_main)
  endif()
  target_link_libraries(${name} PRIVATE keldo::gui ${test_main} keldo_test_support GTest::gtest GTest::gmock
                        ${ARG_LINK})
  if(ARG_XVFB)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${KELDO_QT_XVFB_COMMAND}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "KELDO_TEST_BIN=${KELDO_OUTPUT_DIR}"
    LABELS ${name})
endfunction()

# keldo_add_qml_test(<name> QML_DIR <folder> SOURCES <file>... [LINK <target>...])
# A QtQuickTest runner of the folder's tst_*.qml files, one CTest entry. The
# sources define keldo::test::qt::add_mock_context, the folder's context
# properties and image providers.
function(keldo_add_qml_test name)
  cmake_parse_arguments(ARG "" "QML_DIR" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  keldo_qt_test_target(${name})
  target_link_libraries(${name} PRIVATE keldo::gui keldo_qt_quick_test_main keldo_test_support ${ARG_LINK})
  add_test(NAME ${name} COMMAND ${name} -input "${ARG_QML_DIR}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KELDO_TEST_BIN=${KELDO_OUTPUT_DIR};QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software"
    TIMEOUT 120)
endfunction()
