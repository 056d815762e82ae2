# The update service's settings. Both belong to whoever publishes the updates and are fixed at
# build time; nothing at run time changes them. Empty means the service is not configured.
#
#   cmake -DTOLVIK_UPDATE_ENDPOINT=https://example.com/downloads/tolvik/latest.json \
#         -DTOLVIK_UPDATE_PUBKEY=$(base64 -w0 minisign.pub) ...
set(TOLVIK_UPDATE_ENDPOINT "" CACHE STRING
  "Update feed address (https, path ending in /downloads/tolvik/latest.json)")
set(TOLVIK_UPDATE_PUBKEY "" CACHE STRING
  "Base64 text of the minisign public-key file that signs the update packages")

if(TOLVIK_UPDATE_ENDPOINT AND NOT TOLVIK_UPDATE_ENDPOINT MATCHES "^https://[^/]+/(.*/)?downloads/tolvik/latest\\.json$")
  message(FATAL_ERROR "TOLVIK_UPDATE_ENDPOINT must be an https address whose path ends in "
    "/downloads/tolvik/latest.json: ${TOLVIK_UPDATE_ENDPOINT}")
endif()
if(TOLVIK_UPDATE_ENDPOINT MATCHES "[\"\\\\]")
  message(FATAL_ERROR "TOLVIK_UPDATE_ENDPOINT must not hold quotes or backslashes")
endif()
if(TOLVIK_UPDATE_PUBKEY AND NOT TOLVIK_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "TOLVIK_UPDATE_PUBKEY must be the base64 text of a minisign public-key file")
endif()

set(TOLVIK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/updater_config.hpp.in
  ${TOLVIK_GENERATED_DIR}/updater/build_config.hpp @ONLY)
