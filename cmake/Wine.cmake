# What Wine needs to run this build's .exe files: a prefix inside the build
# folder, and no notes of its own on standard error, which would fail the
# cases.
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(WINE_ENVIRONMENT WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all)
set(WINE_SESSION ${PROJECT_SOURCE_DIR}/tests/windows/wine_session)
