#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace vrn {
namespace {

// The rules of CommandLineToArgvW, on every system: a Windows build's children (GIANTS Editor,
// the TestRunner, PowerShell) split their command line by them. The Windows tests check the
// round trip through a real child.
TEST(WindowsCommandLineText, QuotesOnlyWhatWouldBeSplitOrUnescaped) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{}, "\"C:\\GIANTS\\editor.exe\""},
        {{"-noVersionSelection", "C:\\maps\\map.i3d"},
         "\"C:\\GIANTS\\editor.exe\" -noVersionSelection C:\\maps\\map.i3d"},
        {{""}, "\"C:\\GIANTS\\editor.exe\" \"\""},
        {{"C:\\My Maps\\"}, "\"C:\\GIANTS\\editor.exe\" \"C:\\My Maps\\\\\""},
        {{"a\"b"}, "\"C:\\GIANTS\\editor.exe\" \"a\\\"b\""},
        {{"a\\\\\"b c"}, "\"C:\\GIANTS\\editor.exe\" \"a\\\\\\\\\\\"b c\""},
        {{"back\\slash"}, "\"C:\\GIANTS\\editor.exe\" back\\slash"},
        {{"tab\tx"}, "\"C:\\GIANTS\\editor.exe\" \"tab\tx\""},
    };
    for (const Case& c : cases) EXPECT_EQ(windows_command_line("C:\\GIANTS\\editor.exe", c.args), c.line);
}

}  // namespace
}  // namespace vrn
