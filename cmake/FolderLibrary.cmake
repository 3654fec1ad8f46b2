# qvl_include_root(TARGET PREFIX [HEADERS...]): TARGET, and whatever links it, includes the
# calling folder's headers as "PREFIX/name.h" (all of them, or only the HEADERS listed). The
# root is a folder of its own in the build tree that holds a link to those headers and nothing
# else, so a target sees only the rooms it links.
function(qvl_include_root target prefix)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  if(ARGN)
    file(MAKE_DIRECTORY ${root}/${prefix})
    foreach(header ${ARGN})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${prefix}/${header} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${prefix} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${prefix} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# qvl_folder_library(NAME PREFIX [EXCLUDE_REGEX]): a static library of every .cpp in the
# calling folder, whose headers its users include as "PREFIX/name.h".
function(qvl_folder_library name prefix)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARGN)
    list(FILTER sources EXCLUDE REGEX "${ARGN}")
  endif()
  add_library(${name} STATIC ${sources})
  qvl_include_root(${name} ${prefix})
endfunction()
