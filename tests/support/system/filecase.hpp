#pragma once
// Whether the file system of the tests' temporary folders ignores letter case in names, as
// Windows' does. There a file written in another letter case than a reference is simply the file
// the reference names, and the game on Windows finds it so too: what a test expects for such a
// file depends on it.

namespace vrn::test {

bool file_names_ignore_case();

}  // namespace vrn::test
