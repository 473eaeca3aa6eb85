// A stand-in GRLE converter: `grleconvert IN OUT` copies IN to OUT (tests store PNG bytes in
// the .grle file) and appends a line to IN + ".runs", so tests can count the runs. An input
// holding the text "FAIL" makes it print a message and exit with 1 without writing OUT.

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: grleconvert IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(std::string(argv[1]) + ".runs", std::ios::app) << "run\n";
    if (!in || bytes.find("FAIL") != std::string::npos) {
        std::cout << "  cannot decode " << argv[1] << "  \n";
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary) << bytes;
    return 0;
}
