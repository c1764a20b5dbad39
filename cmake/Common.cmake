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
  # Position-dependent programs: the sanitizers' metadata is tens of
  # megabytes of pointers, which a position-independent program relocates
  # and so touches at every start (about a third of a sanitized test
  # program's start-up). Hardened builds never use the sanitizers.
  target_link_options(velmar_flags INTERFACE -fsanitize=address,undefined -no-pie)
endif()

# Release builds (every build type but Debug, unless built with the
# sanitizers) are hardened: stack protector, fortified libc calls, full RELRO
# (the GOT read-only after start-up, every symbol bound at load time) and
# position-independent executables. Applied to every target of the project.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT VELMAR_SANITIZE)
  set(VELMAR_HARDENED ON)
else()
  set(VELMAR_HARDENED OFF)
endif()
if(VELMAR_HARDENED)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong)
  # Fortification needs optimisation (glibc warns without it, and warnings
  # are errors): a build type without an -O level (None, say, without flags
  # of its own) gets none. Level 3 needs GCC 12; any earlier setting (a
  # distribution's flags) is replaced rather than redefined.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" velmar_build_type)
  set(velmar_opt_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${velmar_build_type}}")
  if(velmar_opt_flags MATCHES "(^| )-O([1-3sgz]|fast)?( |$)")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
      add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
    else()
      add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
    endif()
  endif()
  add_link_options(-Wl,-z,relro,-z,now)
endif()

# In a folder that belongs to some platforms only: the rest of its
# CMakeLists.txt is read only when the build is for one of them
# (VELMAR_PLATFORM).
macro(velmar_only_for)
  set(velmar_platforms_of_folder ${ARGV})
  if(NOT VELMAR_PLATFORM IN_LIST velmar_platforms_of_folder)
    return()
  endif()
endmacro()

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
