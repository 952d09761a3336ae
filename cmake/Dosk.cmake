# Shared helpers for the folder libraries, tests, benchmarks and fuzzers.

# dosk_library(NAME [DEPS ...]): one static library from every source in the
# calling folder (recursively). A folder with no .cpp yet becomes an
# INTERFACE library so that dependants still link.
function(dosk_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  set(have_cpp OFF)
  foreach(s ${srcs})
    if(s MATCHES "\\.(cpp|c)$")
      set(have_cpp ON)
    endif()
  endforeach()
  if(have_cpp)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# dosk_add_test(NAME SOURCES ... LIBS ...): one Qt Test executable run by
# ctest offscreen, with HOME and the XDG folders redirected to its own
# temporary folder so settings and caches never touch the user's.
function(dosk_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/run;DOSK_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  file(MAKE_DIRECTORY ${home}/run)
endfunction()

# Adds every immediate subfolder of the calling folder that has a CMakeLists.txt.
function(dosk_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(c ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${c} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${c}/CMakeLists.txt)
      add_subdirectory(${c})
    endif()
  endforeach()
endfunction()

# Fuzzing. With DOSK_FUZZ every library is built with libFuzzer's coverage
# instrumentation (not its main), so the fuzzers see inside the code they
# drive. Configure the whole tree with clang:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
#     -DDOSK_SANITIZE=ON -DDOSK_FUZZ=ON -DDOSK_TESTS=OFF -DDOSK_BENCH=OFF
if(DOSK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DOSK_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Optimised as libFuzzer builds usually are (-O1; assertions stay on): at
  # -O0 the sanitizers and coverage make some targets run a few hundred
  # inputs a second.
  add_compile_options(-fsanitize=fuzzer-no-link -O1 -fno-omit-frame-pointer)
endif()

# dosk_add_fuzzer(NAME SOURCES ... LIBS ...): one libFuzzer executable
# (address and undefined-behaviour sanitizers included). NAME is fuzz_ and
# the name of its folder, whose corpus/ holds the seeds; .ci/fuzz runs it.
function(dosk_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY DOSK_FUZZERS ${name})
endfunction()
