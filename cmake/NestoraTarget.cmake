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

# With clang, NESTORA_LIBFUZZER links the fuzz targets with libFuzzer instead of the replay
# main and instruments every library they use (bench/fuzz.sh makes such a build).
option(NESTORA_LIBFUZZER "Link the fuzz targets with libFuzzer (clang only)" OFF)
if(NESTORA_LIBFUZZER)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(nestora_target target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE ${nestora_warnings})
endfunction()

# Every function and object in a section of its own, so that a program's link keeps only what
# it calls (--gc-sections below): a program carries none of the kit it does not use.
add_compile_options(-ffunction-sections -fdata-sections)

# A BBS starts a door for every caller, so the programs start lean: only the shared libraries
# they call (--as-needed), only the code they reach (--gc-sections), and, with
# NESTORA_STATIC_CXX_RUNTIME, the parts of the C++ runtime they use linked in, instead of
# loading and relocating all of libstdc++, libgcc_s and libm at every start (README,
# "Building"). libkavrin.so and the doors built on it keep the runtime their author links.
option(NESTORA_STATIC_CXX_RUNTIME "Link the C++ runtime (libstdc++, libgcc) into the programs" ON)

# nestora_program(<target>): one of the installed programs.
function(nestora_program target)
  nestora_target(${target})
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,--gc-sections)
  if(NESTORA_STATIC_CXX_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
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
# crash-free under the sanitizers and every invariant holds on them. In a NESTORA_LIBFUZZER
# build it is a libFuzzer program instead, and fuzz_corpora/<name> in the build directory
# names its seed corpus for bench/fuzz.sh.
function(nestora_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NESTORA_LIBFUZZER)
    add_executable(${name} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz_corpora/${name} "${ARG_CORPUS}\n")
  else()
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    add_test(NAME ${name}_replay COMMAND ${name} ${ARG_CORPUS})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  nestora_target(${name})
endfunction()

# nestora_python_tests(PREFIX <p> GLOB <pattern> [ENVIRONMENT <var=value>...] [TIMEOUT <s>]):
# every unittest case of the Python scripts that match <pattern> is a CTest test of its own,
# named <p><script stem>.<Class>.<method>, so `ctest -j` runs the cases side by side. The
# scripts are globbed and their cases listed each time CTest starts (cmake/python_cases.py),
# as gtest_discover_tests does for GoogleTest in its pre-test mode: a new script or test
# method needs no change here and no new configure. The scripts find tests/e2e's harness on
# PYTHONPATH.
function(nestora_python_tests)
  cmake_parse_arguments(ARG "" "PREFIX;GLOB;TIMEOUT" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(python /usr/bin/python3)
  set(lister ${PROJECT_SOURCE_DIR}/cmake/python_cases.py)
  list(APPEND ARG_ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/e2e")
  file(RELATIVE_PATH id ${PROJECT_SOURCE_DIR} ${ARG_GLOB})
  string(MAKE_C_IDENTIFIER "${id}" id)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/python_cases_${id}.cmake)
  string(CONFIGURE [==[
file(GLOB scripts "@ARG_GLOB@")
set(environment "@ARG_ENVIRONMENT@")
execute_process(COMMAND "@CMAKE_COMMAND@" -E env ${environment} "@python@" -B "@lister@" ${scripts}
                OUTPUT_VARIABLE listing ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  # A script that cannot be loaded, or a pattern that finds no case, is one failing test.
  message(WARNING "no Python cases from @ARG_GLOB@: ${status}\n${error}")
  add_test("python_cases_@id@" "@python@" -B "@lister@" ${scripts})
  set_tests_properties("python_cases_@id@" PROPERTIES ENVIRONMENT "${environment}")
else()
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  foreach(line IN LISTS listing)
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 script)
    list(GET fields 1 case)
    get_filename_component(stem "${script}" NAME_WE)
    set(name "@ARG_PREFIX@${stem}.${case}")
    add_test("${name}" "@python@" -B "${script}" "${case}")
    # A cost above the unit tests' starts these first in a run without timings yet (CI's).
    set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${environment}" TIMEOUT @ARG_TIMEOUT@
                         COST 10 LABELS python SKIP_REGULAR_EXPRESSION "\nOK \\(skipped=1\\)")
  endforeach()
endif()
]==] content @ONLY)
  file(GENERATE OUTPUT ${include_file} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
