# qvl_folder_library(NAME [EXCLUDE_REGEX]): a static library of every .cpp in the calling folder,
# with the project's include roots. Headers-only folders give an interface library.
# Sets QVL_LINK to the keyword for the caller's target_link_libraries.
function(qvl_folder_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARGN)
    list(FILTER sources EXCLUDE REGEX "${ARGN}")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/source)
    set(QVL_LINK PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/source)
    set(QVL_LINK INTERFACE PARENT_SCOPE)
  endif()
endfunction()
