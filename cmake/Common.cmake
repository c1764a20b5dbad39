# Common compile flags for every target of the project.
add_library(velmar_flags INTERFACE)
target_compile_options(velmar_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)
if(VELMAR_WERROR)
  target_compile_options(velmar_flags INTERFACE -Werror)
endif()
if(VELMAR_SANITIZE)
  target_compile_options(velmar_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(velmar_flags INTERFACE -fsanitize=address,undefined)
endif()

# Adds every subfolder of the current folder that has a CMakeLists.txt, so a
# new module or test suite needs no edit of a shared list.
function(velmar_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS children)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
