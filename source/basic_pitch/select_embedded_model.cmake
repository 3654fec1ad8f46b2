# Build step: puts the model to embed at OUTPUT. That is MODEL when it exists; otherwise a
# stand-in with the model's interface, made by STANDIN_TOOL, so the tree builds before the
# converted model is committed. The copy keeps its time stamp when nothing changed.
if(EXISTS "${MODEL}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${MODEL}" "${OUTPUT}"
                  RESULT_VARIABLE result)
else()
  message(WARNING "Embedding a stand-in transcription model: ${MODEL} does not exist")
  get_filename_component(work_dir "${OUTPUT}" DIRECTORY)
  set(standin_dir "${work_dir}/standin")
  execute_process(COMMAND "${PYTHON}" "${STANDIN_TOOL}" "${standin_dir}" RESULT_VARIABLE result)
  if(result EQUAL 0)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${standin_dir}/interface_model.onnx"
                            "${OUTPUT}" RESULT_VARIABLE result)
  endif()
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Cannot provide the transcription model to embed (${MODEL})")
endif()
