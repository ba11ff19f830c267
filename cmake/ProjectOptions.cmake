# Options every program and test links PRIVATE.
include(CheckCXXSourceCompiles)

option(WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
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
    $<$<BOOL:${WARNINGS_AS_ERRORS}>:-Werror>
)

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
elseif(NOT WIN32 AND NOT WASI)
    # A program then loads no more shared libraries than a C program does.
    target_link_options(project_options INTERFACE -static-libstdc++ -static-libgcc -Wl,--as-needed -Wl,--gc-sections)
endif()
