/*
 * Supplies error codes as the host system itself would report them, chosen at compile time between
 * Windows codes and errno values.
 */
#include "support/system/hostcodes.hpp"

#include <cerrno>

namespace vrn::test {

namespace {

std::error_code system_code(int value) { return {value, std::system_category()}; }

}  // namespace

std::vector<std::error_code> system_codes_for(std::errc condition) {
#ifdef _WIN32
    // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND; ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION;
    // ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL.
    switch (condition) {
        // Windows has more than one code for each of these conditions, so a test should try every
        // code in the list.
        case std::errc::no_such_file_or_directory: return {system_code(2), system_code(3)};
        case std::errc::permission_denied: return {system_code(5), system_code(32)};
        case std::errc::no_space_on_device: return {system_code(39), system_code(112)};
        // Other conditions give an empty list here, and a loop over it checks nothing.
        default: return {};
    }
#else
    // The std::errc values are the errno values, so a cast is enough.
    return {system_code(static_cast<int>(condition))};
#endif
}

std::error_code system_code_of_its_own() {
#ifdef _WIN32
    return system_code(23);  // ERROR_CRC
#else
    return system_code(EIO);
#endif
}

std::errc file_over_folder_condition() {
#ifdef _WIN32
    return std::errc::permission_denied;
#else
    return std::errc::is_a_directory;
#endif
}

}  // namespace vrn::test
