# nestora_target(<target>): C++20 and every warning; warnings stop the build only with
# NESTORA_WERROR (on in the debug preset, so in the test command and CI), never in a user's or a
# packager's build with another compiler. Sanitizers come from the preset (NESTORA_SANITIZE), so
# every target gets them alike.
option(NESTORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(NESTORA_WERROR "Treat compiler warnings as errors" OFF)

set(nestora_warnings -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(NESTORA_WERROR)
  list(APPEND nestora_warnings -Werror)
endif()
# GCC 12 warns at -O2 and above that std::string's own memcpy may overlap when a literal and a
# string are joined ("text" + s): a false positive of its -Wrestrict (GCC bug 105651), in the
# library's code, not ours. Off for that compiler only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND nestora_warnings -Wno-restrict)
endif()

if(NESTORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

function(nestora_target target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE ${nestora_warnings})
endfunction()

# nestora_library(<name> SOURCES ... DEPS ...): one library per folder.
function(nestora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    nestora_target(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    target_compile_features(${name} INTERFACE cxx_std_20)
  endif()
endfunction()

# nestora_test(<name> SOURCES ... DEPS ...): a GoogleTest executable registered with CTest.
function(nestora_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  nestora_target(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# nestora_fuzz(<name> SOURCES ... DEPS ... CORPUS <dir>): a fuzz target (LLVMFuzzerTestOneInput)
# built with a small replay main and run by CTest over its seed corpus, so the seeds stay
# crash-free under the sanitizers. libFuzzer builds with clang are made by scripts in bench/.
function(nestora_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
  add_test(NAME ${name}_replay COMMAND ${name} ${ARG_CORPUS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  nestora_target(${name})
endfunction()
