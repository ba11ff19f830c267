// resulta_em against the nested search it stands for: for every number from
// -3000 to 3000 it writes exactly the lines the search writes, in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "console.hpp"

void resulta_em(int numero);

namespace {

void addLine(std::string& lines, int i, int j, int numero)
{
    lines += std::to_string(i) + " * " + std::to_string(j) + " = " + std::to_string(numero) + "\n";
}

// How many j from low to high give i * j == numero: the inner loop of the
// search as a plain count, which the compiler vectorises (over these numbers
// the search tries some 7e10 products). A count does not depend on the
// direction of the loop.
int partnersInRow(int i, int numero, int low, int high)
{
    int count = 0;
    for (int j = low; j <= high; j++)
        count += i * j == numero;
    return count;
}

// The search as two nested counting loops over -|numero|..|numero|, their
// directions chosen by the sign of numero. Every product is tried; a row with
// no partner writes nothing, so only rows with one are walked again to write
// their lines.
std::string nestedSearch(int numero)
{
    std::string lines;
    int numeroInverso = -numero;
    if (numero > numeroInverso) {
        for (int i = numeroInverso; i <= numero; i++)
            if (partnersInRow(i, numero, numeroInverso, numero) > 0)
                for (int j = numero; j >= numeroInverso; j--)
                    if (i * j == numero)
                        addLine(lines, i, j, numero);
    } else {
        for (int i = numeroInverso; i >= numero; i--)
            if (partnersInRow(i, numero, numero, numeroInverso) > 0)
                for (int j = numero; j <= numeroInverso; j++)
                    if (i * j == numero)
                        addLine(lines, i, j, numero);
    }
    return lines;
}

// The searches of the numbers from first to last, spread over every core: all
// of them try some 7e10 products.
std::vector<std::string> nestedSearches(int first, int last)
{
    std::vector<std::string> lines(static_cast<std::size_t>(last - first + 1));
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; w++) {
        // Every worker takes every workers-th number, small and large alike.
        threads.emplace_back([&lines, first, workers, w] {
            for (std::size_t k = w; k < lines.size(); k += workers)
                lines[k] = nestedSearch(first + static_cast<int>(k));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return lines;
}

std::string written(int numero)
{
    testing::internal::CaptureStdout();
    resulta_em(numero);
    console::detail::flush_output();
    return testing::internal::GetCapturedStdout();
}

TEST(FactorPairs, WritesWhatTheNestedSearchWritesFromMinus3000To3000)
{
    const int first = -3000;
    const std::vector<std::string> expected = nestedSearches(first, 3000);
    for (std::size_t k = 0; k < expected.size(); k++) {
        const int n = first + static_cast<int>(k);
        ASSERT_EQ(written(n), expected[k]) << "n = " << n;
    }
}

} // namespace
