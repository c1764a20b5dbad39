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
