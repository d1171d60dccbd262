# Installs the build into a scratch prefix and checks that the program and the
# manual page land where a user's PATH and MANPATH look for them.
#     cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}${err}")
endif()

set(program ${PREFIX}/bin/tunepik)
set(page ${PREFIX}/share/man/man1/tunepik.1)
if(NOT EXISTS ${program} OR IS_DIRECTORY ${program})
  message(FATAL_ERROR "no program at ${program}; installed:\n${out}")
endif()
execute_process(COMMAND test -x ${program} RESULT_VARIABLE notexec)
if(NOT notexec EQUAL 0)
  message(FATAL_ERROR "${program} is not executable")
endif()
if(NOT EXISTS ${page})
  message(FATAL_ERROR "no manual page at ${page}; installed:\n${out}")
endif()
file(READ ${page} installed)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../../src/tunepik.1 source)
if(NOT installed STREQUAL source)
  message(FATAL_ERROR "${page} differs from src/tunepik.1")
endif()
file(REMOVE_RECURSE ${PREFIX})
