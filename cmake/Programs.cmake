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

# transcript.<name> runs every case through pipes; dialogue.<name> answers
# each prompt of the dialogue cases only once it has arrived.
function(add_transcript_tests name folder)
    set(runner ${Python3_EXECUTABLE} ${TRANSCRIPT_RUNNER} ${TRANSCRIPT_RUNNER_ARGS}
        --program $<TARGET_FILE:${name}> --cases ${folder}/cases.txt)
    add_test(NAME transcript.${name} COMMAND ${runner} --readme ${folder}/README.md)
    set_tests_properties(transcript.${name} PROPERTIES LABELS transcript TIMEOUT 600
        ENVIRONMENT "${TEST_ENVIRONMENT}" FIXTURES_REQUIRED "${TEST_FIXTURES}")
    file(READ ${folder}/cases.txt cases)
    if(cases MATCHES "\n[ \t]*expect[ \t]")
        add_test(NAME dialogue.${name} COMMAND ${runner} --dialogue)
        set_tests_properties(dialogue.${name} PROPERTIES LABELS dialogue TIMEOUT 600
            ENVIRONMENT "${TEST_ENVIRONMENT}" FIXTURES_REQUIRED "${TEST_FIXTURES}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder}/cases.txt)
endfunction()

# bad_input.<name>: the program's table of malformed input
# (tests/bad_input/<name>.txt), in the same format as its cases.
function(add_bad_input_tests name table)
    add_test(NAME bad_input.${name} COMMAND ${Python3_EXECUTABLE} ${TRANSCRIPT_RUNNER} ${TRANSCRIPT_RUNNER_ARGS}
        --program $<TARGET_FILE:${name}> --cases ${table})
    set_tests_properties(bad_input.${name} PROPERTIES LABELS "transcript;bad_input" TIMEOUT 600
        ENVIRONMENT "${TEST_ENVIRONMENT}" FIXTURES_REQUIRED "${TEST_FIXTURES}")
    # A table added later is picked up at the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table} ${PROJECT_SOURCE_DIR}/tests/bad_input)
endfunction()
