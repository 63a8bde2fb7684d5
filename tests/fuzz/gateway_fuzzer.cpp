// libFuzzer harness for one gateway, driven through the native stand-in host.
// Built once per plug-in with GATEWAY_FUNCTION naming it; the gateway, the
// argument checks and the kernel are linked in directly.
//
// The bytes choose the call: the number of inputs and outputs, and for each
// input its class, complexity, sparsity, shape and values (see readShape and
// readValue below; tests/fuzz/make_corpus.py writes seeds in this layout).
// Every call must either raise "<function>:<reason>" with exactly the reason
// the argument rules give, leaving the output slots alone, or fill output 1
// (1-by-K) and, when asked, output 2 (N-by-K) and nothing more, K the count
// of the pose stacks (1 with none). Inputs must
// come back unchanged and no array may outlive the call. Any breach aborts,
// which libFuzzer reports as a crash; reads and writes out of bounds are
// AddressSanitizer's.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "hosts/mex_api.h"
#include "platform/standin/standin.h"

#ifndef GATEWAY_FUNCTION
#error "GATEWAY_FUNCTION must name the plug-in (corbisk or skelvane)"
#endif

namespace {

const std::string kFunction = GATEWAY_FUNCTION;
const bool kIsSkelvane = kFunction == "skelvane";
const int kInputs = kIsSkelvane ? 7 : 3;
const int kMaxInputs = 9;

// Keeps every call fast: allocated arrays have at most this many rows.
const size_t kMaxAllocatedRows = 300;
const size_t kMaxColumns = 6;

[[noreturn]] void fail(const char* what, const std::string& detail = std::string()) {
    std::fprintf(stderr, "%s gateway fuzzer: %s %s\n", kFunction.c_str(), what, detail.c_str());
    std::abort();
}

// Reads the fuzzer's bytes front to back; past the end every read is 0.
struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t at;
};

uint8_t readByte(ByteReader& in) { return in.at < in.size ? in.data[in.at++] : 0; }

