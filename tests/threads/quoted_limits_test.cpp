// The thresholds and default thread counts that the help texts, the Python
// module's docstrings, its stub and the docs quote are the code's: each
// quote is written here from threadingLimitsFor with each kernel's own point
// costs (placementThreadingOn, lineThreadingOn) and looked for in the file
// that holds it, its comment marks, quotes and line breaks taken out. A
// change of a cost or of the policy's figures fails here until every quote
// follows.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"

namespace {

// The file's words, one space between them: without the help's `%`, the C++
// string literals' quotes and `\n`, and the Markdown table's bars kept.
std::string wordsOf(const std::string& relativePath) {
    std::ifstream in(std::string(SOURCE_DIR) + "/" + relativePath);
    std::stringstream text;
    text << in.rdbuf();
    std::string words;
    const std::string s = text.str();
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            ++i;
            c = ' ';
        }
        if (c == '%' || c == '"' || c == '\\') continue;
        if (c == '\n' || c == '\t') c = ' ';
        if (c == ' ' && (words.empty() || words.back() == ' ')) continue;
        words += c;
    }
    return words;
}

// 50000 as "50,000".
std::string withCommas(std::ptrdiff_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void expectQuoted(const std::string& file, const std::string& quote) {
    EXPECT_NE(wordsOf(file).find(quote), std::string::npos) << file << " does not say: " << quote;
}

TEST(QuotedLimits, AreTheCodesLimits) {
    const ThreadingLimits c512 = placementThreadingOn(KernelPath::avx512), c2 = placementThreadingOn(KernelPath::avx2);
    const ThreadingLimits l512 = lineThreadingOn(KernelPath::avx512), l2 = lineThreadingOn(KernelPath::avx2);
    ASSERT_EQ(c512.minimumCpus, c2.minimumCpus) << "the texts give one CPU count for both paths";
    const std::string m = " at most ";
    expectQuoted("help/corbisk.m", m + std::to_string(c512.defaultThreads) + " on a CPU with AVX-512 and " +
                                       std::to_string(c2.defaultThreads) + " with AVX2 (and one thread on fewer than " +
                                       std::to_string(c512.minimumCpus) + " CPUs");
    expectQuoted("help/skelvane.m", m + std::to_string(l512.defaultThreads) + " on a CPU with AVX-512 and " +
                                        std::to_string(l2.defaultThreads) + " with AVX2.");
    const std::string python = m + std::to_string(c512.defaultThreads) + " for corbisk and " +
                               std::to_string(l512.defaultThreads) + " for skelvane on a CPU with AVX-512, " +
                               std::to_string(c2.defaultThreads) + " and " + std::to_string(l2.defaultThreads) +
                               " with AVX2 (corbisk: one thread on fewer than " + std::to_string(c512.minimumCpus) +
                               " CPUs)";
    expectQuoted("python/module.cpp", python);
    expectQuoted("python/corbisk_skelvane/_corbisk_skelvane.pyi", python);

    // The table of docs/what-they-compute.md, every path.
    struct Row {
        const char* kernel;
        const char* paths;
        ThreadingLimits limits;
    };
    const Row rows[] = {
        {"corbisk", "AVX-512", c512},
        {"corbisk", "AVX2", c2},
        {"corbisk", "SSE2, NEON", placementThreadingOn(KernelPath::sse2)},
        {"corbisk", "scalar", placementThreadingOn(KernelPath::scalar)},
        {"skelvane", "AVX-512", l512},
        {"skelvane", "AVX2", l2},
        {"skelvane", "SSE2, NEON", lineThreadingOn(KernelPath::sse2)},
        {"skelvane", "scalar", lineThreadingOn(KernelPath::scalar)},
    };
    for (const Row& row : rows)
        expectQuoted("docs/what-they-compute.md",
                     std::string("| ") + row.kernel + " | " + row.paths + " | " +
                         withCommas(row.limits.minimumPoints) + " points | " +
                         std::to_string(row.limits.defaultThreads) + " threads | " +
                         std::to_string(row.limits.minimumCpus) + " CPUs |");
    // NEON's costs are SSE2's (two lanes each), which the table gives as one row.
    EXPECT_EQ(placementThreadingOn(KernelPath::neon).minimumPoints, placementThreadingOn(KernelPath::sse2).minimumPoints);
    EXPECT_EQ(lineThreadingOn(KernelPath::neon).defaultThreads, lineThreadingOn(KernelPath::sse2).defaultThreads);
}

}  // namespace
