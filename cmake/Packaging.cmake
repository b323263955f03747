# What "cmake --install" puts on a system and how CPack makes Debian packages
# of it: one package a program, "tarnwick" (the desktop client),
# "tarnwick-cli" and "tarnwick-server". scripts/package builds and checks them.
include(GNUInstallDirs)

set(TARNWICK_PACKAGE_MAINTAINER "Tarnwick developers <tarnwick@tarnwick.org>" CACHE STRING
    "Maintainer named in the Debian packages and their changelog")
set(_packaging ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_packaging}/man)

# Every package carries the copyright file and a Debian changelog of its own.
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${_packaging}/changelog @ONLY)
add_custom_command(OUTPUT ${_packaging}/changelog.gz
  COMMAND gzip -9nc ${_packaging}/changelog > ${_packaging}/changelog.gz
  DEPENDS ${_packaging}/changelog VERBATIM)
set(_package_files ${_packaging}/changelog.gz)

# The installed programs are hardened as Debian builds its own.
foreach(_program tarnwick tarnwick-cli tarnwick-server)
  if(TARGET ${_program})
    target_link_options(${_program} PRIVATE -Wl,-z,relro,-z,now)
  endif()
endforeach()

macro(tarnwick_package_docs component package)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${_packaging}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endmacro()

# The manual pages come from the texts the programs' --help prints. The
# build-time tools run without leak reports, which would fail a sanitizer
# build over what a process leaves at exit.
if(TARGET tarnwick_cli AND TARGET tarnwick-server)
  add_executable(tarnwick-manual-pages packaging/manual_pages.cpp server/ServerUsage.cpp)
  target_link_libraries(tarnwick-manual-pages PRIVATE tarnwick_cli tarnwick_version tarnwick_warnings)
  set_target_properties(tarnwick-manual-pages PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_packaging})
  set(_pages tarnwick-cli.1 tarnwick-server.1 tarnwick.1)
  set(_page_files)
  set(_page_commands)
  foreach(_page ${_pages})
    list(APPEND _page_files ${_packaging}/man/${_page} ${_packaging}/man/${_page}.gz)
    list(APPEND _page_commands COMMAND gzip -9nkf ${_packaging}/man/${_page})
  endforeach()
  add_custom_command(OUTPUT ${_page_files}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:tarnwick-manual-pages> ${_packaging}/man
    ${_page_commands}
    DEPENDS tarnwick-manual-pages VERBATIM)
  list(APPEND _package_files ${_page_files})
endif()

if(TARGET tarnwick)
  # The icon theme's fixed sizes are rendered from the scalable icon.
  find_package(Qt6 REQUIRED COMPONENTS Gui)
  add_executable(tarnwick-render-icon packaging/render_icon.cpp)
  target_link_libraries(tarnwick-render-icon PRIVATE Qt6::Gui tarnwick_warnings)
  set_target_properties(tarnwick-render-icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_packaging})
  foreach(_size 48 128)
    set(_png ${_packaging}/icons/${_size}x${_size}/tarnwick.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_packaging}/icons/${_size}x${_size}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
              $<TARGET_FILE:tarnwick-render-icon> ${CMAKE_SOURCE_DIR}/resources/images/tarnwick.svg ${_size} ${_png}
      DEPENDS tarnwick-render-icon ${CMAKE_SOURCE_DIR}/resources/images/tarnwick.svg VERBATIM)
    list(APPEND _package_files ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps COMPONENT desktop)
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/resources/org.tarnwick.Tarnwick.metainfo.xml
                 ${_packaging}/org.tarnwick.Tarnwick.metainfo.xml @ONLY)

  install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/tarnwick.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/images/tarnwick.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desktop)
  install(FILES ${_packaging}/org.tarnwick.Tarnwick.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
  install(FILES ${_packaging}/man/tarnwick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
  tarnwick_package_docs(desktop tarnwick)
endif()

if(TARGET tarnwick-cli)
  install(TARGETS tarnwick-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
  # The command line's way into the desktop keyring goes with the desktop
  # client, which brings Qt: tarnwick-cli alone needs no Qt, and without the
  # module it keeps the password in its file.
  if(TARGET tarnwick-cli-keyring)
    install(TARGETS tarnwick-cli-keyring LIBRARY DESTINATION ${TARNWICK_MODULE_DIR} COMPONENT desktop)
  endif()
  install(FILES ${_packaging}/man/tarnwick-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/completion/tarnwick-cli.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarnwick-cli COMPONENT cli)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/completion/_tarnwick-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT cli)
  tarnwick_package_docs(cli tarnwick-cli)
endif()

if(TARGET tarnwick-server)
  install(TARGETS tarnwick-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  install(FILES ${_packaging}/man/tarnwick-server.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
  tarnwick_package_docs(server tarnwick-server)
endif()

add_custom_target(tarnwick_package_files ALL DEPENDS ${_package_files})

set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "${TARNWICK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
foreach(_component desktop cli server)
  get_cmake_property(_known COMPONENTS)
  if(_component IN_LIST _known)
    list(APPEND CPACK_COMPONENTS_ALL ${_component})
  endif()
endforeach()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE tarnwick)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWICK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME tarnwick)
# What dpkg-shlibdeps cannot see: the platform plugins Qt loads at run time,
# the SVG plugin for the icons, and the fonts the Japanese texts need.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, libqt6svg6, fonts-noto-cjk")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "gnome-keyring, qt6-translations-l10n, tarnwick-cli")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "desktop client of an enterprise online storage service
Tarnwick shows the files of an online storage account, the user's own
folder and the company's shared folder, in a column browser: list and
search, download and upload files and folders, edit a file in place,
copy, move, rename, delete, lock and publish files as web links.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME tarnwick-cli)
# fusermount3, which mounting and unmounting the trees needs, is in fuse3.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "fuse3")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_CLI_DESCRIPTION "command-line client of an enterprise online storage service
tarnwick-cli lists, downloads, uploads, copies, moves, renames, deletes,
locks and publishes the files of an online storage account from a
terminal or a script, and mounts both trees as a file system. It shares
the desktop client's configuration.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tarnwick-server)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "reference service for the Tarnwick clients
tarnwick-server is one process serving the authentication and storage
servers the Tarnwick clients speak to, over HTTP or HTTPS, for tests,
benchmarks and demonstrations.")

include(CPack)
