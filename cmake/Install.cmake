# What `cmake --install` lays out under any prefix: the build's program folder
# under lib/quellmark, launchers in bin, and what the desktop reads under
# share. The Debian package (Package.cmake) is built from the same rules.

set(QM_APP_ID org.quellmark.Quellmark)
set(QM_DESKTOP_SOURCE ${PROJECT_SOURCE_DIR}/desktop)
set(QM_DESKTOP_BUILD ${CMAKE_BINARY_DIR}/desktop)
set(QM_ICON_SIZES 16 24 32 48 64 128 256)
set(QM_PROGRAM_DIR lib/quellmark)
set(QM_DOC_DIR share/doc/quellmark)
# Folders made by the install keep the usual modes whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The hicolor PNGs are rendered from the one SVG, which is also the window
# icon (src/ui/resources.qrc).
find_program(QM_RSVG_CONVERT rsvg-convert)
set(QM_ICON_SVG ${QM_DESKTOP_SOURCE}/${QM_APP_ID}.svg)
set(QM_DESKTOP_OUTPUTS)
if(QM_RSVG_CONVERT)
  foreach(size ${QM_ICON_SIZES})
    set(png ${QM_DESKTOP_BUILD}/icons/${size}x${size}/${QM_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_DESKTOP_BUILD}/icons/${size}x${size}
      COMMAND ${QM_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${QM_ICON_SVG}
      DEPENDS ${QM_ICON_SVG} VERBATIM)
    list(APPEND QM_DESKTOP_OUTPUTS ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert (Debian librsvg2-bin) not found: no PNG icons are installed")
endif()

# Manual pages are installed compressed, as Debian wants them.
set(QM_MAN_PAGE ${QM_DESKTOP_BUILD}/quellmark.1.gz)
add_custom_command(OUTPUT ${QM_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -DQM_IN=${QM_DESKTOP_SOURCE}/quellmark.1 -DQM_OUT=${QM_MAN_PAGE}
          -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
  DEPENDS ${QM_DESKTOP_SOURCE}/quellmark.1 VERBATIM)
list(APPEND QM_DESKTOP_OUTPUTS ${QM_MAN_PAGE})
add_custom_target(qm_desktop_files ALL DEPENDS ${QM_DESKTOP_OUTPUTS})
# quellmark-cli's page is made from its --help text (src/cli).
add_dependencies(qm_desktop_files qm_cli_man)

# The whole program folder, whatever it holds when installed: a tool added
# to it later installs with no change here. Links stay links. The manual
# goes to the documentation folder instead, where the program looks for it
# when its own folder has none.
install(DIRECTORY ${QM_BIN_DIR}/ DESTINATION ${QM_PROGRAM_DIR} USE_SOURCE_PERMISSIONS
  PATTERN docs EXCLUDE)
# Stripping (cmake --install --strip, the package) and the launchers in bin
# depend on what the folder holds at install time.
install(CODE "
  set(QM_BIN_DIR \"${QM_BIN_DIR}\")
  set(QM_PROGRAM_DIR \"${QM_PROGRAM_DIR}\")
  set(QM_STRIP \"${CMAKE_STRIP}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallProgramFolder.cmake\")")

install(FILES ${QM_DESKTOP_SOURCE}/${QM_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${QM_DESKTOP_SOURCE}/${QM_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${QM_DESKTOP_SOURCE}/${QM_APP_ID}.mime.xml DESTINATION share/mime/packages
  RENAME ${QM_APP_ID}.xml)
install(FILES ${QM_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${QM_MAN_PAGE} ${QM_CLI_MAN_PAGE} DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/index.html ${QM_DESKTOP_SOURCE}/debian/copyright
  DESTINATION ${QM_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${QM_DOC_DIR})

include(${PROJECT_SOURCE_DIR}/cmake/Package.cmake)
