# The resources each Windows program carries: the manifest Windows reads when it starts a program
# (packaging/program.manifest, id 1 of type 24, RT_MANIFEST), the icon Explorer shows and the
# version resource its Properties show, with the version the program reports.

string(REPLACE "." ";" VRN_VERSION_PARTS "${VRN_APP_VERSION}")
list(APPEND VRN_VERSION_PARTS 0 0 0 0)
list(SUBLIST VRN_VERSION_PARTS 0 4 VRN_VERSION_PARTS)
string(REPLACE ";" "," VRN_VERSION_COMMAS "${VRN_VERSION_PARTS}")
# The same four numbers as the installer's version resource takes them.
string(REPLACE ";" "." VRN_VERSION_DOTS "${VRN_VERSION_PARTS}")
set(VRN_ICON ${PROJECT_SOURCE_DIR}/packaging/vrn-map-manager.ico)
# The copyright line of the programs' and the installer's version resources.
set(VRN_COPYRIGHT "© 2026 VRN Map Manager developers")

# vrn_program_resources(<target> <description>)
function(vrn_program_resources target description)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.rc)
  set(file_name ${target}.exe)
  # The resource compiler reads the file in the ANSI code page unless told otherwise: the copyright
  # sign is UTF-8.
  file(CONFIGURE OUTPUT ${rc} CONTENT [=[
#pragma code_page(65001)
#include <winver.h>
1 24 "@PROJECT_SOURCE_DIR@/packaging/program.manifest"
1 ICON "@VRN_ICON@"
VS_VERSION_INFO VERSIONINFO
FILEVERSION @VRN_VERSION_COMMAS@
PRODUCTVERSION @VRN_VERSION_COMMAS@
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "VRN"
      VALUE "FileDescription", "@description@"
      VALUE "FileVersion", "@VRN_APP_VERSION@"
      VALUE "InternalName", "@target@"
      VALUE "LegalCopyright", "@VRN_COPYRIGHT@"
      VALUE "OriginalFilename", "@file_name@"
      VALUE "ProductName", "VRN Map Manager"
      VALUE "ProductVersion", "@VRN_APP_VERSION@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
]=] @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${PROJECT_SOURCE_DIR}/packaging/program.manifest;${VRN_ICON}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
