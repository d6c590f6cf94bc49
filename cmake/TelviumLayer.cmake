# telvium_layer_includes(<target> <folders...>)
# A layer's headers are reached as "<folder>/<name>.h" through an include folder of its own that
# holds links to just that layer's source folders. A library sees the include folders of the
# layers it links and no others, so including a header of a higher layer fails to compile.
function(telvium_layer_includes target)
  set(_dir ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(_folder ${ARGN})
    get_filename_component(_parent ${_dir}/${_folder} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    if(NOT IS_SYMLINK ${_dir}/${_folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${_folder} ${_dir}/${_folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${_dir})
endfunction()

# telvium_layer(<target> FOLDER <folder> [LINKS <lower layers and libraries...>])
# A static library of every source file of <folder>, linking only the layers below it.
function(telvium_layer target)
  cmake_parse_arguments(L "" "FOLDER" "LINKS;INCLUDES" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${L_FOLDER}/*.cpp)
  add_library(${target} STATIC ${_sources})
  telvium_layer_includes(${target} ${L_FOLDER} ${L_INCLUDES})
  target_link_libraries(${target} PUBLIC ${L_LINKS})
endfunction()
