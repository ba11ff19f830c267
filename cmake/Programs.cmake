# add_program(name): builds Programas/<name>/main.cpp into bin/<name> and
# registers its transcript cases (Programas/<name>/cases.txt).
set(PROGRAMS_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bin)
# The programs alone, without the tests: `cmake --build --preset wasm --target programs`.
add_custom_target(programs)

function(add_program name)
    set(folder ${PROJECT_SOURCE_DIR}/Programas/${name})
    add_executable(${name} ${folder}/main.cpp)
    target_link_libraries(${name} PRIVATE console project_options program_options)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROGRAMS_OUTPUT_DIR})
    set_property(GLOBAL APPEND PROPERTY PROGRAM_NAMES ${name})
    add_dependencies(programs ${name})
    if(EXISTS ${folder}/cases.txt)
        add_transcript_tests(${name} ${folder})
    endif()
    if(EXISTS ${PROJECT_SOURCE_DIR}/tests/bad_input/${name}.txt)
        add_bad_input_tests(${name} ${PROJECT_SOURCE_DIR}/tests/bad_input/${name}.txt)
    endif()
endfunction()

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TRANSCRIPT_RUNNER ${PROJECT_SOURCE_DIR}/tests/transcript/run_cases.py)
set(SUITE_CLI ${PROJECT_SOURCE_DIR}/tools/suite/cli.py)
# Extra runner arguments of a build whose programs need a launcher.
set(TRANSCRIPT_RUNNER_ARGS "" CACHE STRING "Extra arguments for the transcript runner")
# How many times longer than natively a program may take under the build's
# launcher (node's WASI: 4): every case's timeout is multiplied by it, by the
# runner and by the browser tests, which read it from time-scale.txt in the
# build folder.
set(TIME_SCALE 1 CACHE STRING "Factor of every case's timeout in this build")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/time-scale.txt CONTENT "${TIME_SCALE}\n")
list(APPEND TRANSCRIPT_RUNNER_ARGS --time-scale=${TIME_SCALE})
# The environment of every test: none of its own, but in the windows build.
# (The sanitize build carries its options itself: cmake/sanitizer_options.cpp.)
set(TEST_ENVIRONMENT "")
# Fixtures every test needs: none, but the Wine session in the windows build.
set(TEST_FIXTURES "")

# add_suite_test(<name> COMMAND <command>... [LABELS <label>...] [TIMEOUT <s>]):
# a test with what every test of this build needs, its environment and
# fixtures.
function(add_suite_test name)
    cmake_parse_arguments(PARSE_ARGV 1 test "" "TIMEOUT" "COMMAND;LABELS")
    add_test(NAME ${name} COMMAND ${test_COMMAND})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${TEST_ENVIRONMENT}" FIXTURES_REQUIRED "${TEST_FIXTURES}")
    if(test_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${test_LABELS}")
    endif()
    if(test_TIMEOUT)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${test_TIMEOUT})
    endif()
endfunction()

# add_unittest_classes(<script> LABEL <label> [TIMEOUT <s>] [ENVIRONMENT <var=value>...]):
# one test per unittest.TestCase class of a Python script, named
# <label>.<the class's name in snake case>, so a class names the fault it
# guards and a new class runs without being listed. A change to the script
# configures again.
function(add_unittest_classes script)
    cmake_parse_arguments(PARSE_ARGV 1 test "" "LABEL;TIMEOUT" "ENVIRONMENT")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
    file(STRINGS ${script} classes REGEX "^class [A-Za-z0-9_]+\\([^)]*unittest\\.TestCase\\):")
    if(NOT classes)
        message(FATAL_ERROR "${script}: no unittest.TestCase class")
    endif()
    foreach(line IN LISTS classes)
        string(REGEX REPLACE "^class ([A-Za-z0-9_]+)\\(.*" "\\1" class "${line}")
        string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" name "${class}")
        string(REGEX REPLACE "([A-Z])([A-Z][a-z])" "\\1_\\2" name "${name}")
        string(REGEX REPLACE "([A-Za-z])([0-9])" "\\1_\\2" name "${name}")
        string(TOLOWER "${name}" name)
        add_suite_test(${test_LABEL}.${name} COMMAND ${Python3_EXECUTABLE} ${script} ${class}
            LABELS ${test_LABEL} TIMEOUT ${test_TIMEOUT})
        if(test_ENVIRONMENT)
            set_property(TEST ${test_LABEL}.${name} APPEND PROPERTY ENVIRONMENT "${test_ENVIRONMENT}")
        endif()
    endforeach()
endfunction()

# The programs with dialogue cases, as the case format reads them; a
# malformed cases file stops the configuration with its line.
execute_process(COMMAND ${Python3_EXECUTABLE} ${SUITE_CLI} dialogue-programs ${PROJECT_SOURCE_DIR}/Programas
    OUTPUT_VARIABLE DIALOGUE_PROGRAMS ERROR_VARIABLE dialogue_error RESULT_VARIABLE dialogue_status)
if(NOT dialogue_status EQUAL 0)
    message(FATAL_ERROR "${dialogue_error}")
endif()
string(REPLACE "\n" ";" DIALOGUE_PROGRAMS "${DIALOGUE_PROGRAMS}")

# transcript.<name> runs every case through pipes; dialogue.<name> answers
# each prompt of the dialogue cases only once it has arrived.
function(add_transcript_tests name folder)
    set(runner ${Python3_EXECUTABLE} ${TRANSCRIPT_RUNNER} ${TRANSCRIPT_RUNNER_ARGS}
        --program $<TARGET_FILE:${name}> --cases ${folder}/cases.txt)
    add_suite_test(transcript.${name} COMMAND ${runner} --readme ${folder}/README.md LABELS transcript TIMEOUT 600)
    if(name IN_LIST DIALOGUE_PROGRAMS)
        add_suite_test(dialogue.${name} COMMAND ${runner} --dialogue LABELS dialogue TIMEOUT 600)
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder}/cases.txt)
endfunction()

# bad_input.<name>: the program's table of malformed input
# (tests/bad_input/<name>.txt), in the same format as its cases.
function(add_bad_input_tests name table)
    add_suite_test(bad_input.${name}
        COMMAND ${Python3_EXECUTABLE} ${TRANSCRIPT_RUNNER} ${TRANSCRIPT_RUNNER_ARGS}
            --program $<TARGET_FILE:${name}> --cases ${table}
        LABELS bad_input TIMEOUT 600)
    # A table added later is picked up at the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table} ${PROJECT_SOURCE_DIR}/tests/bad_input)
endfunction()
