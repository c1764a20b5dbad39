# One static library per layer of native/, with link dependencies that follow
# the layer diagram in ARCHITECTURE.md, and a build step that refuses an
# #include of a layer the library does not depend on (directly or through the
# layers it depends on). A wrong include then fails the build instead of
# quietly bending the diagram.
#
#   velmar_layer(NAME velmar_gateway FOLDER gateway
#                SOURCES a.cpp b.cpp
#                LAYERS velmar_auth velmar_platform velmar_support
#                PUBLIC_LIBS ... PRIVATE_LIBS ...)
#
# FOLDER is the folder below native/ whose "native/FOLDER/..." headers belong
# to the layer. LAYERS are the layers it may use; PUBLIC_LIBS and
# PRIVATE_LIBS are outside libraries (and, for the hosts, non-layer targets).

set(VELMAR_LAYER_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layer_includes.cmake)

function(velmar_layer)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;FOLDER" "SOURCES;LAYERS;PUBLIC_LIBS;PRIVATE_LIBS")
  add_library(${arg_NAME} STATIC ${arg_SOURCES})
  target_link_libraries(${arg_NAME} PUBLIC velmar_flags ${arg_LAYERS} ${arg_PUBLIC_LIBS})
  if(arg_PRIVATE_LIBS)
    target_link_libraries(${arg_NAME} PRIVATE ${arg_PRIVATE_LIBS})
  endif()
  target_include_directories(${arg_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  velmar_declare_layer(NAME ${arg_NAME} FOLDER ${arg_FOLDER} LAYERS ${arg_LAYERS})
endfunction()

# Records a layer whose library a folder builds itself (the app builds two
# variants of its library): the include check then covers the folder and
# waits for the target NAME.
function(velmar_declare_layer)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;FOLDER" "LAYERS")
  set_property(GLOBAL APPEND PROPERTY VELMAR_LAYERS ${arg_NAME})
  set_property(GLOBAL PROPERTY VELMAR_LAYER_FOLDER_${arg_NAME} ${arg_FOLDER})
  set_property(GLOBAL PROPERTY VELMAR_LAYER_DIR_${arg_NAME} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL PROPERTY VELMAR_LAYER_USES_${arg_NAME} ${arg_LAYERS})
endfunction()

# Every layer a layer may reach: its own and, recursively, those it uses.
function(velmar_layer_closure name out)
  set(seen ${name})
  set(queue ${name})
  while(queue)
    list(POP_FRONT queue current)
    get_property(uses GLOBAL PROPERTY VELMAR_LAYER_USES_${current})
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST seen)
        list(APPEND seen ${used})
        list(APPEND queue ${used})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Called once all layers are declared: adds each layer's include check as a
# step its library waits for. The check reruns when a file of the layer
# changes.
function(velmar_check_layers)
  get_property(layers GLOBAL PROPERTY VELMAR_LAYERS)
  set(folder_map "")
  foreach(layer IN LISTS layers)
    get_property(folder GLOBAL PROPERTY VELMAR_LAYER_FOLDER_${layer})
    list(APPEND folder_map "${folder}=${layer}")
  endforeach()
  foreach(layer IN LISTS layers)
    get_property(folder GLOBAL PROPERTY VELMAR_LAYER_FOLDER_${layer})
    get_property(dir GLOBAL PROPERTY VELMAR_LAYER_DIR_${layer})
    velmar_layer_closure(${layer} allowed)
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.hpp ${dir}/*.cpp)
    # A layer's subfolders that are not layers of their own (platform/posix)
    # belong to it.
    file(GLOB subfolders LIST_DIRECTORIES true ${dir}/*)
    foreach(sub IN LISTS subfolders)
      if(IS_DIRECTORY ${sub} AND NOT EXISTS ${sub}/CMakeLists.txt)
        file(GLOB_RECURSE more CONFIGURE_DEPENDS ${sub}/*.hpp ${sub}/*.cpp)
        list(APPEND files ${more})
      endif()
    endforeach()
    set(stamp ${CMAKE_BINARY_DIR}/layers/${layer}.checked)
    string(REPLACE ";" "," files_arg "${files}")
    string(REPLACE ";" "," allowed_arg "${allowed}")
    string(REPLACE ";" "," map_arg "${folder_map}")
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} -DFILES=${files_arg} -DALLOWED=${allowed_arg}
              -DFOLDERS=${map_arg} -DSTAMP=${stamp} -P ${VELMAR_LAYER_CHECK_SCRIPT}
      DEPENDS ${files} ${VELMAR_LAYER_CHECK_SCRIPT}
      COMMENT "Checking the includes of ${layer}"
      VERBATIM)
    add_custom_target(${layer}_includes DEPENDS ${stamp})
    add_dependencies(${layer} ${layer}_includes)
  endforeach()
endfunction()
