# The WebAssembly build (the `web` preset, emscripten's toolchain): the
# library, its JavaScript module (web/) and the tests that run under Node.
#
# Boost, Eigen, {fmt}, fast_float and nlohmann/json are header-only and come
# from the host's include folder; adding that folder itself would put the
# host C library's headers before emscripten's, so each library is reached
# through a folder of its own holding only a link to it.

set(parvolane_host_headers ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${parvolane_host_headers})
foreach(entry boost:boost/version.hpp fmt:fmt/format.h fast_float:fast_float/fast_float.h nlohmann:nlohmann/json.hpp)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 probe)
  find_path(PARVOLANE_HOST_${name}_DIR ${probe} PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(CREATE_LINK ${PARVOLANE_HOST_${name}_DIR}/${name} ${parvolane_host_headers}/${name} SYMBOLIC)
endforeach()
find_path(PARVOLANE_HOST_EIGEN_DIR Eigen/Core PATHS /usr/include /usr/local/include PATH_SUFFIXES eigen3
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)

add_library(parvolane_host_headers INTERFACE)
add_library(parvolane::host_headers ALIAS parvolane_host_headers)
target_include_directories(parvolane_host_headers SYSTEM INTERFACE ${parvolane_host_headers})
foreach(target Boost::headers nlohmann_json::nlohmann_json)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_link_libraries(${target} INTERFACE parvolane_host_headers)
endforeach()
add_library(Eigen3::Eigen INTERFACE IMPORTED GLOBAL)
target_include_directories(Eigen3::Eigen SYSTEM INTERFACE ${PARVOLANE_HOST_EIGEN_DIR})

# Every error is a C++ exception (emscripten ignores them by default); the
# memory grows with a large table or matrix.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)

# Debian's emscripten optimises its JavaScript with Node and the acorn parser
# Debian installs as a Node library outside Node's default search path; each
# link is told where, rather than the user's environment.
find_path(PARVOLANE_NODE_LIBRARIES acorn/package.json PATHS /usr/share/nodejs NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(PARVOLANE_NODE_LIBRARIES)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${PARVOLANE_NODE_LIBRARIES})
endif()
