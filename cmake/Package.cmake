# What a hand-out package holds, all in the archive's one folder: the
# programs, each program's notes as plain text (<name>.txt from its
# LEIAME.md, <name>.en.txt from its README.md), the sources a student reads
# (fontes/<name>/main.cpp and the console layer's, in fontes/console) and
# LEIA-ME.txt, which lists the programs. Texts of the
# Windows build have CRLF line ends, as a Windows text file does.
option(PACKAGE "Build both hand-out archives (cpack): this build's programs and the Windows .exe files" OFF)

get_property(program_names GLOBAL PROPERTY PROGRAM_NAMES)
# The Linux archive, which LEIA-ME.txt names in both archives: the build of
# the Windows programs is told it by the build that packs them.
if(NOT DEFINED LINUX_PACKAGE)
    string(TOLOWER ${CMAKE_SYSTEM_PROCESSOR} processor)
    set(LINUX_PACKAGE Programas-${PROJECT_VERSION}-linux-${processor})
endif()
if(WIN32)
    set(text_newlines CRLF)
else()
    set(text_newlines LF)
endif()
set(texts ${CMAKE_BINARY_DIR}/package-texts)
install(TARGETS ${program_names} RUNTIME DESTINATION . COMPONENT programs)
# Written when the build is configured, as configure_file does, and again
# whenever one of the files they are made from changes.
file(REMOVE_RECURSE ${texts})
set(handout_options --leia-me ${CMAKE_CURRENT_LIST_DIR}/LEIA-ME.txt
    --value PROJECT_VERSION=${PROJECT_VERSION} --value LINUX_PACKAGE=${LINUX_PACKAGE})
if(text_newlines STREQUAL "CRLF")
    list(APPEND handout_options --crlf)
endif()
execute_process(COMMAND ${Python3_EXECUTABLE} ${SUITE_CLI} handout ${texts} ${handout_options}
    OUTPUT_VARIABLE handout_sources RESULT_VARIABLE handout_status)
if(NOT handout_status EQUAL 0)
    message(FATAL_ERROR "the hand-out's texts could not be written (${SUITE_CLI} handout)")
endif()
string(STRIP "${handout_sources}" handout_sources)
string(REPLACE "\n" ";" handout_sources "${handout_sources}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${handout_sources})
install(DIRECTORY ${texts}/ DESTINATION . COMPONENT programs)

if(NOT PACKAGE)
    return()
endif()
if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "PACKAGE builds the Windows programs itself: configure it natively")
endif()

# The .exe files: this same source tree, built with the MinGW-w64 toolchain.
include(ExternalProject)
set(windows_build ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(windows_programs
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${windows_build}
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.toolchain.cmake
        -DCMAKE_BUILD_TYPE=Release
        -DBUILD_TESTING=OFF
        -DLINUX_PACKAGE=${LINUX_PACKAGE}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""  # cpack installs from the build folder itself
)

set(WINDOWS_PACKAGE Programas-${PROJECT_VERSION}-windows-x86)
set(WINDOWS_BUILD ${windows_build})
set(CPACK_PACKAGE_NAME Programas)
set(CPACK_PACKAGE_VENDOR Programas)
set(CPACK_GENERATOR TGZ ZIP)
set(CPACK_STRIP_FILES ON)  # a hand-out needs no debugging symbols
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/PackageArchives.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/PackageArchives.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
include(CPack)

# package.<what>: after cpack, each archive unpacked into a temporary folder
# and one program run from there, the .exe under Wine.
add_test(NAME package.unpacked_archives_run_a_program
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/package/unpack_and_run.py
        ${CMAKE_BINARY_DIR}/${LINUX_PACKAGE}.tar.gz ${CMAKE_BINARY_DIR}/${WINDOWS_PACKAGE}.zip)
include(${CMAKE_CURRENT_LIST_DIR}/Wine.cmake)
set_tests_properties(package.unpacked_archives_run_a_program PROPERTIES LABELS package TIMEOUT 600
    ENVIRONMENT "${WINE_ENVIRONMENT}")
