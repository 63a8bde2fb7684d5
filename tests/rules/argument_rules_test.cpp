// The argument rules as a table of calls, each described as a host would
// describe it: the verdict, the identifier and the exact message that every
// host form shows the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "hosts/argument_rules.h"
#include "corbisk/corbisk_plugin.h"
#include "skelvane/skelvane_plugin.h"

namespace {

// An array as MATLAB or Octave gives it (size(x)), or as NumPy does (x.shape).
ArgumentDescription sized(std::initializer_list<size_t> dimensions, ShapeNotation notation = kColumnMajorDimensions,
                          bool isDouble = true, bool isComplex = false, bool isSparse = false) {
    const std::vector<size_t> d(dimensions);
    return describeDimensions(notation, isDouble, isComplex, isSparse, d.size(),
                              [&](size_t k) { return d[k]; });
}

ArgumentDescription shape(std::initializer_list<size_t> dimensions) { return sized(dimensions, kNumpyShape); }

// A real, full array of a class double(x) converts (single, an integer,
// logical, char).
ArgumentDescription convertible(std::initializer_list<size_t> dimensions) {
    ArgumentDescription described = sized(dimensions, kColumnMajorDimensions, false);
    described.convertsToDouble = true;
    return described;
}

ArgumentDescription realDouble(size_t rows, size_t columns) { return sized({rows, columns}); }

const ArgumentDescription kPose = realDouble(4, 4);
const ArgumentDescription kScalar = realDouble(1, 1);

// A valid call of the plug-in with a 5-by-3 point set, in the host's
// notation.
std::vector<ArgumentDescription> validInputs(const Plugin& plugin, ShapeNotation notation) {
    const bool numpy = notation == kNumpyShape;
    const ArgumentDescription pose = numpy ? shape({4, 4}) : kPose;
    const ArgumentDescription scalar = numpy ? shape({}) : kScalar;
    std::vector<ArgumentDescription> inputs{numpy ? shape({5, 3}) : realDouble(5, 3), pose, pose};
    if (plugin.signature.inputCount == 7) inputs.insert(inputs.end(), {pose, scalar, scalar, scalar});
    return inputs;
}

struct Replacement {
    int position;  // 1-based
    ArgumentDescription input;
};

struct RuleCase {
    const char* name;
    const Plugin* plugin;
    int outputs;
    int inputs;               // inputs given; the valid ones, cut or padded with scalars
    std::vector<Replacement> replacements;
    const char* reason;       // null: accepted
    const char* message;      // for a refused call
    int32_t count;            // for an accepted call: N,
    std::ptrdiff_t poses;     // K,
    std::ptrdiff_t strideA;   // and the pose strides of A and B
    std::ptrdiff_t strideB;
    ShapeNotation notation;  // of the valid inputs
};

RuleCase accepted(const char* name, const Plugin& plugin, int outputs, int inputs,
                  std::vector<Replacement> replacements, int32_t count, std::ptrdiff_t poses,
                  std::ptrdiff_t strideA, std::ptrdiff_t strideB,
                  ShapeNotation notation = kColumnMajorDimensions) {
    return {name, &plugin, outputs, inputs, std::move(replacements), nullptr, "", count, poses, strideA,
            strideB, notation};
}

RuleCase refused(const char* name, const Plugin& plugin, int outputs, int inputs,
                 std::vector<Replacement> replacements, const char* reason, const char* message,
                 ShapeNotation notation = kColumnMajorDimensions) {
    return {name, &plugin, outputs, inputs, std::move(replacements), reason, message, 0, 0, 0, 0, notation};
}

const std::ptrdiff_t S = kStackStride;

const RuleCase kCases[] = {
    // Accepted calls: N comes from the rows, wider point sets and every
    // nargout from 0 to 2 pass; one pose serves every k (stride 0), a stack
    // gives K (0 too), and where both are stacks their counts agree.
    accepted("corbisk_5_points", kCorbisk, 2, 3, {}, 5, 1, 0, 0),
    accepted("corbisk_nargout_0", kCorbisk, 0, 3, {}, 5, 1, 0, 0),
    accepted("corbisk_no_points", kCorbisk, 2, 3, {{1, realDouble(0, 3)}}, 0, 1, 0, 0),
    accepted("corbisk_extra_columns", kCorbisk, 1, 3, {{1, realDouble(7, 5)}}, 7, 1, 0, 0),
    accepted("corbisk_largest_count", kCorbisk, 1, 3, {{1, realDouble(2147483647, 3)}}, 2147483647, 1, 0, 0),
    accepted("skelvane_5_points", kSkelvane, 2, 7, {}, 5, 1, 0, 0),
    accepted("skelvane_source_vector", kSkelvane, 1, 7, {{5, realDouble(1, 3)}}, 5, 1, 0, 0),
    accepted("skelvane_source_matrix", kSkelvane, 1, 7, {{7, realDouble(2, 2)}}, 5, 1, 0, 0),
    accepted("skelvane_source_3d", kSkelvane, 1, 7, {{6, sized({1, 1, 2})}}, 5, 1, 0, 0),
    accepted("corbisk_stack_a", kCorbisk, 2, 3, {{2, sized({4, 4, 7})}}, 5, 7, S, 0),
    accepted("corbisk_stack_b", kCorbisk, 1, 3, {{3, sized({4, 4, 2})}}, 5, 2, 0, S),
    accepted("skelvane_stacks_both", kSkelvane, 2, 7, {{2, sized({4, 4, 3})}, {3, sized({4, 4, 3})}}, 5, 3, S, S),
    accepted("corbisk_stack_of_none", kCorbisk, 2, 3, {{2, sized({4, 4, 0})}}, 5, 0, S, 0),
    accepted("corbisk_stacks_of_none", kCorbisk, 2, 3, {{2, sized({4, 4, 0})}, {3, sized({4, 4, 0})}}, 5, 0, S, S),
    // 4-by-4-by-1 is MATLAB's 4-by-4: the one pose, exactly today's call.
    accepted("corbisk_4x4x1_is_4x4", kCorbisk, 2, 3, {{2, sized({4, 4, 1})}, {3, sized({4, 4, 1, 1})}}, 5, 1, 0, 0),
    // NumPy's stacks lead with K, and (1, 4, 4) is a stack of one.
    accepted("numpy_single_poses", kSkelvane, 2, 7, {}, 5, 1, 0, 0, kNumpyShape),
    accepted("numpy_stack_a", kCorbisk, 2, 3, {{2, shape({64, 4, 4})}}, 5, 64, S, 0, kNumpyShape),
    accepted("numpy_stack_of_one", kCorbisk, 2, 3, {{3, shape({1, 4, 4})}}, 5, 1, 0, S, kNumpyShape),
    accepted("numpy_stacks_of_none", kCorbisk, 2, 3, {{2, shape({0, 4, 4})}, {3, shape({0, 4, 4})}}, 5, 0, S, S, kNumpyShape),
    accepted("numpy_scalar_source", kSkelvane, 1, 7, {{5, shape({})}, {6, shape({2})}}, 5, 1, 0, 0, kNumpyShape),

    // Counts, the inputs' before the outputs'.
    refused("corbisk_no_inputs", kCorbisk, 1, 0, {}, "inputCount",
     "corbisk: expected 3 inputs (points, pose A, pose B), got 0"),
    refused("corbisk_four_inputs", kCorbisk, 1, 4, {}, "inputCount",
     "corbisk: expected 3 inputs (points, pose A, pose B), got 4"),
    refused("skelvane_six_inputs", kSkelvane, 1, 6, {}, "inputCount",
     "skelvane: expected 7 inputs (points, pose A, pose B, plane pose, source x, source y, source z), got 6"),
    refused("corbisk_both_counts_wrong", kCorbisk, 3, 2, {}, "inputCount",
     "corbisk: expected 3 inputs (points, pose A, pose B), got 2"),
    refused("corbisk_three_outputs", kCorbisk, 3, 3, {}, "outputCount",
     "corbisk: at most 2 outputs (mean, distances), 3 requested"),
    refused("skelvane_four_outputs", kSkelvane, 4, 7, {}, "outputCount",
     "skelvane: at most 2 outputs (mean, distances), 4 requested"),

    // Class, complexity and sparsity, checked before any size.
    refused("corbisk_points_not_double", kCorbisk, 1, 3, {{1, sized({5, 3}, kColumnMajorDimensions, false)}}, "notRealDouble",
     "corbisk: points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored), "
     "got a non-double array of size 5-by-3"),
    refused("corbisk_pose_b_complex", kCorbisk, 1, 3, {{3, sized({4, 4}, kColumnMajorDimensions, true, true)}}, "notRealDouble",
     "corbisk: pose B (input 3) must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them, "
     "got a complex array of size 4-by-4"),
    refused("skelvane_plane_sparse", kSkelvane, 1, 7, {{4, sized({4, 4}, kColumnMajorDimensions, true, false, true)}}, "notRealDouble",
     "skelvane: plane pose (input 4) must be a 4-by-4 real double matrix, got a sparse array of size 4-by-4"),
    refused("skelvane_source_y_not_double", kSkelvane, 1, 7, {{6, sized({1, 1}, kColumnMajorDimensions, false)}}, "notRealDouble",
     "skelvane: source y (input 6) must be a real double scalar, got a non-double array of size 1-by-1"),
    refused("corbisk_pose_a_wrong_class_and_size", kCorbisk, 1, 3, {{2, sized({3, 4}, kColumnMajorDimensions, false)}},
     "notRealDouble", "corbisk: pose A (input 2) must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them, "
     "got a non-double array of size 3-by-4"),
    // Where double(x) would make the input right, the message says so.
    refused("corbisk_points_single", kCorbisk, 1, 3, {{1, convertible({5, 3})}}, "notRealDouble",
     "corbisk: points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored), "
     "got a non-double array of size 5-by-3; convert it with double(x)"),
    refused("skelvane_empty_complex_source", kSkelvane, 1, 7, {{5, sized({0, 0}, kColumnMajorDimensions, true, true)}}, "notRealDouble",
     "skelvane: source x (input 5) must be a real double scalar, got a complex array of size 0-by-0"),

    // Sizes.
    refused("corbisk_points_two_columns", kCorbisk, 1, 3, {{1, realDouble(5, 2)}}, "pointColumns",
     "corbisk: points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored), "
     "got an array of size 5-by-2"),
    refused("skelvane_points_0x0", kSkelvane, 1, 7, {{1, realDouble(0, 0)}}, "pointColumns",
     "skelvane: points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored), "
     "got an array of size 0-by-0"),
    // A point set is a matrix: its third dimension is not more columns.
    refused("corbisk_points_nx3x2", kCorbisk, 1, 3, {{1, sized({5, 3, 2})}}, "pointColumns",
     "corbisk: points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored), "
     "got an array of size 5-by-3-by-2"),
    refused("corbisk_points_nx1x3", kCorbisk, 1, 3, {{1, sized({5, 1, 3})}}, "pointColumns",
     "corbisk: points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored), "
     "got an array of size 5-by-1-by-3"),
    refused("corbisk_too_many_points", kCorbisk, 1, 3, {{1, realDouble(2147483648u, 3)}}, "tooManyPoints",
     "corbisk: points (input 1) must be a matrix of at most 2147483647 rows, got an array of size 2147483648-by-3"),
    refused("skelvane_too_many_points_two_columns", kSkelvane, 1, 7, {{1, realDouble(2147483648u, 2)}}, "pointColumns",
     "skelvane: points (input 1) must be an N-by-3 real double matrix (columns after the third are ignored), "
     "got an array of size 2147483648-by-2"),
    refused("corbisk_pose_a_3x4", kCorbisk, 1, 3, {{2, realDouble(3, 4)}}, "poseSize",
     "corbisk: pose A (input 2) must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them, "
     "got an array of size 3-by-4"),
    refused("corbisk_pose_b_16x1", kCorbisk, 1, 3, {{3, realDouble(16, 1)}}, "poseSize",
     "corbisk: pose B (input 3) must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them, "
     "got an array of size 16-by-1"),
    // Sixteen elements in four rows are no pose unless they are 4-by-4.
    refused("corbisk_pose_4x2x2", kCorbisk, 1, 3, {{2, sized({4, 2, 2})}}, "poseSize",
     "corbisk: pose A (input 2) must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them, "
     "got an array of size 4-by-2-by-2"),
    refused("corbisk_pose_4x4x1x2", kCorbisk, 1, 3, {{3, sized({4, 4, 1, 2})}}, "poseSize",
     "corbisk: pose B (input 3) must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them, "
     "got an array of size 4-by-4-by-1-by-2"),
    refused("corbisk_pose_4x8", kCorbisk, 1, 3, {{2, realDouble(4, 8)}}, "poseSize",
     "corbisk: pose A (input 2) must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them, "
     "got an array of size 4-by-8"),
    refused("skelvane_plane_pose_stack", kSkelvane, 1, 7, {{4, sized({4, 4, 2})}}, "poseSize",
     "skelvane: plane pose (input 4) must be a 4-by-4 real double matrix, got an array of size 4-by-4-by-2"),
    refused("skelvane_empty_source_z", kSkelvane, 1, 7, {{7, realDouble(1, 0)}}, "emptySource",
     "skelvane: source z (input 7) must be a real double scalar, got an array of size 1-by-0"),
    refused("skelvane_empty_source_x_0x3", kSkelvane, 1, 7, {{5, realDouble(0, 3)}}, "emptySource",
     "skelvane: source x (input 5) must be a real double scalar, got an array of size 0-by-3"),
    refused("skelvane_empty_source_y_1x1x0", kSkelvane, 1, 7, {{6, sized({1, 1, 0})}}, "emptySource",
     "skelvane: source y (input 6) must be a real double scalar, got an array of size 1-by-1-by-0"),
    // More dimensions than a message writes out.
    refused("corbisk_pose_of_ten_dimensions", kCorbisk, 1, 3, {{2, sized({4, 4, 1, 1, 1, 1, 1, 1, 1, 2})}}, "poseSize",
     "corbisk: pose A (input 2) must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them, "
     "got an array of size 4-by-4-by-1-by-1-by-1-by-1-by-1-by-1-by-..."),

    // Stacks of two counts.
    refused("corbisk_pose_counts_differ", kCorbisk, 2, 3, {{2, sized({4, 4, 2})}, {3, sized({4, 4, 3})}}, "poseCount",
     "corbisk: pose B (input 3) must be a stack of 2 poses, as pose A (input 2) is, got 3 poses "
     "(an array of size 4-by-4-by-3)"),
    refused("skelvane_pose_counts_differ_none", kSkelvane, 1, 7, {{2, sized({4, 4, 0})}, {3, sized({4, 4, 1, 1})}, {4, realDouble(3, 3)}},
     "poseSize", "skelvane: plane pose (input 4) must be a 4-by-4 real double matrix, got an array of size 3-by-3"),
    refused("skelvane_pose_counts_before_plane", kSkelvane, 1, 7, {{2, sized({4, 4, 0})}, {3, sized({4, 4, 5})}, {4, realDouble(3, 3)}},
     "poseCount", "skelvane: pose B (input 3) must be a stack of 0 poses, as pose A (input 2) is, got 5 poses "
     "(an array of size 4-by-4-by-5)"),

    // NumPy's shapes, in NumPy's words: a stack leads with K.
    refused("numpy_pose_4x4x1", kCorbisk, 1, 3, {{2, shape({4, 4, 1})}}, "poseSize",
     "corbisk: pose A (input 2) must be a (4, 4) real double array or a (K, 4, 4) stack of them, "
     "got an array of shape (4, 4, 1)", kNumpyShape),
    refused("numpy_pose_16", kCorbisk, 1, 3, {{3, shape({16})}}, "poseSize",
     "corbisk: pose B (input 3) must be a (4, 4) real double array or a (K, 4, 4) stack of them, "
     "got an array of shape (16,)", kNumpyShape),
    refused("numpy_points_nx3x1", kCorbisk, 1, 3, {{1, shape({5, 3, 1})}}, "pointColumns",
     "corbisk: points (input 1) must be an (N, 3) real double array (columns after the third are ignored), "
     "got an array of shape (5, 3, 1)", kNumpyShape),
    refused("numpy_points_3", kCorbisk, 1, 3, {{1, shape({3})}}, "pointColumns",
     "corbisk: points (input 1) must be an (N, 3) real double array (columns after the third are ignored), "
     "got an array of shape (3,)", kNumpyShape),
    refused("numpy_too_many_points", kCorbisk, 1, 3, {{1, shape({2147483648u, 3})}}, "tooManyPoints",
     "corbisk: points (input 1) must be an array of at most 2147483647 rows, got an array of shape (2147483648, 3)",
     kNumpyShape),
    refused("numpy_plane_stack", kSkelvane, 1, 7, {{4, shape({1, 4, 4})}}, "poseSize",
     "skelvane: plane pose (input 4) must be a (4, 4) real double array, got an array of shape (1, 4, 4)",
     kNumpyShape),
    refused("numpy_pose_counts_differ", kCorbisk, 1, 3, {{2, shape({3, 4, 4})}, {3, shape({1, 4, 4})}}, "poseCount",
     "corbisk: pose B (input 3) must be a stack of 3 poses, as pose A (input 2) is, got 1 pose "
     "(an array of shape (1, 4, 4))", kNumpyShape),
    refused("numpy_empty_source", kSkelvane, 1, 7, {{7, shape({0})}}, "emptySource",
     "skelvane: source z (input 7) must be a real double scalar, got an array of shape (0,)", kNumpyShape),
    refused("numpy_complex_pose", kCorbisk, 1, 3, {{2, sized({4, 4}, kNumpyShape, true, true)}}, "notRealDouble",
     "corbisk: pose A (input 2) must be a (4, 4) real double array or a (K, 4, 4) stack of them, "
     "got a complex array of shape (4, 4)", kNumpyShape),
    refused("numpy_not_an_array", kCorbisk, 1, 3, {{1, {false, false, false, false, kNumpyShape, kNotAnArray, {}, 0}}}, "notRealDouble",
     "corbisk: points (input 1) must be an (N, 3) real double array (columns after the third are ignored), "
     "got no numeric array", kNumpyShape),

    // The first input that breaks a rule is the one named.
    refused("skelvane_first_broken_input_named", kSkelvane, 1, 7, {{3, realDouble(4, 3)}, {4, realDouble(1, 1)}}, "poseSize",
     "skelvane: pose B (input 3) must be a 4-by-4 real double matrix or a 4-by-4-by-K stack of them, "
     "got an array of size 4-by-3"),
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ArgumentRules : public testing::TestWithParam<RuleCase> {};

TEST_P(ArgumentRules, GiveTheVerdictOfTheFirstBrokenRule) {
    const RuleCase& c = GetParam();
    std::vector<ArgumentDescription> inputs = validInputs(*c.plugin, c.notation);
    inputs.resize(c.inputs, kScalar);
    for (const Replacement& r : c.replacements) inputs[r.position - 1] = r.input;
    const ArgumentVerdict verdict =
        checkArguments(c.plugin->signature, c.outputs, c.inputs, inputs.data());
    if (c.reason == nullptr) {
        EXPECT_TRUE(verdict.accepted) << verdict.message;
        EXPECT_EQ(verdict.reason, nullptr);
        EXPECT_EQ(verdict.count, c.count);
        EXPECT_EQ(verdict.poses, c.poses);
        EXPECT_EQ(verdict.poseStrides[1], c.strideA);
        EXPECT_EQ(verdict.poseStrides[2], c.strideB);
        EXPECT_EQ(verdict.stacked, c.strideA != 0 || c.strideB != 0);
        for (int i = 3; i < kMaxInputs; ++i) EXPECT_EQ(verdict.poseStrides[i], 0) << "input " << i + 1;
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

// Every description of one array is the same: MATLAB's trailing singletons
// and missing second dimension, and elements that would overflow.
TEST(DescribeDimensions, ReadsColumnMajorDimensionsAsMatlabDoes) {
    const ArgumentDescription trailing = sized({4, 4, 2, 1, 1});
    EXPECT_EQ(trailing.dimensionCount, 3);
    EXPECT_EQ(trailing.elements, 32u);
    const ArgumentDescription one = sized({7});
    EXPECT_EQ(one.dimensionCount, 2);
    EXPECT_EQ(one.dimensions[1], 1u);
    EXPECT_EQ(sized({0, SIZE_MAX, SIZE_MAX}).elements, 0u);
    EXPECT_EQ(sized({SIZE_MAX, 2, 3}).elements, SIZE_MAX);
    // NumPy's axes are all kept: (4, 4, 1) has three.
    EXPECT_EQ(shape({4, 4, 1}).dimensionCount, 3);
    EXPECT_EQ(shape({}).dimensionCount, 0);
    EXPECT_EQ(shape({}).elements, 1u);
}

// The warnings of accepted calls, from their descriptions and their poses'
// doubles as the kernel reads them.

// Column-major 4-by-4 poses: the identity, and a shift by (3, 4, 0) written
// in the row-vector convention (its translation in the last row).
const std::vector<double> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const std::vector<double> kRowVectorShift = {1, 0, 0, 3, 0, 1, 0, 4, 0, 0, 1, 0, 0, 0, 0, 1};

// K poses, one after the other, all the identity but those named.
std::vector<double> stackOf(std::ptrdiff_t poses, std::initializer_list<std::ptrdiff_t> offBottomRow) {
    std::vector<double> stack;
    for (std::ptrdiff_t k = 0; k < poses; ++k) stack.insert(stack.end(), kIdentity.begin(), kIdentity.end());
    for (const std::ptrdiff_t k : offBottomRow)
        std::copy(kRowVectorShift.begin(), kRowVectorShift.end(), stack.begin() + 16 * k);
    return stack;
}

// A pose input's doubles: one pose for every k (stride 0), or a stack.
struct PoseData {
    int position;  // 1-based
    std::vector<double> values;
    std::ptrdiff_t stride;
};

struct ExpectedWarning {
    std::string identifier;
    std::string message;  // empty: any that names the function
};

struct WarningCase {
    const char* name;
    const Plugin* plugin;
    ShapeNotation notation;
    std::vector<Replacement> replacements;
    std::vector<PoseData> poses;  // the others are the identity
    std::ptrdiff_t poseCount;
    std::vector<ExpectedWarning> warnings;
};

const std::string kTransposedPoints =
    ": it is read as 3 points, and its columns after the third are ignored. If each column is a point, "
    "pass its transpose (points.').";
const std::string kBottomRowColumnMajor =
    ", and that row is never read. A pose in the row-vector convention (the T of affine3d or rigid3d) holds "
    "its translation there, which is then lost: pass its transpose (T.'), or the A of rigidtform3d or "
    "affinetform3d.";

const WarningCase kWarningCases[] = {
    {"corbisk_plain", &kCorbisk, kColumnMajorDimensions, {}, {}, 1, {}},
    {"skelvane_plain", &kSkelvane, kNumpyShape, {}, {}, 1, {}},
    // Exactly 3 rows and more columns.
    {"corbisk_points_3x4", &kCorbisk, kColumnMajorDimensions, {{1, realDouble(3, 4)}}, {}, 1,
     {{"corbisk:pointsTransposed", "corbisk: points (input 1) is 3-by-4" + kTransposedPoints}}},
    {"corbisk_points_3x3", &kCorbisk, kColumnMajorDimensions, {{1, realDouble(3, 3)}}, {}, 1, {}},
    {"corbisk_points_4x1000", &kCorbisk, kColumnMajorDimensions, {{1, realDouble(4, 1000)}}, {}, 1, {}},
    {"numpy_points_3x1000", &kSkelvane, kNumpyShape, {{1, shape({3, 1000})}}, {}, 1,
     {{"skelvane:pointsTransposed",
       "skelvane: points (input 1) has shape (3, 1000): it is read as 3 points, and its columns after the third "
       "are ignored. If each column is a point, pass its transpose (points.T)."}}},
    // A last row other than 0 0 0 1, in any pose input; -0 is 0, NaN is
    // not.
    {"corbisk_pose_b_row_vector", &kCorbisk, kColumnMajorDimensions, {}, {{3, kRowVectorShift, 0}}, 1,
     {{"corbisk:poseBottomRow", "corbisk: pose B (input 3) has a last row other than [0 0 0 1], and that row is "
                                "never read. A pose in the row-vector convention (the T of affine3d or rigid3d) "
                                "holds its translation there, which is then lost: pass its transpose (T.'), or "
                                "the A of rigidtform3d or affinetform3d."}}},
    {"numpy_pose_a_row_vector", &kCorbisk, kNumpyShape, {}, {{2, kRowVectorShift, 0}}, 1,
     {{"corbisk:poseBottomRow", "corbisk: pose A (input 2) has a last row other than [0, 0, 0, 1], and that row "
                                "is never read. A pose in the row-vector convention (points as rows, placed by "
                                "p @ T) holds its translation there, which is then lost: pass its transpose "
                                "(T.T)."}}},
    {"corbisk_negative_zeros", &kCorbisk, kColumnMajorDimensions, {},
     {{2, {1, 0, 0, -0.0, 0, 1, 0, -0.0, 0, 0, 1, -0.0, 0, 0, 0, 1}, 0}}, 1, {}},
    {"corbisk_nan_in_last_row", &kCorbisk, kColumnMajorDimensions, {},
     {{2, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, NAN, 0, 0, 0, 1}, 0}}, 1,
     {{"corbisk:poseBottomRow", ""}}},
    {"corbisk_last_row_0001_scaled", &kCorbisk, kColumnMajorDimensions, {},
     {{2, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}, 0}}, 1,
     {{"corbisk:poseBottomRow", ""}}},
    {"skelvane_plane_pose", &kSkelvane, kColumnMajorDimensions, {}, {{4, kRowVectorShift, 0}}, 1,
     {{"skelvane:poseBottomRow",
       "skelvane: plane pose (input 4) has a last row other than [0 0 0 1]" + kBottomRowColumnMajor}}},
    // Once a call, naming the first input found.
    {"skelvane_every_pose", &kSkelvane, kColumnMajorDimensions, {},
     {{2, kRowVectorShift, 0}, {3, kRowVectorShift, 0}, {4, kRowVectorShift, 0}}, 1,
     {{"skelvane:poseBottomRow",
       "skelvane: pose A (input 2) has a last row other than [0 0 0 1]" + kBottomRowColumnMajor}}},
    // In a stack, every pose is read up to the first found, which is named
    // in its host's index.
    {"corbisk_stack_last_pose", &kCorbisk, kColumnMajorDimensions, {{2, sized({4, 4, 5})}},
     {{2, stackOf(5, {4}), 16}}, 5,
     {{"corbisk:poseBottomRow",
       "corbisk: pose A (input 2) has a last row other than [0 0 0 1] in its pose (:, :, 5), and that row is "
       "never read. A pose in the row-vector convention (the T of affine3d or rigid3d) holds its translation "
       "there, which is then lost: pass each pose transposed (permute(T, [2 1 3])), or the A of rigidtform3d "
       "or affinetform3d."}}},
    {"numpy_stack_first_of_two", &kCorbisk, kNumpyShape, {{3, shape({6, 4, 4})}}, {{3, stackOf(6, {2, 5}), 16}}, 6,
     {{"corbisk:poseBottomRow",
       "corbisk: pose B (input 3) has a last row other than [0, 0, 0, 1] in its pose [2], and that row is never "
       "read. A pose in the row-vector convention (points as rows, placed by p @ T) holds its translation there, "
       "which is then lost: pass each pose transposed (T.transpose(0, 2, 1))."}}},
    // A stack of poses read in place at a stride of its own.
    {"numpy_stack_strided", &kCorbisk, kNumpyShape, {{2, shape({2, 4, 4})}},
     {{2, stackOf(4, {2}), 32}}, 2,
     {{"corbisk:poseBottomRow",
       "corbisk: pose A (input 2) has a last row other than [0, 0, 0, 1] in its pose [1], and that row is never "
       "read. A pose in the row-vector convention (points as rows, placed by p @ T) holds its translation there, "
       "which is then lost: pass each pose transposed (T.transpose(0, 2, 1))."}}},
    {"corbisk_stack_clean", &kCorbisk, kColumnMajorDimensions, {{2, sized({4, 4, 64})}},
     {{2, stackOf(64, {}), 16}}, 64, {}},
    // K = 0: a stack has no pose to read (its data null here), one pose
    // for every k is still the caller's.
    {"corbisk_stack_of_none", &kCorbisk, kColumnMajorDimensions, {{2, sized({4, 4, 0})}}, {{2, {}, 16}}, 0, {}},
    {"corbisk_one_pose_beside_no_poses", &kCorbisk, kColumnMajorDimensions, {{2, sized({4, 4, 0})}},
     {{2, {}, 16}, {3, kRowVectorShift, 0}}, 0, {{"corbisk:poseBottomRow", ""}}},
    // Source coordinates of more than one element, once a call.
    {"skelvane_source_x_1x3", &kSkelvane, kColumnMajorDimensions, {{5, realDouble(1, 3)}}, {}, 1,
     {{"skelvane:sourceNotScalar",
       "skelvane: source x (input 5) is 1-by-3, and only its first element is used. Give the source as three "
       "scalars: skelvane(..., S(1), S(2), S(3))."}}},
    {"numpy_every_source_a_vector", &kSkelvane, kNumpyShape,
     {{5, shape({3})}, {6, shape({2, 1})}, {7, shape({1, 3})}}, {}, 1,
     {{"skelvane:sourceNotScalar",
       "skelvane: source x (input 5) has shape (3,), and only its first element is used. Give the source as "
       "three numbers: skelvane(..., *S)."}}},
    {"numpy_one_element_sources", &kSkelvane, kNumpyShape, {{5, shape({1})}, {6, shape({1, 1})}, {7, shape({})}},
     {}, 1, {}},
    {"skelvane_source_z_1x1x2", &kSkelvane, kColumnMajorDimensions, {{7, sized({1, 1, 2})}}, {}, 1,
     {{"skelvane:sourceNotScalar", ""}}},
    // Every kind, in the inputs' order.
    {"skelvane_every_kind", &kSkelvane, kColumnMajorDimensions, {{1, realDouble(3, 8)}, {6, realDouble(3, 1)}},
     {{3, kRowVectorShift, 0}}, 1,
     {{"skelvane:pointsTransposed", ""}, {"skelvane:poseBottomRow", ""},
      {"skelvane:sourceNotScalar", ""}}},
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class InputWarnings : public testing::TestWithParam<WarningCase> {};

TEST_P(InputWarnings, NameEachKindFoundOnce) {
    const WarningCase& c = GetParam();
    const PluginSignature& signature = c.plugin->signature;
    std::vector<ArgumentDescription> inputs = validInputs(*c.plugin, c.notation);
    for (const Replacement& r : c.replacements) inputs[r.position - 1] = r.input;
    const ArgumentVerdict verdict = checkArguments(signature, 2, signature.inputCount, inputs.data());
    ASSERT_TRUE(verdict.accepted);
    const double* poses[kMaxInputs] = {};
    std::ptrdiff_t strides[kMaxInputs] = {};
    for (int i = 0; i < signature.inputCount; ++i)
        if (signature.inputs[i].kind == kPoseStackInput || signature.inputs[i].kind == kPoseInput)
            poses[i] = kIdentity.data();
    for (const PoseData& p : c.poses) {
        poses[p.position - 1] = p.values.empty() ? nullptr : p.values.data();
        strides[p.position - 1] = p.stride;
    }
    InputWarning warnings[kInputWarningKinds];
    LikelyMistakes found = verdict.mistakes;
    findPoseBottomRow(signature, poses, strides, c.poseCount, found);
    const int count = describeMistakes(found, signature, inputs.data(), warnings);
    EXPECT_EQ(anyMistake(found), count > 0);
    ASSERT_EQ(count, static_cast<int>(c.warnings.size()));
    for (int w = 0; w < count; ++w) {
        EXPECT_EQ(warnings[w].identifier, c.warnings[w].identifier);
        if (!c.warnings[w].message.empty())
            EXPECT_EQ(warnings[w].message, c.warnings[w].message);
        else
            EXPECT_EQ(std::string(warnings[w].message).rfind(std::string(signature.function) + ": ", 0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InputWarnings, testing::ValuesIn(kWarningCases),
                         [](const testing::TestParamInfo<WarningCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
