// The floors for printing the triangle, two of them:
//   floor FILE: the expected output, already in memory, written with one
//     write(2) per line, as the program must write it;
//   floor --writes-only LENGTHS: the write calls alone, of the same lengths,
//     every one from the same small buffer. LENGTHS holds the line lengths
//     as 32-bit unsigned numbers in this machine's byte order.
// Both write to standard output.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool write_all(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The lengths are read first, whole (a few hundred KiB), so that the
// writes are all that is left.
int write_lengths_only(const char* lengths_path)
{
    std::FILE* const file = std::fopen(lengths_path, "rb");
    if (file == nullptr) {
        std::perror(lengths_path);
        return 2;
    }
    std::vector<std::uint32_t> lengths;
    std::array<std::uint32_t, 4096> chunk{};
    for (std::size_t read = 0; (read = std::fread(chunk.data(), sizeof chunk[0], chunk.size(), file)) > 0;) {
        lengths.insert(lengths.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(read));
    }
    static_cast<void>(std::fclose(file));
    static std::array<char, 4096> line{};
    line.fill('7');
    const bool written = std::all_of(lengths.begin(), lengths.end(), [](std::uint32_t length) {
        return length <= line.size() && write_all(line.data(), length);
    });
    if (!written) {
        std::perror("write");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--writes-only") == 0) {
        return write_lengths_only(argv[2]);
    }
    if (argc != 2) {
        static_cast<void>(std::fprintf(stderr, "usage: %s FILE | --writes-only LENGTHS\n", argv[0]));
        return 2;
    }
    const int file = open(argv[1], O_RDONLY);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    // Mapped and read in before the first write: the bytes are in memory, as
    // the program's rows are when it writes them.
    const auto size = static_cast<std::size_t>(status.st_size);
    void* const mapped = size == 0 ? nullptr : mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
    if (mapped == MAP_FAILED) {
        std::perror(argv[1]);
        return 2;
    }
    const char* const text = static_cast<const char*>(mapped);
    const char* line = text;
    const char* const end = text + size;
    while (line < end) {
        const void* newline = std::memchr(line, '\n', static_cast<std::size_t>(end - line));
        const char* line_end = newline != nullptr ? static_cast<const char*>(newline) + 1 : end;
        if (!write_all(line, static_cast<std::size_t>(line_end - line))) {
            std::perror("write");
            return 1;
        }
        line = line_end;
    }
    return 0;
}
