# cmake -DQM_IN=usage.txt -DQM_OUT=header.h -P UsageHeader.cmake: the usage
# text as a C++ string, so that --help prints the text the manual page is
# made from.
cmake_policy(VERSION 3.25)
file(READ ${QM_IN} QM_TEXT)
get_filename_component(QM_NAME ${QM_IN} NAME)
if(QM_TEXT MATCHES "\\)usage\"")
  message(FATAL_ERROR "${QM_IN} holds the string's closing delimiter")
endif()
file(CONFIGURE OUTPUT ${QM_OUT} CONTENT
"#pragma once
// Made by UsageHeader.cmake from @QM_NAME@.
inline constexpr const char* CliUsageText = R\"usage(@QM_TEXT@)usage\";
" @ONLY)
