# What the program installs beside itself for a desktop: the manual page (from --help's
# table, tools/mkmanpage), the icon as SVG and PNGs (tools/mkicon), the menu entry, the
# cartridges' MIME type and the AppStream metainfo (desktop/); and the Debian package that
# `cpack -G DEB` makes of it all. The libretro core goes in too when its target exists.
include(GNUInstallDirs)

set(KIV_DESKTOP_ID org.kiv5200.Kiv5200)
set(KIV_DESKTOP_DIR ${CMAKE_BINARY_DIR}/desktop)
set(KIV_ICON_SIZES 16 32 48 64 128 256)

target_include_directories(mkmanpage PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(mkicon PRIVATE PNG::PNG)

set(KIV_ICON_FILES ${KIV_DESKTOP_DIR}/kiv5200.svg)
foreach(size ${KIV_ICON_SIZES})
  list(APPEND KIV_ICON_FILES ${KIV_DESKTOP_DIR}/kiv5200-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${KIV_DESKTOP_DIR}/kiv5200.6 ${KIV_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KIV_DESKTOP_DIR}
  COMMAND mkmanpage ${KIV_DESKTOP_DIR}/kiv5200.6
  COMMAND mkicon ${KIV_DESKTOP_DIR}
  DEPENDS mkmanpage mkicon
  COMMENT "Writing the manual page and the icons"
  VERBATIM)
add_custom_target(kiv_desktop_files ALL DEPENDS ${KIV_DESKTOP_DIR}/kiv5200.6 ${KIV_ICON_FILES})

install(TARGETS kiv5200 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KIV_DESKTOP_DIR}/kiv5200.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/${KIV_DESKTOP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/${KIV_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/desktop/kiv5200-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME kiv5200.xml)
install(FILES ${KIV_DESKTOP_DIR}/kiv5200.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${KIV_ICON_SIZES})
  install(FILES ${KIV_DESKTOP_DIR}/kiv5200-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME kiv5200.png)
endforeach()

# The Debian package: the program's libraries from Debian's own packages.
set(CPACK_PACKAGE_NAME kiv5200)
set(CPACK_PACKAGE_VERSION 0.2a)
set(CPACK_PACKAGE_CONTACT "Kiv's 5200 Emulator <kiv5200@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of the Atari 5200 games console")
set(CPACK_PACKAGE_DESCRIPTION
    "Runs Atari 5200 cartridges in a window with sound, saved states and rewind, and has a machine-code monitor.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "liballegro4.4, libpng16-16, libx11-6, libxext6")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
