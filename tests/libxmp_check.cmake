# Configures the project afresh with pkg-config finding no libxmp: the
# configure must fail, and say that it is libxmp it wants.
#     cmake -DSOURCE=... -DSCRATCH=... -DGENERATOR=... -P libxmp_check.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/nopc)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${SCRATCH}/nopc
    PKG_CONFIG_PATH=${SCRATCH}/nopc
    ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH}/build -G ${GENERATOR} -DTUNEPIK_TESTS=OFF
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${SCRATCH})
if(status EQUAL 0)
  message(FATAL_ERROR "without libxmp, the configure succeeded:\n${out}${err}")
elseif(NOT err MATCHES "libxmp-dev")
  message(FATAL_ERROR "without libxmp, the configure failed for another reason:\n${out}${err}")
endif()
