# The build lays out an application bundle, so resource paths work as they do in the shipped
# application: programs in Contents/MacOS, shared libraries in Contents/Frameworks, resources in
# Contents/Resources. Everything finds the bundle from its own executable's path.
set(MV_APP_DIR ${CMAKE_BINARY_DIR}/MiroVale.app)
set(MV_CONTENTS ${MV_APP_DIR}/Contents)
set(MV_MACOS ${MV_CONTENTS}/MacOS)
set(MV_FRAMEWORKS ${MV_CONTENTS}/Frameworks)
set(MV_RESOURCES ${MV_CONTENTS}/Resources)
file(MAKE_DIRECTORY ${MV_MACOS} ${MV_FRAMEWORKS} ${MV_RESOURCES})

set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${MV_FRAMEWORKS})
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# Puts a program into the bundle's MacOS folder, finding the libraries in Frameworks.
function(mv_bundle_program target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${MV_MACOS}
    BUILD_RPATH "${MV_FRAMEWORKS}")
endfunction()

# Puts a tool into the bundle's Resources folder.
function(mv_resource_program target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${MV_RESOURCES}
    BUILD_RPATH "${MV_FRAMEWORKS}")
endfunction()
