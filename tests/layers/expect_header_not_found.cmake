# Builds TARGET in BUILD_DIR and passes only when the build fails because HEADER is not found.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} compiled: ${HEADER} is visible from a layer that does not link it")
endif()
string(FIND "${output}" "${HEADER}: No such file or directory" found)
if(found EQUAL -1)
  message(FATAL_ERROR "${TARGET} failed for another reason than a missing ${HEADER}:\n${output}")
endif()
