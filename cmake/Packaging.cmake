# The Debian package: the viewer and zolscanctl in one program folder under /opt (the viewer
# reads its parameter file, default user database and photo folder beside its executable),
# zolscanctl on the PATH, a desktop entry and the icon.  `cpack` in the build folder, or
# scripts/package, makes build/zolscanviewer_<version>_<arch>.deb.
# Packaging builds the two programs first (scripts/package); never the whole test suite.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Every destination is absolute: the package's layout is fixed, whatever the install prefix.
set(ZSV_PROGRAM_FOLDER /opt/zolscanviewer)
set(_pkg ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS zolscanviewer zolscanctl RUNTIME DESTINATION ${ZSV_PROGRAM_FOLDER})
install(FILES ${_pkg}/ParametriZolScan.ini.esempio DESTINATION ${ZSV_PROGRAM_FOLDER})
# zolscanctl on the PATH; an absolute link, since it leads from /usr into /opt.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/bin\")
  file(CREATE_LINK ${ZSV_PROGRAM_FOLDER}/zolscanctl \"\$ENV{DESTDIR}/usr/bin/zolscanctl\" SYMBOLIC)
")

install(FILES ${_pkg}/zolscanviewer.desktop DESTINATION /usr/share/applications)
install(FILES ${_pkg}/icons/zolscanviewer.svg
        DESTINATION /usr/share/icons/hicolor/scalable/apps)
foreach(_size 16 24 32 48 64 128 256)
  install(FILES ${_pkg}/icons/zolscanviewer-${_size}.png
          DESTINATION /usr/share/icons/hicolor/${_size}x${_size}/apps
          RENAME zolscanviewer.png)
endforeach()
# The changelog carries the version from project(); compressed as Debian wants it.
configure_file(${_pkg}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nc changelog WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${_pkg}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION /usr/share/doc/zolscanviewer)
# zolscanctl is on the PATH: its manual page, compressed as Debian wants it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pkg}/zolscanctl.1)
execute_process(COMMAND gzip -9nc ${_pkg}/zolscanctl.1
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/zolscanctl.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zolscanctl.1.gz DESTINATION /usr/share/man/man1)
install(FILES ${_pkg}/lintian-overrides DESTINATION /usr/share/lintian/overrides
        RENAME zolscanviewer)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zolscanviewer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZolScanViewer")
set(CPACK_PACKAGE_CONTACT "ZolScanViewer <assistenza@zolscanviewer.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for the photos filed by the ZolScan phone app")
set(CPACK_PACKAGE_DESCRIPTION
    "ZolScanViewer pages through the photos that the ZolScan phone app files in\n"
    "a Firebird archive, filters them by item, title and classification, shows\n"
    "them full size, turns and deletes them, obeys the phone's commands after a\n"
    "QR-code pairing and serves other programs as a photo picker.  zolscanctl\n"
    "checks an installation and makes databases.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# Absolute destinations are staged through DESTDIR.  The staging prefix is one the package owns
# anyway: the default, /usr/local, would end up in the file list as an empty folder of its own.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# Shared libraries from the binaries; what is loaded at run time is named here: Qt's platform
# plug-ins (no window without them), the embedded engine for local databases, the Tahoma face.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The embedded engine is the one of the client library's series (3.0 on Debian 12, 4.0 on 13):
# the client loads no other.
execute_process(COMMAND dpkg-query -W -f=\${Version} libfbclient2
                OUTPUT_VARIABLE _fbclient_version ERROR_QUIET)
if(_fbclient_version MATCHES "^([0-9]+:)?([0-9]+\\.[0-9]+)")
  set(ZSV_FIREBIRD_SERIES "${CMAKE_MATCH_2}")
else()
  set(ZSV_FIREBIRD_SERIES "3.0")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird${ZSV_FIREBIRD_SERIES}-server-core, fonts-wine")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
    "firebird${ZSV_FIREBIRD_SERIES}-server, firebird${ZSV_FIREBIRD_SERIES}-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
