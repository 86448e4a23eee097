# What `cmake --install` puts under its prefix: the program, its man page and shell completions
# (made from the program's own texts at build time), the watch's systemd user unit and the
# documentation, each where a Debian system keeps it. The Debian package (Package.cmake) is this
# tree under /usr; any other prefix gets the same tree.
include(GNUInstallDirs)
find_package(Perl REQUIRED)
find_program(GZIP gzip REQUIRED)

set(DOCS ${CMAKE_BINARY_DIR}/docs)
set(PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(COMPLETIONS ${DOCS}/completions/tarnwick ${DOCS}/completions/_tarnwick
                ${DOCS}/completions/tarnwick.fish)

add_custom_command(
  OUTPUT ${DOCS}/tarnwick.1 ${COMPLETIONS}
  COMMAND ${PERL_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_program_docs.pl
          $<TARGET_FILE:tarnwick> ${PROJECT_VERSION} ${PACKAGING}/tarnwick.1.in ${DOCS}
  DEPENDS tarnwick ${PROJECT_SOURCE_DIR}/tools/gen_program_docs.pl ${PACKAGING}/tarnwick.1.in
  COMMENT "Writing the man page and the shell completions from the program's own texts"
  VERBATIM)

# The man page and the documentation are kept gzip-compressed, without a name or time in the
# header, so that the same sources give the same bytes.
function(tarnwick_compressed source name)
  add_custom_command(
    OUTPUT ${DOCS}/${name}.gz
    COMMAND ${GZIP} -9nc ${source} > ${DOCS}/${name}.gz
    DEPENDS ${source}
    VERBATIM)
endfunction()
tarnwick_compressed(${DOCS}/tarnwick.1 tarnwick.1)
tarnwick_compressed(${PROJECT_SOURCE_DIR}/README.md README.md)
tarnwick_compressed(${PACKAGING}/changelog changelog.Debian)

add_custom_target(
  docs ALL DEPENDS ${DOCS}/tarnwick.1.gz ${COMPLETIONS} ${DOCS}/README.md.gz
                   ${DOCS}/changelog.Debian.gz)

# Folders made by the install are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${DOCS}/tarnwick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${DOCS}/completions/tarnwick
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${DOCS}/completions/_tarnwick
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${DOCS}/completions/tarnwick.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The watch's user unit, starting the program by its installed path (WatchUnit.cmake).
install(CODE "set(BINDIR \"${CMAKE_INSTALL_BINDIR}\")
              set(UNIT_TEMPLATE \"${PACKAGING}/tarnwick-watch.service.in\")
              set(UNIT \"${DOCS}/tarnwick-watch.service\")
              include(\"${CMAKE_CURRENT_LIST_DIR}/WatchUnit.cmake\")")
install(FILES ${DOCS}/tarnwick-watch.service DESTINATION lib/systemd/user)

install(FILES ${DOCS}/README.md.gz ${DOCS}/changelog.Debian.gz ${PACKAGING}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PACKAGING}/watch.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
