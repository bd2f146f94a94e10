# zarn_folder_library(<target> <folder path> <target_link_libraries arguments>...)
# The library of one source folder, <folder path>/*.cpp. Its headers are included as "<folder>/Name.h"
# through an include folder of its own in the build tree that holds only <folder>: a file of the library
# can include its own folder and those of the libraries it links, nothing else, so the links are the rule
# of who may include whom (a forbidden include does not compile: tests/rules checks it).
function(zarn_folder_library target dir)
  get_filename_component(folder ${dir} NAME)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${target} STATIC ${sources})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${dir} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC zarn_flags ${ARGN})
endfunction()

# zarn_core_library(<folder> <target_link_libraries arguments>...)
# The library of one folder of the core, common/<folder>, named zarn_<folder>.
function(zarn_core_library folder)
  zarn_folder_library(zarn_${folder} ${CMAKE_SOURCE_DIR}/common/${folder} ${ARGN})
endfunction()
