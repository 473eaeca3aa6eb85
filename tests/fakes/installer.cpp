// A stand-in for the release installer the updater downloads and starts. It writes its arguments,
// one a line, to the file named by VRN_FAKE_INSTALLER_RECORD and ends. The record is written
// beside its place and renamed into it, so a test that sees the file sees all of it.
//
// It is served padded past the feed's smallest installer size; the padding after the program
// does not stop it from running (a Windows program carries such trailing data as NSIS does).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("VRN_FAKE_INSTALLER_RECORD");
    if (!record || !*record) return 2;
    const std::filesystem::path target(record);
    std::filesystem::path part = target;
    part += ".part";
    std::FILE* out = std::fopen(part.string().c_str(), "wb");
    if (!out) return 3;
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    if (std::fclose(out) != 0) return 4;
    std::error_code ec;
    std::filesystem::rename(part, target, ec);
    return ec ? 5 : 0;
}
