# Run by the install (Install.cmake): writes the watch's systemd unit from UNIT_TEMPLATE to UNIT,
# starting the program by its installed path, which only the install knows: the --prefix given
# to `cmake --install`, or the package's /usr. The path is quoted and escaped for systemd, since
# a prefix may hold blanks, "%" or "$".
set(program "${CMAKE_INSTALL_PREFIX}/${BINDIR}/tarnwick")
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "\"" "\\\"" program "${program}")
string(REPLACE "%" "%%" program "${program}")
string(REPLACE "$" "$$" program "${program}")
set(TARNWICK_PROGRAM "\"${program}\"")
configure_file("${UNIT_TEMPLATE}" "${UNIT}" @ONLY)
