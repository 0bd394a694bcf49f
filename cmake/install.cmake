# Installation (make install, cmake --install) and the Debian package (make deb):
# programs in bin/, the macro table, help files and examples in share/velko, a man
# page per program in share/man/man1, the board's firmware in share/velko/firmware.
set(vk_programs velko velkoc quorbel_program romdump portdemo sendfile sfrdemo echotest boardsim)
install(TARGETS ${vk_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/VELKO.TAB ${CMAKE_SOURCE_DIR}/shell/VELKO.HLP
              ${CMAKE_SOURCE_DIR}/quorbel/QUORBEL.HLP
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velko)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velko/examples)
# The reference board's firmware, to burn into its EPROM (docs/board.md).
install(FILES ${CMAKE_BINARY_DIR}/firmware/velko-board.hex ${CMAKE_BINARY_DIR}/firmware/velko-board.bin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velko/firmware)

# The man pages carry the project version.
file(GLOB vk_man_pages ${CMAKE_SOURCE_DIR}/docs/man/*.1)
set(VERSION ${PROJECT_VERSION})
foreach(page ${vk_man_pages})
  get_filename_component(name ${page} NAME)
  configure_file(${page} ${CMAKE_BINARY_DIR}/man/${name} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${name} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velko-kit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "velko kit maintainers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "8051 development kit for the terminal: macro IDE, compiler, BASIC-52 terminal, tools")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# An assembler for the board's programs; the kit works without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS sdcc)
include(CPack)
