// The tests of a build for an older x86-64 processor prove something only
// when they run on that processor (under qemu-x86_64 -cpu MODEL), not on
// the build machine: this fails where the processor it sees has a feature
// that the model lacks. Usage: processor_lacks FEATURE... (avx, avx2)
#include <cstdio>
#include <span>
#include <string_view>

namespace {

// 1 when the processor has the feature, 0 when not, -1 for a name not known here.
int processor_has(std::string_view feature)
{
    __builtin_cpu_init();
    if (feature == "avx") {
        return __builtin_cpu_supports("avx") != 0 ? 1 : 0;
    }
    if (feature == "avx2") {
        return __builtin_cpu_supports("avx2") != 0 ? 1 : 0;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::span<char*> features(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0U);
    if (features.empty()) {
        static_cast<void>(std::fputs("usage: processor_lacks FEATURE...\n", stderr));
        return 2;
    }
    int status = 0;
    for (const char* feature : features) {
        const int has = processor_has(feature);
        if (has != 0) {
            static_cast<void>(std::fprintf(
                stderr, has < 0 ? "unknown feature: %s\n" : "the processor has %s, which the model lacks\n", feature));
            status = 1;
        }
    }
    return status;
}
