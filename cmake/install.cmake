# Installing the program as a desktop program (`cmake --install`) and its Debian package
# (`make package`, CPack's DEB generator). The texts come from manifest/, the version from
# project(VERSION).
#
#   /usr/bin/tolvik, /usr/bin/tolvik-invoke
#   /usr/lib/tolvik/tolvik-image.so, tolvik-net.so     (the loader looks beside bin/ in lib/tolvik)
#   /usr/share/applications/com.ruvo.tolvik.desktop
#   /usr/share/icons/hicolor/<size>/apps/com.ruvo.tolvik.{png,svg}
#   /usr/share/metainfo/com.ruvo.tolvik.metainfo.xml
#   /usr/share/doc/tolvik/{copyright,changelog.gz}

find_program(GZIP gzip REQUIRED)

set(TOLVIK_LINUX_DIR ${CMAKE_SOURCE_DIR}/manifest/linux)
set(TOLVIK_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package)

# What the package says of itself, read from manifest/ (a change there reconfigures).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/manifest/tolvik.json ${CMAKE_SOURCE_DIR}/manifest/publisher.json
  ${TOLVIK_LINUX_DIR}/description.txt)
file(READ ${CMAKE_SOURCE_DIR}/manifest/tolvik.json manifest_text)
file(READ ${CMAKE_SOURCE_DIR}/manifest/publisher.json publisher_text)
string(JSON TOLVIK_IDENTIFIER GET "${manifest_text}" identifier)
string(JSON TOLVIK_PACKAGE_NAME GET "${manifest_text}" packageName)
string(JSON TOLVIK_SUMMARY GET "${manifest_text}" description)
string(JSON TOLVIK_PUBLISHER GET "${publisher_text}" publisher)
string(JSON TOLVIK_SUPPORT_EMAIL GET "${publisher_text}" support_email)
string(JSON TOLVIK_PRODUCT_PAGE GET "${publisher_text}" product_page)
string(JSON TOLVIK_SUPPORT_PAGE GET "${publisher_text}" support_page)
set(TOLVIK_MAINTAINER "${TOLVIK_PUBLISHER} <${TOLVIK_SUPPORT_EMAIL}>")
file(READ ${TOLVIK_LINUX_DIR}/description.txt description_text)
string(STRIP "${description_text}" description_text)
# The description goes into XML as it is.
if(description_text MATCHES "[<>&]")
  message(FATAL_ERROR "manifest/linux/description.txt must not hold <, > or &")
endif()
string(REPLACE "\n" " " TOLVIK_DESCRIPTION "${description_text}")

string(SUBSTRING "${TOLVIK_RELEASE_DATE}" 0 4 TOLVIK_RELEASE_YEAR)
execute_process(COMMAND date -u -R -d "${TOLVIK_RELEASE_DATE}"
  OUTPUT_VARIABLE TOLVIK_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)

configure_file(${TOLVIK_LINUX_DIR}/${TOLVIK_IDENTIFIER}.metainfo.xml.in
  ${TOLVIK_PACKAGE_FILES}/${TOLVIK_IDENTIFIER}.metainfo.xml @ONLY)
configure_file(${TOLVIK_LINUX_DIR}/copyright.in ${TOLVIK_PACKAGE_FILES}/copyright @ONLY)
configure_file(${TOLVIK_LINUX_DIR}/changelog.in ${TOLVIK_PACKAGE_FILES}/changelog @ONLY)
# Debian keeps changelogs compressed at the highest level, without a time stamp.
add_custom_command(
  OUTPUT ${TOLVIK_PACKAGE_FILES}/changelog.gz
  COMMAND ${GZIP} -9nkf ${TOLVIK_PACKAGE_FILES}/changelog
  DEPENDS ${TOLVIK_PACKAGE_FILES}/changelog
  VERBATIM)
add_custom_target(tolvik_package_files ALL DEPENDS ${TOLVIK_PACKAGE_FILES}/changelog.gz)

# The programs, and the modules where the loader looks for them beside bin/.
install(TARGETS tolvik tolvik-invoke RUNTIME DESTINATION bin)
install(TARGETS tolvik_image_codec tolvik_net LIBRARY DESTINATION lib/tolvik
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(FILES ${TOLVIK_LINUX_DIR}/${TOLVIK_IDENTIFIER}.desktop DESTINATION share/applications)
install(FILES ${TOLVIK_PACKAGE_FILES}/${TOLVIK_IDENTIFIER}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${TOLVIK_PACKAGE_FILES}/copyright ${TOLVIK_PACKAGE_FILES}/changelog.gz
  DESTINATION share/doc/${TOLVIK_PACKAGE_NAME})

# The mark at every size of the hicolor theme, twice that in its "@2" folders, and itself.
set(hicolor share/icons/hicolor)
foreach(size ${TOLVIK_ICON_SIZES})
  install(FILES ${TOLVIK_ICONS}/${size}x${size}.png DESTINATION ${hicolor}/${size}x${size}/apps
    RENAME ${TOLVIK_IDENTIFIER}.png)
  math(EXPR double "${size} * 2")
  if(double LESS_EQUAL 512)
    install(FILES ${TOLVIK_ICONS}/${double}x${double}.png
      DESTINATION ${hicolor}/${size}x${size}@2/apps RENAME ${TOLVIK_IDENTIFIER}.png)
  endif()
endforeach()
install(FILES ${TOLVIK_MANIFEST_DIR}/icon.svg DESTINATION ${hicolor}/scalable/apps
  RENAME ${TOLVIK_IDENTIFIER}.svg)

# The Debian package: build/tolvik_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TOLVIK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${TOLVIK_PUBLISHER})
set(CPACK_PACKAGE_CONTACT ${TOLVIK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${TOLVIK_SUMMARY})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOLVIK_MAINTAINER})
# CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description_text}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TOLVIK_PRODUCT_PAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The page is Chinese: without a font with its glyphs it shows boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
