# cmake -DQM_IN=usage.txt.in -DQM_OUT=header.h -P UsageHeader.cmake: the
# --help template as a C++ string; the program puts each section's flags in
# from its tables.
cmake_policy(VERSION 3.25)
file(READ ${QM_IN} QM_TEXT)
get_filename_component(QM_NAME ${QM_IN} NAME)
if(QM_TEXT MATCHES "\\)usage\"")
  message(FATAL_ERROR "${QM_IN} holds the string's closing delimiter")
endif()
file(CONFIGURE OUTPUT ${QM_OUT} CONTENT
"#pragma once
// Made by UsageHeader.cmake from @QM_NAME@.
inline constexpr const char* CliUsageTemplate = R\"usage(@QM_TEXT@)usage\";
" @ONLY)
