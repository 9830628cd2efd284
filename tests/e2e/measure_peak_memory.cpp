// Runs a program with its standard input and output on the given files and
// prints its exit status and its peak resident set in KiB. The measurement
// is taken from this small process so that the peak is the program's own,
// not that of the interpreter running the tests.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        static_cast<void>(std::fprintf(stderr, "usage: %s INPUT OUTPUT PROGRAM [ARGUMENT...]\n", argv[0]));
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        const int input = open(argv[1], O_RDONLY);
        const int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (input < 0 || output < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0) {
            _exit(127);
        }
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        std::perror("measure_peak_memory");
        return 2;
    }
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%d %ld\n", exit_status, usage.ru_maxrss);
    return 0;
}
