// Stands in for libFuzzer in the ordinary build: runs every file of the given folders (or the
// given files) through the target once, in name order, so `make test` replays the corpus under
// the sanitizers. Like libFuzzer, a single allocation above the malloc limit counts as a crash:
// that is how an input that makes a reader allocate by a hostile header stays caught. In a
// sanitized build an input that takes longer than `make fuzz` allows one (3 s of CPU) fails too,
// so a reader made slow for its input again is caught where the corpus replays.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/pathtext.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Present only in sanitizer builds; without them the limit is not watched.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*)) __attribute__((weak));
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

namespace fs = std::filesystem;

// libFuzzer's default -malloc_limit_mb.
constexpr std::size_t kMallocLimit = std::size_t{2048} << 20;
// The time `make fuzz` gives one input (FUZZ_LARGE_TIMEOUT), as CPU time, which other work on the
// machine does not stretch.
constexpr double kSecondsPerInput = 3.0;

void on_malloc(const volatile void*, std::size_t size) {
    if (size <= kMallocLimit) return;
    std::fprintf(stderr, "replay: a single allocation of %zu bytes exceeds the malloc limit of %zu MB\n", size,
                 kMallocLimit >> 20);
    if (__sanitizer_print_stack_trace) __sanitizer_print_stack_trace();
    std::abort();
}

void on_free(const volatile void*) {}

std::vector<fs::path> inputs_of(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        if (fs::is_directory(arg)) {
            for (const auto& entry : fs::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(arg);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (__sanitizer_install_malloc_and_free_hooks) __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    const std::vector<fs::path> files = inputs_of(argc, argv);
    // An empty or missing corpus would pass without testing anything.
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }
    // Timed as the fuzzer times its inputs, in a sanitized build (not the Windows one under Wine).
    const bool timed = __sanitizer_install_malloc_and_free_hooks != nullptr;
    std::size_t slow = 0;
    for (const fs::path& file : files) {
        const std::string bytes = read_all(file);
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", vrn::path_utf8(file).c_str(), bytes.size());
        const std::clock_t start = std::clock();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        if (timed && seconds > kSecondsPerInput) {
            std::fprintf(stderr, "replay: %s took %.2f s, more than the %.0f s an input may take\n",
                         vrn::path_utf8(file).c_str(), seconds, kSecondsPerInput);
            ++slow;
        }
    }
    std::printf("replayed %zu inputs\n", files.size());
    return slow == 0 ? 0 : 1;
}
