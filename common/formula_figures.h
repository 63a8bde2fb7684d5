// The figures a kernel's formula runs with, one value of FormulaFigures a
// kernel (in its *_formula.h), so that they stand together: the loops are
// compiled with its block sizes and sweep thresholds, and the thread policy
// reads its point costs (through KernelFigures, thread_policy.h). Each table
// has one entry for each width of a path's vectors: 1 (scalar), 2 (SSE2,
// NEON), 4 (AVX2), 8 (AVX-512).
#pragma once

#include <cstddef>
#include <cstdint>

// A sweep threshold for a stack that never pays a sweep over its poses.
constexpr std::ptrdiff_t kNeverSweep = PTRDIFF_MAX;

struct FormulaFigures {
    // What a point costs, in additions of the in-order sum (see PointCost):
    // the one-thread loop's time per point beside an addition chain's, both
    // from bench/kernel_bench. NEON has two lanes, as SSE2 has, and is taken
    // to cost what SSE2 does.
    double pointCost[4];
    // The one-pose loop's block, in vectors (see point_loop.h).
    int blockVectors[4];
    // Whether the one-pose loop is compiled once with the sum and once
    // without it (the chunks another thread adds), where that pays against
    // one compilation for both that tests at run time (see LoopChoices).
    bool sumCompiledApart[4];
    // A stack's block, in points (see PoseSweep in stack_sweep.h): each
    // pose's rows are made once a block, so it is longer.
    int stackBlockPoints;
    // From how many poses a stack's sweep beats the one-pose loop run pose
    // after pose, when pose A serves every pose, when pose B does, and when
    // both are stacked (kNeverSweep: never, and the sweep is not compiled).
    std::ptrdiff_t sweepFromPoses[4][3];
};

// The entry of a table for a path of `lanes` lanes.
constexpr int laneEntry(int lanes) { return lanes >= 8 ? 3 : lanes >= 4 ? 2 : lanes >= 2 ? 1 : 0; }

constexpr std::ptrdiff_t sweepFromPosesOf(const FormulaFigures& figures, int lanes, bool firstShared,
                                          bool secondShared) {
    return figures.sweepFromPoses[laneEntry(lanes)][firstShared ? 0 : secondShared ? 1 : 2];
}
