# Compiler and linker settings shared by every target of the project.

add_library(tolvar_options INTERFACE)
target_compile_options(tolvar_options INTERFACE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Wno-unused-parameter
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>)
if(TOLVAR_WERROR)
    target_compile_options(tolvar_options INTERFACE -Werror)
endif()

if(TOLVAR_TEST_BUILD)
    set(_tolvar_sanitize -fsanitize=address,undefined -fno-sanitize-recover=all)
    add_compile_options(-O1 -g1 -fno-omit-frame-pointer ${_tolvar_sanitize})
    add_link_options(${_tolvar_sanitize} -fuse-ld=lld)
endif()

# Adds a library made of every source file below the given folders (globbed, so that adding a
# file needs no edit here).
# Usage: tolvar_library(NAME DIR [DIR...] [PUBLIC deps...] [PRIVATE deps...])
function(tolvar_library name)
    cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
    set(_sources)
    foreach(_dir IN LISTS ARG_UNPARSED_ARGUMENTS)
        file(GLOB_RECURSE _found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.cpp")
        list(APPEND _sources ${_found})
    endforeach()
    if(_sources)
        add_library(${name} STATIC ${_sources})
        target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE tolvar_options ${ARG_PRIVATE})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/src")
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/src")
    endif()
endfunction()

# One test executable per layer: every *_test.cpp below DIR. Each test runs in its own
# process through gtest_discover_tests, since the program's singletons are process-wide.
function(tolvar_test_executable name dir)
    cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    if(NOT _sources)
        return()
    endif()
    add_executable(${name} ${_sources})
    target_link_libraries(${name} PRIVATE tolvar_options ${ARG_LIBS} GTest::gtest GTest::gmock)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/src"
        "${PROJECT_SOURCE_DIR}/tests")
    target_compile_definitions(${name} PRIVATE
        TOLVAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TOLVAR_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
    # A time-out per test, so that a deadlock fails by the test's name rather than by the
    # whole run's limit. gtest_discover_tests splits every list among the properties into
    # name/value pairs, so a value must be one item (one environment variable; ASan's own
    # defaults already find leaks) and labels go in only when there are some.
    # Soak tests run for minutes by design (and only when asked for by their label).
    set(_timeout ${TOLVAR_TEST_TIMEOUT})
    if("soak" IN_LIST ARG_LABELS)
        set(_timeout 3600)
    endif()
    set(_properties TIMEOUT ${_timeout} ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1")
    if(ARG_LABELS)
        list(APPEND _properties LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${_properties})
endfunction()
