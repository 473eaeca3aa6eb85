#include <cstdio>

int main() {
    std::printf("VRN Map Manager %s\n", VRN_VERSION);
    return 0;
}
