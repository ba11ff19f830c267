// The console layer on real standard streams, each test in a forked child
// as a program meets them: reads from standard input with the course's
// formats, what reaches standard output when a program is killed right after
// writing, a write error met at a read. Linux only: the other builds have no
// fork, and their programs' cases run the same reads and writes.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>

#include "child_process.hpp"
#include "console.hpp"

namespace {

using child_process::ChildEnd;
using child_process::exited_with;
using child_process::in_child;
using child_process::killed_by;

// What a child returns when this machine cannot give it what it needs.
constexpr int cannot_set_up = 77;

// Each kind of white space in a read format skips any white space, line
// breaks and a CR LF included: the %c after it takes the letter.
TEST(ReadFormat, EachKindOfWhiteSpaceSkipsAnyWhiteSpace)
{
    const std::string blanks = " \t\n\v\f\r\r\n";
    std::string input;
    for (const char* pair : {"1a", "2b", "3c", "4d", "5e", "6f"})
        input += pair[0] + blanks + pair[1];
    const ChildEnd end = in_child(
        [] {
            int n = 0;
            char c = 0;
            console::le("%d %c", n, c);
            console::escreve("%d%c ", n, c);
            console::le("%d\t%c", n, c);
            console::escreve("%d%c ", n, c);
            console::le("%d\n%c", n, c);
            console::escreve("%d%c ", n, c);
            console::le("%d\v%c", n, c);
            console::escreve("%d%c ", n, c);
            console::le("%d\f%c", n, c);
            console::escreve("%d%c ", n, c);
            console::le("%d\r%c", n, c);
            console::escreve("%d%c\n", n, c);
            console::detail::flush_output();
            return 0;
        },
        input);
    EXPECT_TRUE(exited_with(end, 0)) << end;
    EXPECT_EQ(end.output, "1a 2b 3c 4d 5e 6f\n");
    EXPECT_EQ(end.error, "");
}

// White space that ends a format skips up to the next character, which the
// next read takes: "%d\n" does not stop at the first line break.
TEST(ReadFormat, WhiteSpaceEndingAFormatSkipsUpToTheNextCharacter)
{
    const ChildEnd end = in_child(
        [] {
            int n = 0;
            char c = 0;
            console::le("%d\n", n);
            console::le("%c", c);
            console::escreve("%d %c\n", n, c);
            console::detail::flush_output();
            return 0;
        },
        "7 \n\n\t x\n");
    EXPECT_TRUE(exited_with(end, 0)) << end;
    EXPECT_EQ(end.output, "7 x\n");
}

// The course writes a line read %[^\n]s. The s takes nothing from the input:
// the line is followed by its line break, so the s would never match.
TEST(ReadFormat, LineReadWithTheCoursesSTakesNoLetter)
{
    const ChildEnd end = in_child(
        [] {
            char line[16] = "";
            char c = 0;
            console::le("%[^\n]s", line);
            console::le(" %c", c);
            console::escreve("[%s] %c\n", line, c);
            const int filled = console::tentaLer(" %[^\n]s", line);
            console::escreve("%d [%s]\n", filled, line);
            console::detail::flush_output();
            return 0;
        },
        "  Ana Maria\ns\n  Bia \n");
    EXPECT_TRUE(exited_with(end, 0)) << end;
    EXPECT_EQ(end.output, "[  Ana Maria] s\n1 [Bia ]\n");
}

// What a program writes gathers in the layer until 4096 bytes have gathered,
// then all of it goes to stdio at once (and at each read and at the end). A
// program killed by a signal right after writing has lost at most what had
// not gathered yet. Here stdio writes at once what it is handed, so what
// reaches the pipe is what the layer handed on.
std::string written_before_a_kill(void (*write)())
{
    const ChildEnd end = in_child([write] {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        write();
        std::raise(SIGKILL);
        return 0;
    });
    EXPECT_TRUE(killed_by(end, SIGKILL)) << end;
    return end.output;
}

void write_text(std::size_t size)
{
    console::escreve("%s", std::string(size, 'x').c_str());
}

TEST(KilledAfterWriting, LessThan4096BytesAreStillGathering)
{
    EXPECT_EQ(written_before_a_kill([] { write_text(4095); }), "");
}

TEST(KilledAfterWriting, The4096thByteHandsAllOn)
{
    const std::string written = written_before_a_kill([] {
        write_text(4095);
        console::escreveCaractere('x');
    });
    EXPECT_EQ(written, std::string(4096, 'x'));
}

TEST(KilledAfterWriting, LineBreakThatReaches4096BytesHandsAllOn)
{
    const std::string written = written_before_a_kill([] { console::escreveLinha(std::string(4095, 'x').c_str()); });
    EXPECT_EQ(written, std::string(4095, 'x') + "\n");
}

// All that gathered goes at once, not in blocks of 4096; what is written
// after it gathers anew.
TEST(KilledAfterWriting, WhatGatheredGoesWholeAndGatheringStartsAgain)
{
    const std::string written = written_before_a_kill([] {
        write_text(3000);
        write_text(3000);
        write_text(4000);
    });
    EXPECT_EQ(written, std::string(6000, 'x'));
}

// Standard output that cannot be written (a full disk) ends the program at
// the read that would wait for the answer to an unseen prompt, not after it:
// the write error, status 1, and nothing read.
TEST(WriteError, MetAtAReadEndsTheProgramBeforeItReads)
{
    const ChildEnd end = in_child(
        [] {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, STDOUT_FILENO) < 0)
                return cannot_set_up;
            int n = 0;
            console::escreve("Informe n: ");
            console::le("%d", n);
            return 3;
        },
        "5\n");
    if (exited_with(end, cannot_set_up))
        GTEST_SKIP() << "no /dev/full here";
    EXPECT_TRUE(exited_with(end, 1)) << end;
    EXPECT_EQ(end.error, "console_test: erro ao escrever a saida padrao\n");
}

} // namespace
#endif
