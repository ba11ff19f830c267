// A body run in a forked child, as a program runs: its own standard input,
// output and error, its own limits, and an end (an exit or a signal) that
// stays in the child. Linux only.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>

namespace child_process {

// How a child ended: its wait status, and what it wrote.
struct ChildEnd {
    int status;
    std::string output;
    std::string error;
};

// Runs body in a forked child, which exits with what body returns, without
// the handlers of a normal exit (the body calls std::exit for those). Its
// standard input holds `input` and then ends; its standard output and error
// come back in the ChildEnd.
template <class Body>
ChildEnd in_child(Body body, const std::string& input = "")
{
    std::fflush(nullptr);
    int input_pipe[2];
    int output_pipe[2];
    int error_pipe[2];
    if (pipe(input_pipe) != 0 || pipe(output_pipe) != 0 || pipe(error_pipe) != 0)
        return {-1, "", "no pipe"};
    // A pipe holds 64 KiB: far more than any input given here.
    if (write(input_pipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        return {-1, "", "input not written"};
    close(input_pipe[1]);
    const pid_t child = fork();
    if (child == 0) {
        dup2(input_pipe[0], STDIN_FILENO);
        dup2(output_pipe[1], STDOUT_FILENO);
        dup2(error_pipe[1], STDERR_FILENO);
        for (int descriptor : {input_pipe[0], output_pipe[0], output_pipe[1], error_pipe[0], error_pipe[1]})
            close(descriptor);
        _exit(body());
    }
    close(input_pipe[0]);
    close(output_pipe[1]);
    close(error_pipe[1]);
    // Both streams at once, so that a child that fills one is never left
    // waiting while the other is read.
    std::string output;
    std::string error;
    pollfd open_streams[] = {{output_pipe[0], POLLIN, 0}, {error_pipe[0], POLLIN, 0}};
    std::string* texts[] = {&output, &error};
    for (int left = 2; left > 0 && poll(open_streams, 2, -1) > 0;) {
        for (int i = 0; i < 2; ++i) {
            if (open_streams[i].fd < 0 || open_streams[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(open_streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            close(open_streams[i].fd);
            open_streams[i].fd = -1;
            --left;
        }
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return {-1, output, "no child"};
    return {status, output, error};
}

inline bool exited_with(const ChildEnd& end, int code)
{
    return WIFEXITED(end.status) && WEXITSTATUS(end.status) == code;
}

inline bool killed_by(const ChildEnd& end, int signal)
{
    return WIFSIGNALED(end.status) && WTERMSIG(end.status) == signal;
}

inline std::ostream& operator<<(std::ostream& out, const ChildEnd& end)
{
    if (WIFEXITED(end.status))
        out << "exit status " << WEXITSTATUS(end.status);
    else if (WIFSIGNALED(end.status))
        out << "killed by signal " << WTERMSIG(end.status);
    else
        out << "wait status " << end.status;
    return out << ", " << end.output.size() << " bytes of standard output, standard error: \"" << end.error << '"';
}

} // namespace child_process
