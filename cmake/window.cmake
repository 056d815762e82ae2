# The program `tolvik`: the page built with Vite and embedded brotli-compressed, the icons made
# from the product mark, the portable framework (bridge, services, assets) and its GTK backend.

pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(GTKWEB REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1
  ayatana-appindicator3-0.1 libsoup-3.0)
find_program(NPM npm REQUIRED)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(TOLVIK_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(TOLVIK_UI_DIST ${TOLVIK_UI_DIR}/dist)
set(TOLVIK_MANIFEST_DIR ${CMAKE_SOURCE_DIR}/manifest)
set(TOLVIK_GENERATED ${CMAKE_BINARY_DIR}/generated)
set(TOLVIK_ICONS ${CMAKE_BINARY_DIR}/icons)

# Build-time generator of the embedded table and the Windows icon file.
add_executable(embed-assets tools/embed-assets/main.cpp)
target_link_libraries(embed-assets PRIVATE tolvik_platform PkgConfig::BROTLI OpenSSL::Crypto)

# The page. The product mark has one source, manifest/icon.svg, which the build puts in dist.
file(GLOB_RECURSE TOLVIK_UI_SOURCES CONFIGURE_DEPENDS ${TOLVIK_UI_DIR}/src/* ${TOLVIK_UI_DIR}/public/*)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ui-dist.stamp
  COMMAND ${NPM} run build --silent -- --logLevel error
  COMMAND ${CMAKE_COMMAND} -E copy ${TOLVIK_MANIFEST_DIR}/icon.svg ${TOLVIK_UI_DIST}/icon.svg
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ui-dist.stamp
  WORKING_DIRECTORY ${TOLVIK_UI_DIR}
  DEPENDS ${TOLVIK_UI_SOURCES} ${TOLVIK_UI_DIR}/index.html ${TOLVIK_UI_DIR}/package.json
    ${TOLVIK_UI_DIR}/vite.config.ts ${TOLVIK_MANIFEST_DIR}/icon.svg
  COMMENT "Building the page (npm run build)"
  VERBATIM)

# Icons of every size the program and its packages use, made from the mark: each size of the
# hicolor theme, and twice each up to 256 for its "@2" folders (install.cmake places them).
set(TOLVIK_ICON_SIZES 16 22 24 32 36 48 64 72 96 128 192 256 512)
set(TOLVIK_ICON_FILES)
foreach(size ${TOLVIK_ICON_SIZES} 44 144 384)
  add_custom_command(
    OUTPUT ${TOLVIK_ICONS}/${size}x${size}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVIK_ICONS}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${TOLVIK_ICONS}/${size}x${size}.png
      ${TOLVIK_MANIFEST_DIR}/icon.svg
    DEPENDS ${TOLVIK_MANIFEST_DIR}/icon.svg
    VERBATIM)
  list(APPEND TOLVIK_ICON_FILES ${TOLVIK_ICONS}/${size}x${size}.png)
endforeach()
# The Windows icon group: 16, 24, 32, 48, 64 and 256 pixels, each stored as PNG.
add_custom_command(
  OUTPUT ${TOLVIK_ICONS}/icon.ico
  COMMAND embed-assets ico ${TOLVIK_ICONS}/icon.ico
    ${TOLVIK_ICONS}/16x16.png ${TOLVIK_ICONS}/24x24.png ${TOLVIK_ICONS}/32x32.png
    ${TOLVIK_ICONS}/48x48.png ${TOLVIK_ICONS}/64x64.png ${TOLVIK_ICONS}/256x256.png
  DEPENDS embed-assets ${TOLVIK_ICON_FILES}
  VERBATIM)
add_custom_target(tolvik_icons ALL DEPENDS ${TOLVIK_ICON_FILES} ${TOLVIK_ICONS}/icon.ico)

# The embedded table: every dist file, the bridge script and its hash, the configuration and
# the default window icon.
add_custom_command(
  OUTPUT ${TOLVIK_GENERATED}/embedded.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVIK_GENERATED}
  COMMAND embed-assets table ${TOLVIK_GENERATED}/embedded.cpp ${TOLVIK_UI_DIST}
    ${CMAKE_SOURCE_DIR}/src/framework/bridge.js ${TOLVIK_MANIFEST_JSON}
    ${TOLVIK_ICONS}/32x32.png
  DEPENDS embed-assets ${CMAKE_BINARY_DIR}/ui-dist.stamp ${CMAKE_SOURCE_DIR}/src/framework/bridge.js
    ${TOLVIK_MANIFEST_JSON} ${TOLVIK_ICONS}/32x32.png
  COMMENT "Embedding the page"
  VERBATIM)
add_library(tolvik_embedded STATIC ${TOLVIK_GENERATED}/embedded.cpp)
target_include_directories(tolvik_embedded PRIVATE ${TOLVIK_LAYER_INCLUDE}/framework)

# The portable framework (tolvik_framework, cmake/layers.cmake) serves the embedded table; no GTK
# or WebKit in it, so tests use it without a window. Its GTK backend is tolvik_framework_gtk.
target_link_libraries(tolvik_framework PUBLIC tolvik_embedded PkgConfig::BROTLI)
target_link_libraries(tolvik_framework_gtk PUBLIC PkgConfig::GTKWEB)

# The program: src/app/ and src/main.cpp.
file(GLOB TOLVIK_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/*.cpp)
add_executable(tolvik ${CMAKE_SOURCE_DIR}/src/main.cpp ${TOLVIK_APP_SOURCES})
target_include_directories(tolvik PRIVATE ${TOLVIK_LAYER_INCLUDE}/app)
target_link_libraries(tolvik PRIVATE ${TOLVIK_LAYER_DEPS_app})
# WebKitGTK 4.1 keeps its script message results in a type it has deprecated in later APIs.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/framework/gtk/web_view.cpp PROPERTIES
  COMPILE_OPTIONS "-Wno-deprecated-declarations")

# The real program under a private X server (the bootstrap installs Xvfb and the X tools).
add_test(NAME shell.window COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/window.sh $<TARGET_FILE:tolvik>)
set_tests_properties(shell.window PROPERTIES TIMEOUT 180)
# WebKit's WebDriver drives the program started with its automation flag.
add_test(NAME shell.webdriver COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/webdriver.sh $<TARGET_FILE:tolvik>)
set_tests_properties(shell.webdriver PROPERTIES TIMEOUT 180)
# The page's roads in the real window, driven through WebDriver.
add_test(NAME shell.page COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/page.sh $<TARGET_FILE:tolvik>)
set_tests_properties(shell.page PROPERTIES TIMEOUT 180)
# The window through a long image batch: responsive, cancelled, taken back.
add_test(NAME shell.busy COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/busy.sh $<TARGET_FILE:tolvik>)
set_tests_properties(shell.busy PROPERTIES TIMEOUT 600)
# The settings view's theme, language and watcher runs in the real window.
add_test(NAME shell.settings COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/settings.sh $<TARGET_FILE:tolvik>)
set_tests_properties(shell.settings PROPERTIES TIMEOUT 180)
# The tray menu over a private session bus with a stand-in tray host.
add_test(NAME shell.tray COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/tray.sh $<TARGET_FILE:tolvik>)
set_tests_properties(shell.tray PROPERTIES TIMEOUT 180)
# One program per data folder, over a private session bus.
add_test(NAME shell.instance COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/instance.sh $<TARGET_FILE:tolvik>)
set_tests_properties(shell.instance PROPERTIES TIMEOUT 180)
# --help, --version and a wrong argument, of both programs; no display needed.
add_test(NAME shell.command_line COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/command_line.sh
  $<TARGET_FILE:tolvik> $<TARGET_FILE:tolvik-invoke> ${PROJECT_VERSION})
set_tests_properties(shell.command_line PROPERTIES TIMEOUT 60)
# WebKit's inspector variables are dropped unless WebDriver started the program.
add_test(NAME shell.inspector COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/inspector.sh $<TARGET_FILE:tolvik>)
set_tests_properties(shell.inspector PROPERTIES TIMEOUT 180)
# The native file dialog, opened through the bridge and typed into.
add_test(NAME shell.dialog COMMAND bash ${CMAKE_SOURCE_DIR}/tests/shell/dialog.sh $<TARGET_FILE:tolvik>)
set_tests_properties(shell.dialog PROPERTIES TIMEOUT 180)
# One program under test at a time: parallel runs start X servers and session buses that can
# outwait each other on a busy machine.
set_tests_properties(shell.window shell.webdriver shell.page shell.busy shell.settings shell.tray shell.instance
  shell.inspector shell.dialog PROPERTIES
  RESOURCE_LOCK desktop)
