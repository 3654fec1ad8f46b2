# QVL_SANITIZE: comma-separated sanitizer list for the whole build, e.g. "address,undefined" or "thread".
set(QVL_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(QVL_SANITIZE)
  set(qvl_sanitizers ${QVL_SANITIZE})
  # GCC's "undefined" leaves out float-to-integer conversions that overflow (or are NaN).
  if(QVL_SANITIZE MATCHES "undefined")
    string(APPEND qvl_sanitizers ",float-cast-overflow")
  endif()
  add_compile_options(-fsanitize=${qvl_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${qvl_sanitizers})
endif()
