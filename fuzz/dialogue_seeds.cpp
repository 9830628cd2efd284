// Writes each case of the dialogue's table as a seed of the fuzzer, into the
// folder given, a file named for the case: a first byte of 255, so that no
// write fails (fuzz_dialogue.cpp), then the case's input.
// Usage: dialogue_seeds FOLDER

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct seed {
    const char* name;
    std::string_view input;
};

#define DIALOGUE_CASE(name, input, guard, rows, unread) seed{#name, {input, sizeof(input) - 1}},
constexpr seed seeds[]{
#include "dialogue_cases.inc"
};
#undef DIALOGUE_CASE

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        static_cast<void>(std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]));
        return 2;
    }
    for (const seed& s : seeds) {
        const std::string path = std::string(argv[1]) + "/" + s.name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool written = file != nullptr && std::fputc(255, file) != EOF &&
                             std::fwrite(s.input.data(), 1, s.input.size(), file) == s.input.size();
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            static_cast<void>(std::fprintf(stderr, "dialogue_seeds: cannot write %s\n", path.c_str()));
            return 1;
        }
    }
    return 0;
}
