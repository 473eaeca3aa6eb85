#pragma once
// The system's own error codes for failures the program words alike on every system: Windows
// reports a missing file, a refused access or a full disk with codes of its own, Linux with errno.

#include <system_error>
#include <vector>

namespace vrn::test {

// Codes of the system category that mean `condition`: no_such_file_or_directory,
// permission_denied or no_space_on_device.
std::vector<std::error_code> system_codes_for(std::errc condition);
// A code of the system category that has no portable counterpart, so it keeps the system's words.
std::error_code system_code_of_its_own();
// What creating a file where a folder of that name stands fails with: Linux says it is a folder,
// Windows refuses the access.
std::errc file_over_folder_condition();

}  // namespace vrn::test
