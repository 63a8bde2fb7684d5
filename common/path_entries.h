// A kernel's table of entries for the path being compiled (see
// KERNEL_ENTRY): the shared loops of point_loop.h and stack_sweep.h over the
// kernel's formula, so a kernel's per-path source is its formula and one
// line.
#pragma once

#include "common/formula_figures.h"
#include "common/kernel_call.h"
#include "common/lane_sums.h"
#include "common/stack_sweep.h"

namespace {

// `Formula::of(poseA, poseB, data)` makes the formula of one pair of poses
// from the call's data; a stack's is made with its poses 0.
template <class Lane, class Formula>
struct EntriesOf {
    using Data = typename Formula::CallData;

    static void poses(const PointCoordinates& points, PoseStack poseA, PoseStack poseB, const Data& data,
                      std::ptrdiff_t poses, StackOutput output, double* values, double* distances,
                      std::ptrdiff_t distanceStride) {
        const Formula formula = Formula::of(poseAt(poseA, 0), poseAt(poseB, 0), data);
        switch (output) {
            case StackOutput::means:
                return overPoses<StackOutput::means, Lane>(points, formula, poseA, poseB, poses, values, distances,
                                                           distanceStride);
            case StackOutput::sums:
                return overPoses<StackOutput::sums, Lane>(points, formula, poseA, poseB, poses, values, distances,
                                                          distanceStride);
            case StackOutput::slot:
                return overPoses<StackOutput::slot, Lane>(points, formula, poseA, poseB, poses, values, distances,
                                                          distanceStride);
        }
    }

    static constexpr PathEntries<Data> table = {
        poses, addPoseDistances<Lane>,
        {{Formula::figures.pointCost[laneEntry(laneWidth<Lane>)]}, stackSumLanes(laneWidth<Lane>),
         Formula::figures.stackBlockPoints}};
};

}  // namespace
