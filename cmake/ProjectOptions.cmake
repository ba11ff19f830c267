# Options every program and test links PRIVATE.
include(CheckCXXSourceCompiles)

option(SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(FUZZ "Build the libFuzzer target of the console reads (needs clang)" OFF)

add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(project_options INTERFACE
    -Wall               # the common mistakes
    -Wextra             # unused parameters, signed/unsigned comparisons
    -Wpedantic          # only standard C++, as the course teaches it
    -Wconversion        # narrowing between integer and floating types
    -Wsign-conversion   # int vs size_t mix-ups
    -Wshadow            # a local hiding a parameter is a classic student bug
    -Wold-style-cast    # casts a reader can find and a compiler can check
    -Wcast-qual         # no const cast away behind a cast
    -Wformat=2          # the layer's own stderr messages use printf formats
)

# Warnings are errors where the environment's CI is true (as CI sets it).
# -Werror comes from a file the compile reads, not from the command line:
# ninja compiles again whatever command line changed, so a run with CI and
# one without would otherwise each rebuild every object the other built.
# The file is written only when its text changes.
if("$ENV{CI}")
    set(warning_flags -Werror)
else()
    set(warning_flags "")
endif()
set(WARNING_FLAGS_FILE ${CMAKE_BINARY_DIR}/warning-flags.rsp)
file(CONFIGURE OUTPUT ${WARNING_FLAGS_FILE} CONTENT "${warning_flags}\n")
target_compile_options(project_options INTERFACE @${WARNING_FLAGS_FILE})

if(SANITIZE)
    set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${sanitize_flags}")
    set(CMAKE_REQUIRED_LINK_OPTIONS ${sanitize_flags})
    check_cxx_source_compiles("int main() { return 0; }" SANITIZERS_LINK)
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT SANITIZERS_LINK)
        message(FATAL_ERROR "This compiler cannot link AddressSanitizer and UndefinedBehaviorSanitizer")
    endif()
    target_compile_options(project_options INTERFACE ${sanitize_flags})
    target_link_options(project_options INTERFACE ${sanitize_flags})
    # The sanitizers' options, in every executable (not in the console
    # library, whose objects a program links only when it needs them).
    target_sources(project_options INTERFACE
        $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.cpp>)
elseif(NOT WIN32 AND NOT WASI)
    # A program then loads no more shared libraries than a C program does.
    target_link_options(project_options INTERFACE -static-libstdc++ -static-libgcc -Wl,--as-needed -Wl,--gc-sections)
endif()

# Options of the programs alone, beside project_options.
add_library(program_options INTERFACE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT SANITIZE)
    # Fully static: a run maps no shared library, so no dynamic loader runs
    # before main; glibc's threads, which the deep stack uses, link in too.
    # Not the tests: GoogleTest refers to glibc functions that need shared
    # libraries even in a static link.
    target_link_options(program_options INTERFACE -static)
endif()
