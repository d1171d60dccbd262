# Checks that the launcher's sources (src/*.cpp, src/*.h) reach the system
# only through the platform: the standard C++ headers, their own headers
# beside them (tunepik.h and the like) and platform/platform.h, and no other header of the platform's or the system's
# but the compiler's own SSE2 and AVX2 intrinsics, which are no part of the
# system.
#     cmake -DSRC=<src folder> -P layout_check.cmake
file(GLOB sources ${SRC}/*.cpp ${SRC}/*.h)
set(bad "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "\"([^\"]+)\"")
      set(header ${CMAKE_MATCH_1})
      if(NOT header MATCHES "^platform/platform\\.h$" AND
          NOT (header MATCHES "^[a-z]+\\.h$" AND EXISTS ${SRC}/${header}))
        list(APPEND bad "${source}: ${line}")
      endif()
    elseif(line MATCHES "<([^>]+)>")
      set(header ${CMAKE_MATCH_1})
      if(header MATCHES "\\.h$" AND NOT header MATCHES "^(emmintrin|immintrin)\\.h$")
        list(APPEND bad "${source}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "The launcher's sources include what only the platform may:\n${text}")
endif()
list(LENGTH sources n)
message(STATUS "${n} launcher sources include only the standard library and platform.h")