double readRawDouble(ByteReader& in) {
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<uint64_t>(readByte(in)) << (8 * k);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A value byte below the table's size picks a value that tends to break
// arithmetic; 255 takes the next eight bytes as the bits of a double; any
// other byte is a small integer-valued coordinate.
double readValue(ByteReader& in) {
    static const double table[] = {
        0.0, -0.0, 1.0, -1.0,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        1e-300, 1e300, 0.5, 10.0,
    };
    const size_t tableSize = sizeof table / sizeof table[0];
    const uint8_t b = readByte(in);
    if (b < tableSize) return table[b];
    if (b == 255) return readRawDouble(in);
    return static_cast<double>(static_cast<int>(b) - 128) / 8.0;
}

// How one input looks, before it is made. Shapes of more than two
// dimensions set `dimensions` (rows and columns then count as mxGetM and
// mxGetN do).
struct InputShape {
    StandinClass cls;
    bool isComplex;
    bool isSparse;
    bool unallocated;
    size_t rows;
    size_t columns;
    std::vector<size_t> dimensions;
};

// The dimensions as the host keeps them: no trailing singleton beyond the
// second.
std::vector<size_t> dimensionsOf(const InputShape& shape) {
    std::vector<size_t> d = shape.dimensions.empty() ? std::vector<size_t>{shape.rows, shape.columns}
                                                     : shape.dimensions;
    while (d.size() > 2 && d.back() == 1) d.pop_back();
    return d;
}

// Shape 7 of readShape: more than two dimensions, from the size byte.
void setDimensions(InputShape& shape, uint8_t sizeByte, bool pose, bool source) {
    const size_t k = sizeByte & 7;
    switch (sizeByte >> 6) {
        case 0:
        case 1:
            // A stack of K poses (K = 0 to 7, of which 1 is one pose);
            // elsewhere a third dimension of K.
            if (pose) shape.dimensions = {4, 4, k};
            else if (source) shape.dimensions = {1, 1 + ((sizeByte >> 3) & 1u), k};
            else shape.dimensions = {1 + ((sizeByte >> 3) & 7u), 3, k};
            break;
        case 2: shape.dimensions = {4, 2, 2}; break;
        case 3: shape.dimensions = {4, 4, 1, 1 + k % 3}; break;
    }
    shape.isSparse = false;  // the stand-in's sparse arrays are 2-D
    shape.rows = shape.dimensions[0];
    shape.columns = 1;
    for (size_t i = 1; i < shape.dimensions.size(); ++i) shape.columns *= shape.dimensions[i];
}

bool isSourcePosition(int position) { return kIsSkelvane && position >= 4 && position < 7; }

// Row counts past what a 32-bit signed dimension can hold, some of which
// narrow to small or negative numbers.
size_t hugeRows(uint8_t selector) {
    static const size_t rows[] = {
        size_t{1} << 31,          (size_t{1} << 31) + 1, (size_t{1} << 32) - 1,
        size_t{1} << 32,          (size_t{1} << 32) + 3, (size_t{1} << 33) + 5,
        SIZE_MAX / 16,            SIZE_MAX,
    };
    return rows[selector % (sizeof rows / sizeof rows[0])];
}

// One kind byte: bits 0-2 the class (6 and 7 are double, so double comes up
// most), bit 3 complex, bit 4 sparse, bits 5-7 the shape. Shape 0 is the
// shape the position asks for, 7 one of more than two dimensions (a pose
// stack among them, see setDimensions); the others are near misses.
InputShape readShape(ByteReader& in, int position) {
    const uint8_t kind = readByte(in);
    static const StandinClass classes[] = {standinSingle, standinInt32, standinLogical, standinChar,
                                           standinCell,   standinStruct, standinDouble, standinDouble};
    InputShape shape{classes[kind & 7], (kind & 8) != 0, (kind & 16) != 0, false, 0, 0, {}};
    const uint8_t sizeByte = readByte(in);
    const size_t someRows = sizeByte % (kMaxAllocatedRows + 1);
    const size_t someColumns = sizeByte % (kMaxColumns + 1);
    const bool pointSet = position == 0;
    const bool source = isSourcePosition(position);
    switch (kind >> 5) {
        case 7: setDimensions(shape, sizeByte, !pointSet && !source, source); break;
        case 0:
            shape.rows = pointSet ? someRows : source ? 1 : 4;
            shape.columns = pointSet ? 3 : source ? 1 : 4;
            break;
        case 1: shape.rows = 0; shape.columns = someColumns; break;
        case 2: shape.rows = someRows; shape.columns = 1; break;
        case 3: shape.rows = 4; shape.columns = 3; break;
        case 4: shape.rows = sizeByte & 15; shape.columns = (sizeByte >> 4) % (kMaxColumns + 1); break;
        case 5:
            shape.rows = hugeRows(sizeByte);
            shape.columns = 1 + (sizeByte >> 3) % kMaxColumns;
            shape.unallocated = true;
            break;
        case 6: shape.rows = 3; shape.columns = 4 + (sizeByte & 1); break;
    }
    // A real host would hold the data of an accepted source coordinate,
    // however long; the stand-in cannot, so such an array is kept small.
    if (shape.unallocated && source && shape.cls == standinDouble && !shape.isComplex &&
        !shape.isSparse) {
        shape.rows = 1 + (sizeByte & 3);
        shape.unallocated = false;
    }
    return shape;
}

// The identifier the argument rules give for this call, or "" if it must be
// accepted; sets *poses to K for an accepted call.
std::string expectedError(int nlhs, const std::vector<InputShape>& shapes, size_t* poses) {
    const int nrhs = static_cast<int>(shapes.size());
    if (nrhs != kInputs) return kFunction + ":inputCount";
    if (nlhs > 2) return kFunction + ":outputCount";
    auto realDouble = [](const InputShape& s) {
        return s.cls == standinDouble && !s.isComplex && !s.isSparse;
    };
    const InputShape& points = shapes[0];
    const std::vector<size_t> pointDimensions = dimensionsOf(points);
    if (!realDouble(points)) return kFunction + ":notRealDouble";
    if (pointDimensions.size() != 2 || pointDimensions[1] < 3) return kFunction + ":pointColumns";
    if (points.rows > static_cast<size_t>(INT32_MAX)) return kFunction + ":tooManyPoints";
    *poses = 1;
    bool stacked = false;
    for (int i = 1; i <= 2; ++i) {
        const std::vector<size_t> d = dimensionsOf(shapes[i]);
        if (!realDouble(shapes[i])) return kFunction + ":notRealDouble";
        if (d.size() > 3 || d[0] != 4 || d[1] != 4) return kFunction + ":poseSize";
        if (d.size() == 3) {
            if (stacked && d[2] != *poses) return kFunction + ":poseCount";
            stacked = true;
            *poses = d[2];
        }
    }
    if (kIsSkelvane) {
        if (!realDouble(shapes[3])) return kFunction + ":notRealDouble";
        if (dimensionsOf(shapes[3]) != std::vector<size_t>{4, 4}) return kFunction + ":poseSize";
    }
    for (int i = kIsSkelvane ? 4 : 3; i < nrhs; ++i) {
        if (!realDouble(shapes[i])) return kFunction + ":notRealDouble";
        if (shapes[i].rows * shapes[i].columns == 0) return kFunction + ":emptySource";
    }
    return "";
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameValue(double a, double b) { return sameBits(a, b) || (std::isnan(a) && std::isnan(b)); }

std::string hexOf(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// A real double array the host created: class, size and no imaginary part.
void checkOutput(const mxArray* output, size_t rows, size_t columns, const char* which) {
    if (!output || !standinIsArray(output)) fail(which, "is not a live array");
    if (standinClassOf(output) != standinDouble || mxIsComplex(output) || mxIsSparse(output))
        fail(which, "is not real double");
    if (mxGetM(output) != rows || mxGetN(output) != columns)
        fail(which, "has the wrong size: " + std::to_string(mxGetM(output)) + "-by-" +
                        std::to_string(mxGetN(output)) + ", expected " + std::to_string(rows) + "-by-" +
                        std::to_string(columns));
}

// Placement of point i by a pose, row by row as ((m1 x + m2 y) + m3 z) + m4.
void place(const double* pose, const double* xyz, double out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = ((pose[r] * xyz[0] + pose[4 + r] * xyz[1]) + pose[8 + r] * xyz[2]) + pose[12 + r];
}

// corbisk's distances are pinned to the bit, so they are checked against the
// formula itself; for both plug-ins each pose's mean must be the in-order
// sum / N of its distances. Pose k of a stack is its k-th 16 doubles; a pose
// that is no stack serves every k.
void checkValues(const std::vector<mxArray*>& inputs, int32_t count, size_t poses, const double* distances,
                 const double* means) {
    for (size_t k = 0; k < poses; ++k) {
        const double* own = distances + k * static_cast<size_t>(count);
        double sum = +0.0;
        for (int32_t i = 0; i < count; ++i) {
            if (standinIsUnwritten(own + i))
                fail("left a distance unwritten at point", std::to_string(i) + " of pose " + std::to_string(k));
            sum = sum + own[i];
        }
        const double expectedMean = sum / static_cast<double>(count);
        if (!sameValue(means[k], expectedMean))
            fail("mean is not the in-order sum over N:", hexOf(means[k]) + " vs " + hexOf(expectedMean));
        if (kIsSkelvane) continue;
        const double* data = mxGetPr(inputs[0]);
        auto poseAt = [&](const mxArray* stack) {
            return mxGetPr(stack) + (mxGetNumberOfDimensions_700(stack) == 3 ? 16 * k : 0);
        };
        const double* poseA = poseAt(inputs[1]);
        const double* poseB = poseAt(inputs[2]);
        for (int32_t i = 0; i < count; ++i) {
            const double p[3] = {data[i], data[count + i], data[2 * static_cast<size_t>(count) + i]};
            double a[3], b[3];
            place(poseA, p, a);
            place(poseB, p, b);
            const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
            const double expected = std::sqrt((dx * dx + dy * dy) + dz * dz);
            if (!sameValue(own[i], expected))
                fail("distance differs from the formula at point",
                     std::to_string(i) + " of pose " + std::to_string(k) + ": " + hexOf(own[i]) + " vs " +
                         hexOf(expected));
        }
    }
}

mxArray* const kUntouched = reinterpret_cast<mxArray*>(uintptr_t{0x5107});

// The host's output slots: max(nlhs, 1) of them, allocated with exactly that
// size so that a write past them is AddressSanitizer's to report.
struct CallResult {
    int status;
    std::vector<mxArray*> slots;
    std::string identifier;
};

CallResult call(int nlhs, const std::vector<mxArray*>& inputs) {
    const int slotCount = nlhs > 1 ? nlhs : 1;
    const int nrhs = static_cast<int>(inputs.size());
    mxArray** plhs = new mxArray*[slotCount];
    for (int k = 0; k < slotCount; ++k) plhs[k] = kUntouched;
    const mxArray** prhs = new const mxArray*[nrhs];
    for (int k = 0; k < nrhs; ++k) prhs[k] = inputs[k];

    CallResult result;
    result.status = standinCall(mexFunction, nlhs, plhs, nrhs, prhs);
    if (result.status == 1) result.identifier = standinErrorIdentifier();
    result.slots.assign(plhs, plhs + slotCount);
    delete[] prhs;
    delete[] plhs;
    return result;
}

void destroyOutputs(CallResult& result) {
    for (mxArray* slot : result.slots)
        if (slot != kUntouched && slot) standinDestroyArray(slot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in{data, size, 0};
    const int nrhs = readByte(in) % (kMaxInputs + 1);
    const int nlhs = readByte(in) % 4;

    const size_t liveBefore = standinLiveArrays();
    std::vector<InputShape> shapes;
    std::vector<mxArray*> inputs;
    for (int i = 0; i < nrhs; ++i) {
        const InputShape shape = readShape(in, i);
        const std::vector<size_t> d =
            shape.dimensions.empty() ? std::vector<size_t>{shape.rows, shape.columns} : shape.dimensions;
        mxArray* array = standinCreateArrayOfDimensions(shape.cls, d.size(), d.data(), shape.isComplex,
                                                        shape.isSparse, shape.unallocated);
        if (!array) fail("the stand-in could not make an input");
        shapes.push_back(shape);
        inputs.push_back(array);
    }
    // Values for the real parts of full double inputs; the rest stays zero.
    std::vector<std::vector<double>> before(nrhs);
    for (int i = 0; i < nrhs; ++i) {
        const InputShape& s = shapes[i];
        if (s.cls != standinDouble || s.isSparse || s.unallocated) continue;
        double* values = mxGetPr(inputs[i]);
        const size_t n = s.rows * s.columns;
        for (size_t k = 0; k < n; ++k) values[k] = in.at < in.size ? readValue(in) : 1.0;
        before[i].assign(values, values + n);
    }

    size_t poses = 0;
    const std::string expected = expectedError(nlhs, shapes, &poses);
    CallResult result = call(nlhs, inputs);
    // GATEWAY_FUZZER_TRACE=1 prints each call's outcome, to see what a seed
    // or a finding exercises.
    static const bool trace = std::getenv("GATEWAY_FUZZER_TRACE") != nullptr;
    if (trace)
        std::fprintf(stderr, "%d inputs, %d outputs: %s\n", nrhs, nlhs,
                     result.status == 1 ? result.identifier.c_str()
                                        : ("accepted, " + std::to_string(shapes[0].rows) + " points").c_str());

    if (result.status == 1) {
        if (expected.empty()) fail("rejected a valid call with", result.identifier);
        if (result.identifier != expected)
            fail("raised", result.identifier + ", the rules give " + expected);
        for (mxArray* slot : result.slots)
            if (slot != kUntouched) fail("wrote an output slot before raising", result.identifier);
    } else if (result.status == 0) {
        if (!expected.empty()) fail("accepted a call that must raise", expected);
        const auto count = static_cast<int32_t>(shapes[0].rows);
        const int filled = nlhs >= 2 ? 2 : 1;
        checkOutput(result.slots[0], 1, poses, "output 1");
        const double* means = mxGetPr(result.slots[0]);
        for (size_t k = 0; k < poses; ++k)
            if (standinIsUnwritten(means + k)) fail("left a mean unwritten");
        if (filled == 2) {
            checkOutput(result.slots[1], static_cast<size_t>(count), poses, "output 2");
            checkValues(inputs, count, poses, mxGetPr(result.slots[1]), means);
        } else {
            // Asking for fewer outputs must not change the means.
            CallResult both = call(2, inputs);
            if (both.status != 0) fail("a second call with two outputs failed");
            for (size_t k = 0; k < poses; ++k) {
                const double meanOfBoth = mxGetPr(both.slots[0])[k];
                if (!sameValue(means[k], meanOfBoth))
                    fail("the mean depends on nargout:", hexOf(means[k]) + " vs " + hexOf(meanOfBoth));
            }
            destroyOutputs(both);
        }
    } else {
        fail("the stand-in returned status", std::to_string(result.status));
    }

    for (int i = 0; i < nrhs; ++i) {
        if (before[i].empty()) continue;
        if (std::memcmp(before[i].data(), mxGetPr(inputs[i]), before[i].size() * sizeof(double)) != 0)
            fail("changed input", std::to_string(i + 1));
    }
    destroyOutputs(result);
    for (mxArray* array : inputs) standinDestroyArray(array);
    if (standinLiveArrays() != liveBefore)
        fail("left arrays alive:", std::to_string(standinLiveArrays() - liveBefore));
    return 0;
}
