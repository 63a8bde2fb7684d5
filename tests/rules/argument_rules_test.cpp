// The argument rules as a table of calls, each described as a host would
// describe it: the verdict, the identifier and the exact message that every
// host form shows the user.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/argument_rules.h"
#include "corbisk/corbisk_plugin.h"
#include "skelvane/skelvane_plugin.h"

namespace {

ArgumentDescription realDouble(size_t rows, size_t columns) {
    return {true, false, false, rows, columns, rows * columns};
}

const ArgumentDescription kPose = realDouble(4, 4);
const ArgumentDescription kScalar = realDouble(1, 1);

// A valid call of the plug-in with a 5-by-3 point set.
std::vector<ArgumentDescription> validInputs(const Plugin& plugin) {
    std::vector<ArgumentDescription> inputs{realDouble(5, 3), kPose, kPose};
    if (plugin.signature.inputCount == 7) inputs.insert(inputs.end(), {kPose, kScalar, kScalar, kScalar});
    return inputs;
}

struct RuleCase {
    const char* name;
    const Plugin* plugin;
    int outputs;
    int inputs;               // inputs given; the valid ones, cut or padded with scalars
    int position;             // 1-based input replaced by `replacement`, or 0
    ArgumentDescription replacement;
    const char* reason;       // null: accepted
    const char* message;      // for a refused call
    int32_t count;            // for an accepted call
};

const ArgumentDescription kNone{};

const RuleCase kCases[] = {
    // Accepted calls: N comes from the rows, wider point sets and every
    // nargout from 0 to 2 pass, and columns are what the MEX interface counts
    // (a 4-by-2-by-2 array is a 4-by-4 pose).
    {"corbisk_5_points", &kCorbisk, 2, 3, 0, kNone, nullptr, "", 5},
    {"corbisk_nargout_0", &kCorbisk, 0, 3, 0, kNone, nullptr, "", 5},
    {"corbisk_no_points", &kCorbisk, 2, 3, 1, realDouble(0, 3), nullptr, "", 0},
    {"corbisk_extra_columns", &kCorbisk, 1, 3, 1, realDouble(7, 5), nullptr, "", 7},
    {"corbisk_largest_count", &kCorbisk, 1, 3, 1, realDouble(2147483647, 3), nullptr, "", 2147483647},
    {"corbisk_pose_4x2x2", &kCorbisk, 1, 3, 2, {true, false, false, 4, 4, 16}, nullptr, "", 5},
    {"skelvane_5_points", &kSkelvane, 2, 7, 0, kNone, nullptr, "", 5},
    {"skelvane_source_vector", &kSkelvane, 1, 7, 5, realDouble(1, 3), nullptr, "", 5},
    {"skelvane_source_matrix", &kSkelvane, 1, 7, 7, realDouble(2, 2), nullptr, "", 5},

    // Counts, the inputs' before the outputs'.
    {"corbisk_no_inputs", &kCorbisk, 1, 0, 0, kNone, "inputCount",
     "corbisk: expected 3 inputs (points, pose A, pose B), got 0", 0},
    {"corbisk_four_inputs", &kCorbisk, 1, 4, 0, kNone, "inputCount",
     "corbisk: expected 3 inputs (points, pose A, pose B), got 4", 0},
    {"skelvane_six_inputs", &kSkelvane, 1, 6, 0, kNone, "inputCount",
     "skelvane: expected 7 inputs (points, pose A, pose B, plane pose, source x, source y, source z), got 6", 0},
    {"corbisk_both_counts_wrong", &kCorbisk, 3, 2, 0, kNone, "inputCount",
     "corbisk: expected 3 inputs (points, pose A, pose B), got 2", 0},
    {"corbisk_three_outputs", &kCorbisk, 3, 3, 0, kNone, "outputCount",
     "corbisk: at most 2 outputs (mean, distances), 3 requested", 0},
    {"skelvane_four_outputs", &kSkelvane, 4, 7, 0, kNone, "outputCount",
     "skelvane: at most 2 outputs (mean, distances), 4 requested", 0},

    // Class, complexity and sparsity, checked before any size.
    {"corbisk_points_not_double", &kCorbisk, 1, 3, 1, {false, false, false, 5, 3, 15}, "notRealDouble",
     "corbisk: points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored)", 0},
    {"corbisk_pose_b_complex", &kCorbisk, 1, 3, 3, {true, true, false, 4, 4, 16}, "notRealDouble",
     "corbisk: pose B (input 3) must be a 4-by-4 real double matrix", 0},
    {"skelvane_plane_sparse", &kSkelvane, 1, 7, 4, {true, false, true, 4, 4, 16}, "notRealDouble",
     "skelvane: plane pose (input 4) must be a 4-by-4 real double matrix", 0},
    {"skelvane_source_y_not_double", &kSkelvane, 1, 7, 6, {false, false, false, 1, 1, 1}, "notRealDouble",
     "skelvane: source y (input 6) must be a real double scalar", 0},
    {"corbisk_pose_a_wrong_class_and_size", &kCorbisk, 1, 3, 2, {false, false, false, 3, 4, 12},
     "notRealDouble", "corbisk: pose A (input 2) must be a 4-by-4 real double matrix", 0},
    {"skelvane_empty_complex_source", &kSkelvane, 1, 7, 5, {true, true, false, 0, 0, 0}, "notRealDouble",
     "skelvane: source x (input 5) must be a real double scalar", 0},

    // Sizes.
    {"corbisk_points_two_columns", &kCorbisk, 1, 3, 1, realDouble(5, 2), "pointColumns",
     "corbisk: points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored)", 0},
    {"skelvane_points_0x0", &kSkelvane, 1, 7, 1, realDouble(0, 0), "pointColumns",
     "skelvane: points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored)", 0},
    {"corbisk_too_many_points", &kCorbisk, 1, 3, 1, realDouble(2147483648u, 3), "tooManyPoints",
     "corbisk: points (input 1) must be a matrix of at most 2147483647 rows", 0},
    {"skelvane_too_many_points_two_columns", &kSkelvane, 1, 7, 1, realDouble(2147483648u, 2), "pointColumns",
     "skelvane: points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored)", 0},
    {"corbisk_pose_a_3x4", &kCorbisk, 1, 3, 2, realDouble(3, 4), "poseSize",
     "corbisk: pose A (input 2) must be a 4-by-4 real double matrix", 0},
    {"corbisk_pose_b_16x1", &kCorbisk, 1, 3, 3, realDouble(16, 1), "poseSize",
     "corbisk: pose B (input 3) must be a 4-by-4 real double matrix", 0},
    {"skelvane_pose_4x4x2", &kSkelvane, 1, 7, 2, {true, false, false, 4, 8, 32}, "poseSize",
     "skelvane: pose A (input 2) must be a 4-by-4 real double matrix", 0},
    {"skelvane_empty_source_z", &kSkelvane, 1, 7, 7, realDouble(1, 0), "emptySource",
     "skelvane: source z (input 7) must be a real double scalar", 0},
    {"skelvane_empty_source_x_0x3", &kSkelvane, 1, 7, 5, realDouble(0, 3), "emptySource",
     "skelvane: source x (input 5) must be a real double scalar", 0},

    // The first input that breaks a rule is the one named.
    {"skelvane_first_broken_input_named", &kSkelvane, 1, 7, 3, realDouble(4, 3), "poseSize",
     "skelvane: pose B (input 3) must be a 4-by-4 real double matrix", 0},
};

class ArgumentRules : public testing::TestWithParam<RuleCase> {};

TEST_P(ArgumentRules, GiveTheVerdictOfTheFirstBrokenRule) {
    const RuleCase& c = GetParam();
    std::vector<ArgumentDescription> inputs = validInputs(*c.plugin);
    inputs.resize(c.inputs, kScalar);
    if (c.position > 0) inputs[c.position - 1] = c.replacement;
    const ArgumentVerdict verdict =
        checkArguments(c.plugin->signature, c.outputs, c.inputs, inputs.data());
    if (c.reason == nullptr) {
        EXPECT_TRUE(verdict.accepted);
        EXPECT_EQ(verdict.reason, nullptr);
        EXPECT_EQ(verdict.count, c.count);
        return;
    }
    EXPECT_FALSE(verdict.accepted);
    ASSERT_NE(verdict.reason, nullptr);
    EXPECT_STREQ(verdict.reason, c.reason);
    EXPECT_EQ(std::string(verdict.identifier),
              std::string(c.plugin->signature.function) + ":" + c.reason);
    EXPECT_STREQ(verdict.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Table, ArgumentRules, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RuleCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
