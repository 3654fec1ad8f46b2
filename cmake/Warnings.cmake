# Warnings for our own code; third-party headers come in as SYSTEM.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
                    -Wno-missing-field-initializers)
# CI builds (tools/run-tests.sh) turn every warning into an error.
option(QVL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
if(QVL_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
