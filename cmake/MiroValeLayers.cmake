# Layers. Each folder of code is one library (a layer); a file may include only headers of its
# own layer and of the layers it uses, directly or through another. The build checks every
# include on each change (cmake/CheckLayers.cmake) and fails on one that reaches upwards.
#
# Files are picked up by folder, so a new file needs no edit here.

# mv_layer(NAME [FOLDERS folder...] [FILES path...] [EXCLUDE path...] [USES layer...])
#   Makes the internal static library NAME of the .cpp files of FOLDERS (not of their
#   subfolders) and of FILES, leaving out EXCLUDE; paths are below the source folder and without
#   extension, as "platform/Log". Links the USES layers publicly. A header belongs to the layer
#   that holds the .cpp of the same name, else to the layer of its folder.
function(mv_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;FILES;EXCLUDE;USES")
  set(sources)
  foreach(folder IN LISTS arg_FOLDERS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(file IN LISTS arg_FILES)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${file}.cpp)
  endforeach()
  foreach(file IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${file}.cpp)
  endforeach()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${arg_USES})
  add_dependencies(${name} MiroValeLayerCheck)
  mv_layer_rule(${name} FOLDERS ${arg_FOLDERS} FILES ${arg_FILES} EXCLUDE ${arg_EXCLUDE}
    USES ${arg_USES})
endfunction()

# mv_layer_uses(NAME layer...): NAME also uses these layers (for layers made in a loop).
function(mv_layer_uses name)
  target_link_libraries(${name} PUBLIC ${ARGN})
  set_property(GLOBAL APPEND PROPERTY MV_LAYER_${name}_USES ${ARGN})
endfunction()

# mv_layer_rule(NAME ...): records a layer for the check only, for code that is not a static
# layer library (the shared libraries' own files, the programs). Same arguments as mv_layer.
function(mv_layer_rule name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;FILES;EXCLUDE;USES")
  set_property(GLOBAL APPEND PROPERTY MV_LAYERS ${name})
  set_property(GLOBAL PROPERTY MV_LAYER_${name}_FOLDERS ${arg_FOLDERS})
  set_property(GLOBAL PROPERTY MV_LAYER_${name}_FILES ${arg_FILES})
  set_property(GLOBAL PROPERTY MV_LAYER_${name}_EXCLUDE ${arg_EXCLUDE})
  set_property(GLOBAL PROPERTY MV_LAYER_${name}_USES ${arg_USES})
endfunction()

# The layers a layer may include: itself and every layer it uses, followed through.
function(_mv_layer_reach name out)
  set(reach ${name})
  set(queue ${name})
  while(queue)
    list(POP_FRONT queue current)
    get_property(uses GLOBAL PROPERTY MV_LAYER_${current}_USES)
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST reach)
        list(APPEND reach ${used})
        list(APPEND queue ${used})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# The check's target, made before any layer library is compiled. Its rules are written once every
# layer is known (mv_layer_write_rules, called at the end of the top-level CMakeLists.txt).
set(MV_LAYER_RULES ${CMAKE_BINARY_DIR}/MiroValeLayerRules.cmake)
set(MV_LAYER_STAMP ${CMAKE_BINARY_DIR}/MiroValeLayerCheck.stamp)
add_custom_target(MiroValeLayerCheck ALL DEPENDS ${MV_LAYER_STAMP})

function(mv_layer_write_rules)
  get_property(layers GLOBAL PROPERTY MV_LAYERS)
  set(text "# Written by cmake/MiroValeLayers.cmake: the layers and what each may include.\n")
  string(APPEND text "set(MV_LAYERS ${layers})\n")
  set(files ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
  foreach(layer IN LISTS layers)
    foreach(part FOLDERS FILES EXCLUDE)
      get_property(value GLOBAL PROPERTY MV_LAYER_${layer}_${part})
      string(APPEND text "set(MV_LAYER_${layer}_${part} ${value})\n")
    endforeach()
    _mv_layer_reach(${layer} reach)
    string(APPEND text "set(MV_LAYER_${layer}_REACH ${reach})\n")
    # The check runs again when any file of a layer changes; a new file reconfigures first.
    get_property(folders GLOBAL PROPERTY MV_LAYER_${layer}_FOLDERS)
    foreach(folder IN LISTS folders)
      file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
      list(APPEND files ${found})
    endforeach()
    get_property(named GLOBAL PROPERTY MV_LAYER_${layer}_FILES)
    foreach(file IN LISTS named)
      foreach(extension .cpp .h)
        if(EXISTS ${CMAKE_SOURCE_DIR}/${file}${extension})
          list(APPEND files ${CMAKE_SOURCE_DIR}/${file}${extension})
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES files)
  file(CONFIGURE OUTPUT ${MV_LAYER_RULES} CONTENT "${text}")
  add_custom_command(OUTPUT ${MV_LAYER_STAMP}
    COMMAND ${CMAKE_COMMAND} -DMV_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DMV_LAYER_RULES=${MV_LAYER_RULES}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${MV_LAYER_STAMP}
    DEPENDS ${files} ${MV_LAYER_RULES}
    COMMENT "Checking that no file includes a layer above its own"
    VERBATIM)
endfunction()
