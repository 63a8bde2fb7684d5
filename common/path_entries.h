// A kernel's table of entries for the path being compiled (see
// KERNEL_ENTRY): each entry is the shared loop of point_loop.h over the
// kernel's measure, so a kernel's per-path source is its measure and one
// line.
#pragma once

#include "common/kernel_call.h"
#include "common/point_loop.h"

namespace {

// `Measure::of(poseA, poseB, data)` makes the measure of one pair of poses
// from the call's data; a stack's measure is made with its poses 0.
template <class Lane, class Measure>
struct EntriesOf {
    using Data = typename Measure::CallData;

    static double distances(const PointCoordinates& points, PoseMatrix poseA, PoseMatrix poseB, const Data& data,
                            double* distances) {
        return sumOverPoints<Lane>(points, distances, Measure::of(poseA, poseB, data));
    }
    static void chunk(const PointCoordinates& points, PoseMatrix poseA, PoseMatrix poseB, const Data& data,
                      double* slot, double* distances) {
        distancesOverPoints<Lane>(points, slot, distances, Measure::of(poseA, poseB, data));
    }
    static double chunkSum(const PointCoordinates& points, PoseMatrix poseA, PoseMatrix poseB, const Data& data,
                           double* distances, double sum) {
        return continueSumOverPoints<Lane>(points, distances, Measure::of(poseA, poseB, data), sum);
    }
    static void stack(const PointCoordinates& points, PoseStack poseA, PoseStack poseB, const Data& data,
                      std::ptrdiff_t poses, double* means, double* distances) {
        sumOverPoses<Lane>(points, Measure::of(poseAt(poseA, 0), poseAt(poseB, 0), data), poseA, poseB, poses,
                           means, distances);
    }

    static void stackSums(const PointCoordinates& points, PoseStack poseA, PoseStack poseB, const Data& data,
                          std::ptrdiff_t poses, double* sums, double* distances, std::ptrdiff_t stride) {
        overPoses<StackOutput::sums, Lane>(points, Measure::of(poseAt(poseA, 0), poseAt(poseB, 0), data), poseA,
                                           poseB, poses, sums, distances, stride);
    }
    static void stackSlot(const PointCoordinates& points, PoseStack poseA, PoseStack poseB, const Data& data,
                          std::ptrdiff_t poses, double* slot, double* distances, std::ptrdiff_t stride) {
        overPoses<StackOutput::slot, Lane>(points, Measure::of(poseAt(poseA, 0), poseAt(poseB, 0), data), poseA,
                                           poseB, poses, slot, distances, stride);
    }

    static constexpr PathEntries<Data> table = {
        distances, chunk, chunkSum, stack, stackSums, stackSlot, addPoseDistances<Lane>,
        laneWidth<Lane> > 1 ? laneWidth<Lane> : 4};
};

}  // namespace
