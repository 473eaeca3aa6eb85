# Stored text becomes a path through utf8_path only: std::filesystem's narrow constructors read a
# std::string, a std::string_view or a char pointer in the ANSI code page on Windows, which loses
# every letter outside it. The program's own sources compile against a copy of libstdc++'s
# <bits/fs_path.h> in which those three are no path source, so any such path fails the build on
# every system (wholly in the Windows build: on Linux a std::string rvalue still takes the native
# string's own constructor). A string literal (a char array) stays a path source: it is ASCII in
# our sources.
#
# vrn_utf8_paths is the interface target that puts the copy first on the include path.

function(vrn_make_utf8_path_header out_dir)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/utf8-paths-probe.cpp)
  file(WRITE ${probe} "#include <filesystem>\n")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++23 -M ${probe}
    OUTPUT_VARIABLE deps RESULT_VARIABLE failed ERROR_VARIABLE errors)
  string(REGEX MATCH "[^ \t\r\n\\\\]*bits/fs_path\\.h" header "${deps}")
  if(failed OR NOT header)
    message(FATAL_ERROR "The standard library's bits/fs_path.h was not found: ${errors}")
  endif()
  file(READ ${header} text)
  set(before "${text}")
  # basic_string and basic_string_view of char are no longer sources; other characters stay.
  string(REPLACE "__is_path_src<basic_string<_CharT, _Traits, _Alloc>>\n\t= __is_encoded_char<_CharT>;"
                 "__is_path_src<basic_string<_CharT, _Traits, _Alloc>>\n\t= __is_encoded_char<_CharT> && !is_same_v<_CharT, char>;"
                 text "${text}")
  string(REPLACE "__is_path_src<basic_string_view<_CharT, _Traits>>\n\t= __is_encoded_char<_CharT>;"
                 "__is_path_src<basic_string_view<_CharT, _Traits>>\n\t= __is_encoded_char<_CharT> && !is_same_v<_CharT, char>;
  template<> inline constexpr bool __is_path_src<char*> = false;
  template<> inline constexpr bool __is_path_src<const char*> = false;"
                 text "${text}")
  string(REGEX MATCHALL "!is_same_v<_CharT, char>" changed "${text}")
  list(LENGTH changed count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "${header} is not the form the UTF-8 path check knows; update cmake/utf8-paths.cmake")
  endif()
  file(MAKE_DIRECTORY ${out_dir}/bits)
  # Rewritten only when it changes, so a new configure does not rebuild every source.
  file(WRITE ${out_dir}/fs_path.h.new "${text}")
  file(COPY_FILE ${out_dir}/fs_path.h.new ${out_dir}/bits/fs_path.h ONLY_IF_DIFFERENT)
endfunction()

set(VRN_UTF8_PATHS_DIR ${PROJECT_BINARY_DIR}/utf8-paths)
vrn_make_utf8_path_header(${VRN_UTF8_PATHS_DIR})
add_library(vrn_utf8_paths INTERFACE)
target_include_directories(vrn_utf8_paths SYSTEM BEFORE INTERFACE ${VRN_UTF8_PATHS_DIR})
