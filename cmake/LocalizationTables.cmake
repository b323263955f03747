# The localisation tables are built into the program, so every executable
# finds them wherever it is run from.
set(_tables ja en zh-Hans)
set(_generated ${CMAKE_BINARY_DIR}/generated/LocalizationTables.cpp)
set(_content "// Generated from resources/l10n/*.strings; do not edit.\n#include <string>\n\nnamespace tarnwick {\n\nconst char* localizationTableText(const std::string& language)\n{\n")
foreach(_table ${_tables})
  set(_file ${CMAKE_SOURCE_DIR}/resources/l10n/${_table}.strings)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
  file(READ ${_file} _text)
  string(APPEND _content "    if (language == \"${_table}\")\n        return R\"TARNWICK_L10N(${_text})TARNWICK_L10N\";\n")
endforeach()
string(APPEND _content "    return \"\";\n}\n\n}  // namespace tarnwick\n")
file(CONFIGURE OUTPUT ${_generated} CONTENT "${_content}" @ONLY)
target_sources(tarnwick_platform PRIVATE ${_generated})
