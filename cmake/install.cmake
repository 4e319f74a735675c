# What `cmake --install` puts where, and the Debian package cpack builds from it:
#   bin/                        vxrun, vxc, vxpack
#   share/man/man1/             their manual pages, filled in at build time
#   share/applications/         a menu entry that starts the example game
#   share/icons/hicolor/        vxrun's icon
#   share/doc/vxrun/            the README and the documents of docs/
#   share/vxrun/examples/hello  the example game, compiled and with its pictures drawn
include(GNUInstallDirs)
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vxrun)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(generated_dir ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS vxrun vxc vxpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(man_pages)
foreach(program vxrun vxc vxpack)
    set(page ${generated_dir}/${program}.1)
    add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${packaging_dir}/man/${program}.1.in -DOUTPUT=${page}
                -DPROJECT_VERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
        DEPENDS ${packaging_dir}/man/${program}.1.in ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
        COMMENT "Writing the manual page of ${program}"
        VERBATIM)
    list(APPEND man_pages ${page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The menu entry names the example game's folder, which is known only when installing (cpack
# installs into its own prefix): it is written then, into a folder of its own per prefix so that
# installs into two prefixes at once (the tests run in parallel) never take each other's entry.
install(CODE "
    set(CMAKE_INSTALL_FULL_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    string(MD5 prefix_key \"\${CMAKE_INSTALL_PREFIX}\")
    set(entry_dir \"${generated_dir}/desktop-\${prefix_key}\")
    configure_file(${packaging_dir}/vxrun.desktop.in \"\${entry_dir}/vxrun.desktop\" @ONLY)
    file(INSTALL \"\${entry_dir}/vxrun.desktop\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")")
install(FILES ${packaging_dir}/vxrun.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

file(GLOB documents ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${documents} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The example game as the build leaves it; saves a test run left behind stay out.
install(DIRECTORY ${PROJECT_BINARY_DIR}/examples/hello/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vxrun/examples/hello
        PATTERN "save" EXCLUDE)

set(CPACK_PACKAGE_NAME vxrun)
set(CPACK_PACKAGE_VENDOR "vxrun developers")
set(CPACK_PACKAGE_CONTACT "vxrun developers <vxrun@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "visual-novel script engine, its compiler and pack tool")
set(CPACK_PACKAGE_DESCRIPTION
    "vxrun runs visual-novel games written in the vx script language, in a window or headless; vxc compiles their scripts and vxpack builds their pack archives.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY vxrun)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Library dependencies come from the programs themselves (dpkg-shlibdeps); the fonts the text
# renderer maps the games' face names to are named here, and OpenGL is optional (the software
# renderer takes over without it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, fonts-ipafont-mincho")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1, libgl1-mesa-dri")
set(CPACK_GENERATOR DEB)
include(CPack)
