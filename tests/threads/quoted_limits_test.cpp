// The thresholds and default thread counts that the docs quote are the
// code's: each row of the thread table of docs/usage.md is written here from
// each kernel's own limits (placementThreadingOn, lineThreadingOn) and
// looked for in that page, its line breaks taken out. A change of a cost or
// of the policy's figures fails here until the table follows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "corbisk/placement_distances.h"
#include "skelvane/line_distances.h"

namespace {

// The file's words, one space between them, the Markdown table's bars kept.
std::string wordsOf(const std::string& relativePath) {
    std::ifstream in(std::string(SOURCE_DIR) + "/" + relativePath);
    std::stringstream text;
    text << in.rdbuf();
    std::string words;
    const std::string s = text.str();
    for (char c : s) {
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
    // The table of docs/usage.md, every path.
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
        expectQuoted("docs/usage.md",
                     std::string("| ") + row.kernel + " | " + row.paths + " | " +
                         withCommas(row.limits.minimumPoints) + " points | " +
                         std::to_string(row.limits.defaultThreads) + " threads | " +
                         std::to_string(row.limits.minimumCpus) + " CPUs |");
    // NEON's costs are SSE2's (two lanes each), which the table gives as one row.
    EXPECT_EQ(placementThreadingOn(KernelPath::neon).minimumPoints, placementThreadingOn(KernelPath::sse2).minimumPoints);
    EXPECT_EQ(lineThreadingOn(KernelPath::neon).defaultThreads, lineThreadingOn(KernelPath::sse2).defaultThreads);
}

}  // namespace
