# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh
# does it and checks the result). Installs the AppStream metadata and the
# Debian documentation beside the executable, desktop entry, translations
# and icons.

set(KESTROVA_APP_ID com.kestrova.studio)
set(KESTROVA_MAINTAINER "Kestrova Studio developers <studio@kestrova.invalid>")

install(FILES "${KESTROVA_METAINFO}" DESTINATION share/metainfo)
install(FILES packaging/copyright DESTINATION share/doc/kestrova-studio)

# Debian wants the changelog and the manual page gzipped at the highest
# level, with no name or time stamp in the header so that the package builds
# the same every time.
function(kestrova_install_gzipped source destination)
  get_filename_component(name "${source}" NAME)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/gz/${name}.gz")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/gz"
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh "${CMAKE_CURRENT_SOURCE_DIR}/${source}" "${out}"
    DEPENDS "${source}"
    VERBATIM)
  install(FILES "${out}" DESTINATION "${destination}")
  set_property(TARGET package_files APPEND PROPERTY SOURCES "${out}")
endfunction()

# Everything the install rules take from the build: the package is made from
# a build of this target.
add_custom_target(package_files ALL)
add_dependencies(package_files kestrova-studio translations)
kestrova_install_gzipped(packaging/changelog share/doc/kestrova-studio)
kestrova_install_gzipped(packaging/kestrova-studio.1 share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova-studio)
set(CPACK_PACKAGE_VENDOR Kestrova)
set(CPACK_PACKAGE_CONTACT "${KESTROVA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for a local video-analysis server")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrova Studio shows the library of videos and photos that a video-analysis\n"
    "server on the same machine has analysed, and the people recognised in it.\n"
    "It runs natural-language searches and plays any file, trace or search hit\n"
    "in an overlay player.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTROVA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libssl comes from shlibdeps; the trust store that https verifies against
# does not, and without it no public server's certificate is trusted.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
# Video plays only with GStreamer's MP4 demuxer and H.264 decoder; without
# them a video is sound only, with no error. The API key is kept by a Secret
# Service (GNOME Keyring, KeePassXC or KDE Wallet); without one it is kept
# in memory until the app quits. libsecret itself comes from shlibdeps.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-libav, gstreamer1.0-plugins-good, gstreamer1.0-gl, gnome-keyring | keepassxc | libkf5wallet-bin")
include(CPack)
