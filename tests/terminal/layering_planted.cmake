# The layering check must catch a wrong arrow: a copy of the terminal sources, with the
# page model made to include the parser and the root made to include the stream, fails
# the check with both files named, while the untouched copy passes.
#   cmake -DCHECK=<scripts/check-layering> -DSRC=<src> -DWORK=<scratch dir> -P layering_planted.cmake
file(REMOVE_RECURSE ${WORK})
file(COPY ${SRC}/terminal DESTINATION ${WORK})

execute_process(COMMAND ${CHECK} ${WORK} RESULT_VARIABLE clean_rc ERROR_VARIABLE clean_err)
if(NOT clean_rc EQUAL 0)
  message(FATAL_ERROR "the untouched copy fails the check:\n${clean_err}")
endif()

file(APPEND ${WORK}/terminal/page/page.h "#include \"terminal/vt/parser.h\"\n")
file(APPEND ${WORK}/terminal/screen.cpp "#include \"terminal/vt/stream.h\"\n")
execute_process(COMMAND ${CHECK} ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passes a page header that includes the parser")
endif()
foreach(expected "terminal/page/page.h: includes \"terminal/vt/parser.h\" (vt)"
                 "terminal/screen.cpp: includes \"terminal/vt/stream.h\" (vt)")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check does not name the wrong include ${expected}:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
