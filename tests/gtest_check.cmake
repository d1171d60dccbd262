# Configures the project afresh with GoogleTest out of reach.  With the tests
# on, the configure must fail for want of it, so that no test command can pass
# by running no tests; with them off, it must succeed.
#     cmake -DSOURCE=... -DSCRATCH=... -DGENERATOR=... -P gtest_check.cmake
foreach(tests ON OFF)
  file(REMOVE_RECURSE ${SCRATCH})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -G ${GENERATOR}
      -DTUNEPIK_TESTS=${tests} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(tests AND status EQUAL 0)
    message(FATAL_ERROR "without GoogleTest, a configure with the tests on succeeded:\n${out}${err}")
  elseif(tests AND NOT err MATCHES "GTest")
    message(FATAL_ERROR "without GoogleTest, the configure failed for another reason:\n${out}${err}")
  elseif(NOT tests AND NOT status EQUAL 0)
    message(FATAL_ERROR "without GoogleTest, a configure with the tests off failed:\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
