# The windows build: each test runs its .exe under Wine, in a prefix inside
# the build folder, during one Wine session that the fixture tests of
# tests/windows start before the others and stop after them.
include(${CMAKE_CURRENT_LIST_DIR}/Wine.cmake)
list(APPEND TEST_ENVIRONMENT ${WINE_ENVIRONMENT})
set(TEST_FIXTURES wine_session)
# Every test of this build is a Windows test: `ctest -L windows`.
set_property(DIRECTORY PROPERTY LABELS windows)
