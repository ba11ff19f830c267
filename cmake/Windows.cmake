# The windows build: each test runs its .exe under Wine, in a prefix inside
# the build folder, during one Wine session that the fixture tests of
# tests/windows start before the others and stop after them.
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
list(APPEND TEST_ENVIRONMENT
    WINEPREFIX=${WINE_PREFIX}
    WINEDEBUG=-all  # Wine's own notes on standard error would fail the cases
)
set(TEST_FIXTURES wine_session)
# Every test of this build is a Windows test: `ctest -L windows`.
set_property(DIRECTORY PROPERTY LABELS windows)
