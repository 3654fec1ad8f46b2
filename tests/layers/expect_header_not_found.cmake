# Compiles SOURCE with the include ROOTS and passes only when it fails because HEADER is not found.
list(TRANSFORM ROOTS PREPEND "-I")
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${ROOTS} ${SOURCE}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${HEADER} is visible from a layer that does not link it")
endif()
string(FIND "${output}" "${HEADER}: No such file or directory" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the probe failed for another reason than a missing ${HEADER}:\n${output}")
endif()
