# The identity tests compare the program's desktop entry name with the entry the build generates.
target_compile_definitions(${target} PRIVATE KESTROVA_DESKTOP_ENTRY="${KESTROVA_DESKTOP_ENTRY}")
