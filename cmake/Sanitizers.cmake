# QVL_SANITIZE: comma-separated sanitizer list for the whole build, e.g. "address,undefined" or "thread".
set(QVL_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(QVL_SANITIZE)
  add_compile_options(-fsanitize=${QVL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${QVL_SANITIZE})
endif()
