# The Debian package: `cmake --build build --target package` (scripts/package
# makes a Release one with Debian's hardening flags). The program installs as
# /usr/bin/tirv-cont-ip; its target and built file keep the name Project1, so
# the build tree, scripts/run and the tests are unchanged.
include(GNUInstallDirs)

set(TIRV_PACKAGE_NAME tirv-cont-ip)
set(TIRV_PACKAGE_RELEASE 1)
# The desktop-file id, the icon name and the AppStream id; app/main.cpp gives
# the same id to setDesktopFileName.
set(TIRV_DESKTOP_ID org.tirv.ContIp)
# Who stands behind the package: its control file, copyright and changelog.
set(TIRV_MAINTAINER_NAME "TIRV Cont IP developers")
set(TIRV_MAINTAINER "${TIRV_MAINTAINER_NAME} <developers@tirv-cont-ip.example>")

set(tirv_pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(tirv_pkg_bin ${PROJECT_BINARY_DIR}/packaging)
set(tirv_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${TIRV_PACKAGE_NAME})
file(MAKE_DIRECTORY ${tirv_pkg_bin})
configure_file(${tirv_pkg_src}/copyright.in ${tirv_pkg_bin}/copyright @ONLY)
configure_file(${tirv_pkg_src}/changelog.Debian.in ${tirv_pkg_bin}/changelog.Debian.in @ONLY)

# Manual pages and the Debian changelog go in compressed, without a timestamp
# in the gzip header.
set(tirv_gz_files)
foreach(src IN ITEMS ${PROJECT_SOURCE_DIR}/packaging/tirv-cont-ip.1 ${PROJECT_SOURCE_DIR}/sim/tirv-device-sim.1
                    ${PROJECT_SOURCE_DIR}/cli/tirvctl.1 ${PROJECT_SOURCE_DIR}/fleet-ui/tirv-fleet.1
                    ${PROJECT_SOURCE_DIR}/exporter/tirv-exporter.1
                    ${tirv_pkg_bin}/changelog.Debian.in)
  get_filename_component(name ${src} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  add_custom_command(OUTPUT ${tirv_pkg_bin}/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${src} ${tirv_pkg_bin}/${name}
                     COMMAND gzip -9nf ${tirv_pkg_bin}/${name}
                     DEPENDS ${src}
                     VERBATIM)
  list(APPEND tirv_gz_files ${tirv_pkg_bin}/${name}.gz)
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${tirv_gz_files})

if(NOT TARGET Project1 OR NOT TARGET tirv-device-sim OR NOT TARGET tirvctl OR NOT TARGET tirv-fleet
   OR NOT TARGET tirv-exporter)
  return()
endif()

# A new package version needs a changelog entry of its own.
# The collection's version is the project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/ansible/tirv/cont/galaxy.yml tirv_galaxy_version REGEX "^version: ")
if(NOT tirv_galaxy_version STREQUAL "version: ${PROJECT_VERSION}.0")
  message(FATAL_ERROR "ansible/tirv/cont/galaxy.yml has '${tirv_galaxy_version}', not version ${PROJECT_VERSION}.0")
endif()

install(CODE "
  file(STRINGS \"${tirv_pkg_src}/changelog.Debian.in\" top LIMIT_COUNT 1)
  if(NOT top MATCHES \"^${TIRV_PACKAGE_NAME} \\\\(${PROJECT_VERSION}-${TIRV_PACKAGE_RELEASE}\\\\) \")
    message(FATAL_ERROR \"packaging/changelog.Debian.in starts with '\${top}', not with version ${PROJECT_VERSION}-${TIRV_PACKAGE_RELEASE}\")
  endif()")

install(PROGRAMS $<TARGET_FILE:Project1> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME tirv-cont-ip)
# install(PROGRAMS) does not strip as install(TARGETS) does; CPACK_STRIP_FILES asks for it.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tirv-cont-ip\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(TARGETS tirv-device-sim tirvctl tirv-fleet tirv-exporter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# tirv-exporter: its systemd unit, the options it starts with (a conffile),
# and an example Prometheus configuration with the alert rules beside it.
set(tirv_exporter_src ${PROJECT_SOURCE_DIR}/exporter)
install(FILES ${tirv_exporter_src}/tirv-exporter.service DESTINATION /lib/systemd/system)
install(FILES ${tirv_exporter_src}/tirv-exporter.default DESTINATION /etc/default RENAME tirv-exporter)
install(FILES ${tirv_exporter_src}/prometheus.yml ${tirv_exporter_src}/tirv-alerts.yml
        DESTINATION ${tirv_doc_dir}/examples)
file(WRITE ${tirv_pkg_bin}/conffiles "/etc/default/tirv-exporter\n")
install(FILES ${PROJECT_SOURCE_DIR}/cli/tirvctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tirvctl)

# The Ansible collection tirv.cont, where Debian's Ansible looks without configuration.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ansible/tirv/cont/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ansible/collections/ansible_collections/tirv/cont
        PATTERN __pycache__ EXCLUDE PATTERN "*.pyc" EXCLUDE)

# The fleet window (tirv-fleet) has a menu entry and metadata of its own, with the project's icon.
foreach(id IN ITEMS ${TIRV_DESKTOP_ID} org.tirv.Fleet)
  install(FILES ${tirv_pkg_src}/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${tirv_pkg_src}/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endforeach()

# The window's own 16 and 32 px images; 48 and 128 px are rendered from the SVG
# (rsvg-convert -w N -h N packaging/org.tirv.ContIp.svg) and kept in packaging/icons.
set(tirv_icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${PROJECT_SOURCE_DIR}/ui/resources/tirv16.png DESTINATION ${tirv_icons}/16x16/apps
        RENAME ${TIRV_DESKTOP_ID}.png)
install(FILES ${PROJECT_SOURCE_DIR}/ui/resources/tirv32.png DESTINATION ${tirv_icons}/32x32/apps
        RENAME ${TIRV_DESKTOP_ID}.png)
foreach(size IN ITEMS 48 128)
  install(FILES ${tirv_pkg_src}/icons/${TIRV_DESKTOP_ID}-${size}.png DESTINATION ${tirv_icons}/${size}x${size}/apps
          RENAME ${TIRV_DESKTOP_ID}.png)
endforeach()
install(FILES ${tirv_pkg_src}/${TIRV_DESKTOP_ID}.svg DESTINATION ${tirv_icons}/scalable/apps)

install(FILES ${tirv_pkg_bin}/tirv-cont-ip.1.gz ${tirv_pkg_bin}/tirv-device-sim.1.gz ${tirv_pkg_bin}/tirvctl.1.gz
              ${tirv_pkg_bin}/tirv-fleet.1.gz ${tirv_pkg_bin}/tirv-exporter.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${tirv_pkg_bin}/copyright ${tirv_pkg_bin}/changelog.Debian.gz DESTINATION ${tirv_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TIRV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TIRV_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup utility for TIRV Cont IP network devices")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop utility with which a technician reads the seven network settings
of a TIRV Cont IP device over its UDP text protocol, edits them, writes them
back and sets the device's clock. It is also a small UDP and TCP test
terminal with a UDP listener that answers every datagram with an echo text.
The package also holds tirvctl, a command-line tool that reads, scans,
writes (with a read-back check) and sets the clock of many devices at once,
also from a CSV file; tirv-fleet, a window that does the same in one table
and undoes the last write; tirv-exporter, a Prometheus exporter that tells
which devices answer and which drifted from their desired settings;
tirv-device-sim, a simulator of the device; and the Ansible collection
tirv.cont, which drives tirvctl on many sites.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TIRV_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${tirv_pkg_bin}/conffiles)
# The libraries come from dpkg-shlibdeps; the Qt platform plugins, the font
# the window's layout is measured in and the font of the control pictures
# (FreeSans, ui/Platform.cpp) are loaded at run time, so name them here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation, fonts-freefont-ttf")
# The Ansible collection runs where Ansible is; tirvctl needs none of it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ansible-core")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
