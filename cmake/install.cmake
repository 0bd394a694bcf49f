# Installation (make install, cmake --install) and the Debian package (make deb):
# programs in bin/, the macro table, help files and examples in share/velko, a man
# page per program in share/man/man1, the board's firmware in share/velko/firmware,
# README, copyright and changelog in share/doc/velko-kit.
set(vk_programs velko velkoc quorbel_program romdump portdemo sendfile sfrdemo echotest boardsim)
install(TARGETS ${vk_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/VELKO.TAB ${CMAKE_SOURCE_DIR}/shell/VELKO.HLP
              ${CMAKE_SOURCE_DIR}/quorbel/QUORBEL.HLP
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velko)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velko/examples)
# The reference board's firmware, to burn into its EPROM (docs/board.md).
install(FILES ${CMAKE_BINARY_DIR}/firmware/velko-board.hex ${CMAKE_BINARY_DIR}/firmware/velko-board.bin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/velko/firmware)

# The man pages carry the project version and are installed compressed (gzip -9n: no
# name or time stamp in the file, so two builds give the same bytes), as Debian wants
# them; man reads them either way.
find_program(VK_GZIP gzip)
file(GLOB vk_man_pages ${CMAKE_SOURCE_DIR}/docs/man/*.1)
set(VERSION ${PROJECT_VERSION})
set(vk_compressed)
foreach(page ${vk_man_pages})
  get_filename_component(name ${page} NAME)
  configure_file(${page} ${CMAKE_BINARY_DIR}/man/${name} @ONLY)
  if(VK_GZIP)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${name}.gz
      COMMAND ${VK_GZIP} -9n -c ${CMAKE_BINARY_DIR}/man/${name} > ${CMAKE_BINARY_DIR}/man/${name}.gz
      DEPENDS ${CMAKE_BINARY_DIR}/man/${name} VERBATIM)
    list(APPEND vk_compressed ${CMAKE_BINARY_DIR}/man/${name}.gz)
    install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${CMAKE_BINARY_DIR}/man/${name} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# share/doc/velko-kit: the README, the copyright file and the changelog (compressed,
# as the man pages).
set(vk_docdir ${CMAKE_INSTALL_DATADIR}/doc/velko-kit)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION ${vk_docdir})
# velkoc is linked statically on purpose (compiler/CMakeLists.txt): said to lintian.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME velko-kit)
if(VK_GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${VK_GZIP} -9n -c ${CMAKE_BINARY_DIR}/doc/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog VERBATIM)
  list(APPEND vk_compressed ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${vk_docdir})
else()
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog DESTINATION ${vk_docdir})
endif()
add_custom_target(vk_compressed_docs ALL DEPENDS ${vk_compressed})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velko-kit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The address stands in for the maintainers' own (.invalid: never delivered), in the
# changelog and copyright file too.
set(CPACK_PACKAGE_CONTACT "velko kit maintainers <maintainers@velko-kit.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "8051 development kit for the terminal: IDE, compiler, BASIC-52 terminal")
# The long description (CPack puts the summary in front and indents each line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "velko edits, compiles and downloads machine-code programs for boards
with an 8051-family microcontroller and talks to them in a byte
terminal; velkoc is its compiler as a batch command. quorbel is an
editor and terminal for boards that run the BASIC-52 interpreter.
romdump, portdemo, sendfile, sfrdemo and echotest are small serial
tools, and boardsim plays a board on a pseudo-terminal or over RFC 2217
for trying the kit without hardware.")
# Debian ships stripped programs (the debug symbols would go into a -dbgsym package).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# An assembler for the board's programs; the kit works without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS sdcc)
include(CPack)
