// The floor for printing the triangle: the expected output, already in
// memory, written with one write(2) per line, as the program must write it.
// Usage: floor FILE  (writes FILE's lines to standard output)

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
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
