# zarn_core_library(<folder> <target_link_libraries arguments>...)
# The library of one folder of the core, common/<folder>/*.cpp, named zarn_<folder>. Its headers are
# included as "<folder>/Name.h" through an include folder of its own in the build tree that holds only
# <folder>: a file of the core can include its own folder and those of the libraries its folder links,
# nothing else, so the links below are the rule of who may include whom.
function(zarn_core_library folder)
  set(target zarn_${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/common/${folder}/*.cpp)
  add_library(${target} STATIC ${sources})
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/common/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC zarn_flags ${ARGN})
endfunction()
