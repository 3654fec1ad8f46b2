# Packages from the system (installed by tools/setup-deps.sh) and the runtime files
# that setup-deps.sh unpacks into .deps/.
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
find_package(Threads REQUIRED)

set(QVL_DEPS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/.deps" CACHE PATH "Unpacked npm packages")
set(QVL_ONNXRUNTIME_LIBRARY
    "${QVL_DEPS_DIR}/onnxruntime-node-1.24.3/package/bin/napi-v6/linux/x64/libonnxruntime.so.1"
    CACHE FILEPATH "ONNX Runtime shared library placed beside the module")
if(NOT EXISTS "${QVL_ONNXRUNTIME_LIBRARY}")
  message(FATAL_ERROR "ONNX Runtime not found at ${QVL_ONNXRUNTIME_LIBRARY}; run tools/setup-deps.sh")
endif()

# qvl_copy_onnxruntime_beside(TARGET): programs that build polyphonic workers themselves load
# ONNX Runtime from beside their own file, as the module does from beside itself.
function(qvl_copy_onnxruntime_beside target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QVL_ONNXRUNTIME_LIBRARY}
            $<TARGET_FILE_DIR:${target}>/libonnxruntime.so.1
    VERBATIM)
endfunction()

# The editor's font family "Share" (SIL Open Font License), shipped in the bundle.
set(QVL_SHARE_FONT_DIR "${QVL_DEPS_DIR}/share-0.2.0/package" CACHE PATH "The Share font files")
if(NOT EXISTS "${QVL_SHARE_FONT_DIR}/Share_700Bold.ttf")
  message(FATAL_ERROR "Share font not found in ${QVL_SHARE_FONT_DIR}; run tools/setup-deps.sh")
endif()
